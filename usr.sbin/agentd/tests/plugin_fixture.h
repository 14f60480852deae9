// The fixture of the plug-in tests that run corvo-agentd behind a Debian snmpd over
// AgentX: snmptrapd and snmpd started in a private workspace, snmpd sending its
// notifications to snmptrapd, the interfaces file the daemon reads, and the SNMP
// clients run against the master.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmptest.h"

namespace agentdtest {

class PluginEndToEnd : public ::testing::Test {
protected:
    // Skips when the SNMP tools are missing. A fixture that adds to SetUp calls this
    // first and returns when IsSkipped() or HasFatalFailure().
    void SetUp() override {
        const std::string why = snmptest::missing_tools();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(snmptest::start_snmptrapd(ws_, trapd_)) << trapd_.log();
        ASSERT_TRUE(snmptest::start_snmpd(ws_, snmpd_, {.trap_port = trapd_.port})) << snmpd_.log();
    }

    // corvo-agentd as a subagent of snmpd reading interfaces_, with `options` and then
    // the plug-in; waits (up to 5 s) until the master answers for `ready`.
    void start_agentd(const std::vector<std::string> &options, const std::string &plugin,
                      const std::string &ready) {
        std::vector<std::string> argv = {AGENTD_PATH, "--agentx", snmpd_.agentx, "--interfaces",
                                         interfaces_};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(plugin);
        ASSERT_TRUE(agentd_.start(argv, ws_.path("agentd.log"), "corvo-agentd: ready"))
            << agentd_.log();
        for (int i = 0; i < 100 && get(ready).empty(); ++i) usleep(50000);
    }

    std::vector<std::string> run(const std::string &tool, const std::vector<std::string> &args) {
        const auto r = snmptest::run_client(ws_, tool, snmpd_.port, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return snmptest::varbind_lines(r.out);
    }
    // The one varbind line a GET returns; "" when there is no such object.
    std::string get(const std::string &name) {
        const auto l = run("snmpget", {name});
        return l.size() == 1 && l[0].find("No Such") == std::string::npos ? l[0] : "";
    }

    snmptest::Workspace ws_;
    snmptest::Daemon trapd_, snmpd_, agentd_;
    std::string interfaces_;
};

}  // namespace agentdtest
