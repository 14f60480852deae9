// The SNMP test support against the real daemons: start, answer, traps, stop by pid.
#include "snmptest.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

class SnmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = snmptest::missing_tools();
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(SnmpTest, SnmpdAnswersAndItsColdStartReachesTheTrapReceiver) {
    snmptest::Workspace ws;
    snmptest::Daemon trapd, snmpd;
    ASSERT_TRUE(snmptest::start_snmptrapd(ws, trapd)) << trapd.log();
    ASSERT_TRUE(snmptest::start_snmpd(ws, snmpd, {.trap_port = trapd.port})) << snmpd.log();
    EXPECT_NE(snmpd.port, trapd.port);

    const auto r = snmptest::run_client(ws, "snmpget", snmpd.port, {"1.3.6.1.2.1.1.1.0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = snmptest::varbind_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("1.3.6.1.2.1.1.1.0 = STRING: ", 0), 0u) << lines[0];

    // snmpd announces its start to its trap sink: coldStart as snmpTrapOID.0.
    EXPECT_TRUE(trapd.wait_for(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.6.3.1.1.5.1"))
        << trapd.log();

    const pid_t pid = snmpd.pid();
    EXPECT_EQ(snmpd.stop(), 0);
    EXPECT_NE(kill(pid, 0), 0);  // reaped: the pid is gone
    EXPECT_EQ(trapd.stop(), 0);
}

TEST_F(SnmpTest, ClientReportsAnAgentThatDoesNotAnswer) {
    snmptest::Workspace ws;
    const int port = snmptest::free_udp_port();
    ASSERT_GT(port, 0);
    const auto r = snmptest::run_client(ws, "snmpget", port, {"-t", "1", "1.3.6.1.2.1.1.1.0"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Timeout"), std::string::npos) << r.err;
}

TEST_F(SnmpTest, DaemonThatCannotBindIsReportedAndLeavesNoChild) {
    snmptest::Workspace ws;
    snmptest::Daemon first, second;
    ASSERT_TRUE(snmptest::start_snmpd(ws, first, {.agentx_master = false}));
    // The same port a second time: snmpd exits, start() says so at once.
    EXPECT_FALSE(snmptest::start_snmpd(ws, second, {.port = first.port, .agentx_master = false}));
    EXPECT_FALSE(second.running());
}

}  // namespace
