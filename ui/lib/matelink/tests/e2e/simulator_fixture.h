// The common part of the fixtures that run this engine against engines played by
// the peer-engine simulator: a temporary directory holding the engines' roots and
// transcripts, the process-wide state reset before each test, and the checks every
// test ends with (peer mode off, no report sent in peer mode, the simulator exits
// cleanly).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "chassis.h"
#include "client_hooks.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "peersim.h"
#include "peersim_process.h"

namespace peertest {

class SimulatorFixture : public ::testing::Test {
protected:
    // Makes the directory from tmpl (a mkdtemp template), resets the shared state
    // and routes the client hooks to the engines at these addresses. Call with
    // ASSERT_NO_FATAL_FAILURE.
    void set_up_simulator(const char *tmpl,
                          const std::vector<std::pair<std::string, std::string>> &addresses) {
        signal(SIGPIPE, SIG_IGN);
        std::string path = tmpl;
        ASSERT_NE(mkdtemp(path.data()), nullptr);
        dir_ = path;
        config_.transcript_dir = dir_;
        mgmt_report_clear();
        cs_client_data = cs_client{};
        chassis_profile_set(nullptr);
        peersim::set_engine_addresses(addresses);
        ASSERT_EQ(peersim::register_client_hooks(false), "");
    }
    // The end of every test; ran is false when the test was skipped before it set
    // anything up.
    void tear_down_simulator(bool ran) {
        if (ran) {
            EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
            EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
        }
        if (sim_.pid() > 0) {
            EXPECT_EQ(sim_.stop(), 0) << sim_.log();
        }
        chassis_profile_set(nullptr);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Adds an engine served from its own root under dir_.
    void add_engine(const std::string &name, const std::string &address,
                    const std::string &script) {
        peersim::EngineConfig e;
        e.name = name;
        e.address = address;
        e.script = script;
        e.root = root(name);
        std::filesystem::create_directories(e.root);
        config_.engines.push_back(e);
    }
    // Engines re0, re1, ... with these scripts, on 127.0.0.1, 127.0.0.2, ... unless
    // addresses are given; served in the namespace of netns_fd when it is given.
    void start(const std::vector<std::string> &scripts,
               const std::vector<std::string> &addresses = {}, int netns_fd = -1) {
        for (std::size_t i = 0; i < scripts.size(); ++i)
            add_engine("re" + std::to_string(i),
                       i < addresses.size() ? addresses[i] : "127.0.0." + std::to_string(i + 1),
                       scripts[i]);
        ASSERT_EQ(sim_.start(config_, netns_fd), "");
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

    std::string dir_;
    peersim::Config config_;
    peersim::Process sim_;
};

}  // namespace peertest
