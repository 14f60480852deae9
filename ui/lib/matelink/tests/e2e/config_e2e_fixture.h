// The fixture of the configuration tests against the peer-engine simulator: the
// engines serve from file roots under this program's private /var, the daemon's
// client is a session on a socket pair, and every test ends with peer mode off and
// no report sent in peer mode.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../session_pair.h"
#include "chassis.h"
#include "client_hooks.h"
#include "matelink.h"
#include "mgdkit.h"
#include "mgmt_session.h"
#include "peersim.h"
#include "peersim_process.h"

namespace confige2e {

namespace fs = std::filesystem;

// Why the tests cannot run here; "" once main entered its namespaces.
inline std::string &skip_reason() {
    static std::string reason = "the test program did not enter its namespaces";
    return reason;
}

using peertest::reports;
using peertest::told;

inline std::vector<std::string> progress_lines() {
    std::vector<std::string> out;
    for (int i = 0; i < mgdkit_progress_count(); ++i) out.emplace_back(mgdkit_progress_text(i));
    return out;
}

class ConfigEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/var/tmp/config-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        config_.transcript_dir = dir_;
        ASSERT_NE(client_.session(), nullptr);
        mgmt_client_set(client_.session());
        mgmt_report_clear();
        mgdkit_progress_clear();
        cs_client_data = cs_client{};
        ui_conf = ui_conf_settings{};
        mgdkit_set_umbrella_controller(0);
        chassis_profile_set(nullptr);
        clear_other_re_url();
        peersim::set_engine_addresses(
            {{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}, {"re2", "127.0.0.3"}});
        ASSERT_EQ(peersim::register_client_hooks(false), "");
    }
    void TearDown() override {
        if (skip_reason().empty()) {
            EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
            EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
        }
        if (sim_.pid() > 0) {
            EXPECT_EQ(sim_.stop(), 0) << sim_.log();
        }
        mgmt_client_set(nullptr);
        chassis_profile_set(nullptr);
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // Engines re0, re1, ... with these scripts, their roots under dir_.
    void start(const std::vector<std::string> &scripts) {
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            peersim::EngineConfig e;
            e.name = "re" + std::to_string(i);
            e.address = "127.0.0." + std::to_string(i + 1);
            e.script = scripts[i];
            e.root = root(e.name);
            fs::create_directories(e.root);
            config_.engines.push_back(e);
        }
        ASSERT_EQ(sim_.start(config_), "");
    }

    std::string root(const std::string &engine) const { return dir_ + "/" + engine; }

    std::string transcript(const std::string &engine) {
        return peersim::read_transcript(dir_, engine);
    }
    // Waits (up to 5 s) until the engine's transcript contains text; the transcript.
    std::string wait_transcript(const std::string &engine, const std::string &text) {
        std::string t = transcript(engine);
        for (int i = 0; i < 500 && t.find(text) == std::string::npos; ++i) {
            usleep(10000);
            t = transcript(engine);
        }
        return t;
    }
    // The requests of a transcript after the credentials request, the goodbye left out.
    static std::string requests(const std::string &t) {
        std::string out = t;
        const std::string env_end = "</command></rpc>\n";
        if (out.rfind("<rpc><command>.set auth environment", 0) == 0)
            out.erase(0, out.find(env_end) + env_end.size());
        const std::string bye = "<rpc><request-end-session/></rpc>\n";
        if (out.size() >= bye.size() && out.compare(out.size() - bye.size(), bye.size(), bye) == 0)
            out.erase(out.size() - bye.size());
        return out;
    }

    mgmt_peer *connect(const char *name) {
        mgmt_peer *s = nullptr;
        EXPECT_EQ(re_connect(&s, const_cast<char *>(name)), RE_CONNECT_OK)
            << ::testing::PrintToString(reports());
        return s;
    }
    mgmt_peer *client() { return client_.session(); }

    std::string dir_;
    peersim::Config config_;
    peersim::Process sim_;
    peertest::SessionPair client_{"client"};
};

}  // namespace confige2e
