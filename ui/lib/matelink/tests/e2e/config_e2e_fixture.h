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
#include "simulator_fixture.h"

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

class ConfigEndToEnd : public peertest::SimulatorFixture {
protected:
    void SetUp() override {
        if (!skip_reason().empty()) GTEST_SKIP() << skip_reason();
        ASSERT_NE(client_.session(), nullptr);
        mgmt_client_set(client_.session());
        mgdkit_progress_clear();
        ui_conf = ui_conf_settings{};
        mgdkit_set_umbrella_controller(0);
        clear_other_re_url();
        ASSERT_NO_FATAL_FAILURE(
            set_up_simulator("/var/tmp/config-e2e-XXXXXX",
                             {{"re0", "127.0.0.1"}, {"re1", "127.0.0.2"}, {"re2", "127.0.0.3"}}));
    }
    void TearDown() override {
        tear_down_simulator(skip_reason().empty());
        mgmt_client_set(nullptr);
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

    peertest::SessionPair client_{"client"};
};

}  // namespace confige2e
