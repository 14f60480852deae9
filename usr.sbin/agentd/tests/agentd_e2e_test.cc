// corvo-agentd end to end: real snmpget, snmpgetnext, snmpwalk and snmpbulkwalk against
// the daemon as its own master and through a Debian snmpd master over AgentX, traps to a
// real snmptrapd, the interfaces file read again on SIGHUP, stop on SIGTERM. The
// plug-in is the test plug-in (testmib.cc): adslLineCoding = ifIndex, adslLineType =
// ifIndex + 1000 held back for 50 ms, adslAtucInvVendorID not served.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmptest.h"

namespace {

using snmptest::varbind_lines;

const std::string kLine = "1.3.6.1.2.1.10.94.1.1.1.1";  // adslLineEntry
const std::string kCoding = kLine + ".1";
const std::string kType = kLine + ".2";
const std::string kVendor = "1.3.6.1.2.1.10.94.1.1.2.1.2";  // adslAtucInvVendorID

const char kTwoLines[] = "interface 3 at-0/0/0\n port-type 200\n"
                         "interface 5 ge-0/0/0\n port-type 6\n"
                         "interface 7 at-0/0/1\n port-type 200\n";

class AgentdTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = snmptest::missing_tools();
        if (!why.empty()) GTEST_SKIP() << why;
        interfaces_ = ws_.write("interfaces", kTwoLines);
    }

    // corvo-agentd with the test plug-in; `role` is "--listen" or "--agentx".
    bool start_agentd(snmptest::Daemon &d, const std::string &role, const std::string &address,
                      const std::string &conf) {
        const std::string c = ws_.write("agentd" + std::to_string(serial_) + ".conf", conf);
        return d.start({AGENTD_PATH, role, address, "--config", c, "--interfaces", interfaces_,
                        "--name", "agentd-test", std::string(TESTMIB_PATH) + ":testmib_init"},
                       ws_.path("agentd" + std::to_string(serial_++) + ".log"),
                       "corvo-agentd: ready");
    }

    // corvo-agentd as its own master on a run-time port, traps to trap_port if given.
    bool start_master(snmptest::Daemon &d, int trap_port = 0) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            d.port = snmptest::free_udp_port();
            std::string conf = "rocommunity public 127.0.0.1\n";
            if (trap_port != 0)
                conf += "trap2sink 127.0.0.1:" + std::to_string(trap_port) + " public\n";
            if (start_agentd(d, "--listen", "udp:127.0.0.1:" + std::to_string(d.port), conf)) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> query(const std::string &tool, int port,
                                   const std::vector<std::string> &args, int *status = nullptr) {
        const auto r = snmptest::run_client(ws_, tool, port, args);
        if (status != nullptr) *status = r.status;
        EXPECT_TRUE(status != nullptr || r.status == 0) << tool << ": " << r.err;
        return varbind_lines(r.out);
    }

    // A subagent registers once it has connected: waits until the master answers for it.
    bool wait_until_served(int port) {
        for (int i = 0; i < 100; ++i) {
            const auto r = snmptest::run_client(ws_, "snmpget", port, {kCoding + ".3"});
            const auto l = varbind_lines(r.out);
            if (l.size() == 1 && l[0] == kCoding + ".3 = INTEGER: 3") return true;
            usleep(50000);
        }
        return false;
    }

    // A walk's varbinds without the end-of-view mark an agent whose tree ends there adds.
    std::vector<std::string> walk(const std::string &tool, int port,
                                  const std::vector<std::string> &args) {
        auto lines = query(tool, port, args);
        std::erase_if(lines, [](const std::string &l) {
            return l.find("No more variables left in this MIB View") != std::string::npos;
        });
        return lines;
    }

    // The walk of the test plug-in's line table, as every agent path must give it. A
    // bulk walk with several repetitions per request is left to the AgentX path: the
    // agent library's own master stops a GETBULK at the first held-back value after
    // another one (adslLineType is held back).
    void expect_line_table(int port, bool agentx) {
        const std::vector<std::string> want = {
            kCoding + ".3 = INTEGER: 3", kCoding + ".7 = INTEGER: 7", kType + ".3 = INTEGER: 1003",
            kType + ".7 = INTEGER: 1007"};
        EXPECT_EQ(walk("snmpwalk", port, {kLine}), want);
        EXPECT_EQ(walk("snmpbulkwalk", port, {"-Cr1", kLine}), want);
        if (agentx) {
            EXPECT_EQ(walk("snmpbulkwalk", port, {kLine}), want);
        } else {
            EXPECT_EQ(walk("snmpbulkwalk", port, {kCoding}),
                      (std::vector<std::string>(want.begin(), want.begin() + 2)));
        }
    }

    snmptest::Workspace ws_;
    std::string interfaces_;
    int serial_ = 0;
};

TEST_F(AgentdTest, OwnMasterAnswersGetGetnextAndWalks) {
    snmptest::Daemon agentd;
    ASSERT_TRUE(start_master(agentd)) << agentd.log();
    expect_line_table(agentd.port, false);

    // GET of served, missing and unserved instances in one request.
    EXPECT_EQ(query("snmpget", agentd.port,
                    {kCoding + ".7", kType + ".3", kCoding + ".5", kVendor + ".3"}),
              (std::vector<std::string>{
                  kCoding + ".7 = INTEGER: 7", kType + ".3 = INTEGER: 1003",
                  kCoding + ".5 = No Such Instance currently exists at this OID",
                  kVendor + ".3 = No Such Object available on this agent at this OID"}));
    // GETNEXT from before the table, between rows, from the last row of a column.
    EXPECT_EQ(query("snmpgetnext", agentd.port, {kLine, kCoding + ".4", kCoding + ".7"}),
              (std::vector<std::string>{kCoding + ".3 = INTEGER: 3", kCoding + ".7 = INTEGER: 7",
                                        kType + ".3 = INTEGER: 1003"}));
    // GETNEXT past the last row of the last registered object: nothing follows.
    EXPECT_EQ(query("snmpgetnext", agentd.port, {kType + ".7"}),
              (std::vector<std::string>{kType + ".7 = No more variables left in this MIB View "
                                                "(It is past the end of the MIB tree)"}));
    EXPECT_EQ(agentd.stop(), 0);
    EXPECT_EQ(agentd.count("corvo-agentd: stopped"), 1);
}

TEST_F(AgentdTest, RequestNamesOfAnyLength) {
    snmptest::Daemon agentd;
    ASSERT_TRUE(start_master(agentd)) << agentd.log();
    // 128 sub-identifiers, the most a name may have: an instance far longer than any
    // index. GET finds nothing; GETNEXT from inside row 3 moves on to row 7.
    std::string long_name = kCoding + ".3";  // 14 sub-identifiers
    for (int n = 14; n < 128; ++n) long_name += ".4294967295";
    EXPECT_EQ(
        query("snmpget", agentd.port, {long_name}),
        (std::vector<std::string>{long_name + " = No Such Instance currently exists at this OID"}));
    EXPECT_EQ(query("snmpgetnext", agentd.port, {long_name}),
              (std::vector<std::string>{kCoding + ".7 = INTEGER: 7"}));
    // A name exactly at an object's root, and one shorter than the table's.
    EXPECT_EQ(query("snmpgetnext", agentd.port, {kType}),
              (std::vector<std::string>{kType + ".3 = INTEGER: 1003"}));
    EXPECT_EQ(query("snmpgetnext", agentd.port, {"1.3.6.1.2.1.10.94"}),
              (std::vector<std::string>{kCoding + ".3 = INTEGER: 3"}));
}

TEST_F(AgentdTest, ThroughSnmpdOverAgentx) {
    snmptest::Daemon snmpd, agentd;
    ASSERT_TRUE(snmptest::start_snmpd(ws_, snmpd)) << snmpd.log();
    ASSERT_TRUE(start_agentd(agentd, "--agentx", snmpd.agentx, "")) << agentd.log();
    ASSERT_TRUE(wait_until_served(snmpd.port)) << agentd.log();
    expect_line_table(snmpd.port, true);
    EXPECT_EQ(
        query("snmpget", snmpd.port, {kType + ".7", kCoding + ".5"}),
        (std::vector<std::string>{kType + ".7 = INTEGER: 1007",
                                  kCoding + ".5 = No Such Instance currently exists at this OID"}));
    // snmpd's own objects follow ours in its tree: GETNEXT past our last row gets one.
    const auto after = query("snmpgetnext", snmpd.port, {kType + ".7"});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].rfind(kType, 0), std::string::npos) << after[0];
    EXPECT_EQ(agentd.stop(), 0);
}

TEST_F(AgentdTest, SubagentConnectsToAMasterStartedLaterOrRestarted) {
    snmptest::Daemon snmpd, agentd;
    const std::string socket = ws_.path("late-master.agentx");
    ASSERT_TRUE(start_agentd(agentd, "--agentx", socket, "")) << agentd.log();
    usleep(300000);  // the subagent has tried and failed to connect
    ASSERT_TRUE(snmptest::start_snmpd(ws_, snmpd, {.agentx_socket = socket})) << snmpd.log();
    ASSERT_TRUE(wait_until_served(snmpd.port)) << agentd.log();
    // The master restarts: the subagent connects again.
    const int port = snmpd.port;
    snmpd.stop();
    ASSERT_TRUE(snmptest::start_snmpd(ws_, snmpd, {.port = port, .agentx_socket = socket}))
        << snmpd.log();
    EXPECT_TRUE(wait_until_served(snmpd.port)) << agentd.log();
    EXPECT_EQ(agentd.stop(), 0);
}

TEST_F(AgentdTest, AlarmFromTheInterfacesFileReachesTheTrapReceiver) {
    snmptest::Daemon trapd, agentd;
    ASSERT_TRUE(snmptest::start_snmptrapd(ws_, trapd)) << trapd.log();
    ASSERT_TRUE(start_master(agentd, trapd.port)) << agentd.log();

    ws_.write("interfaces", std::string(kTwoLines) + " alarms atur-los\n");
    agentd.signal(SIGHUP);
    ASSERT_TRUE(trapd.wait_for(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.2.1.10.94.1.2.2.0.2"))
        << trapd.log() << agentd.log();
    EXPECT_TRUE(trapd.wait_for(".1.3.6.1.2.1.10.94.1.1.1.1.1.7 = INTEGER: 128"));
}

TEST_F(AgentdTest, TrapOfASubagentGoesOutThroughItsMaster) {
    snmptest::Daemon trapd, snmpd, agentd;
    ASSERT_TRUE(snmptest::start_snmptrapd(ws_, trapd)) << trapd.log();
    ASSERT_TRUE(snmptest::start_snmpd(ws_, snmpd, {.trap_port = trapd.port})) << snmpd.log();
    ASSERT_TRUE(start_agentd(agentd, "--agentx", snmpd.agentx, "")) << agentd.log();
    ASSERT_TRUE(wait_until_served(snmpd.port)) << agentd.log();
    ws_.write("interfaces", std::string(kTwoLines) + " alarms 0x4000\n");
    agentd.signal(SIGHUP);
    ASSERT_TRUE(trapd.wait_for(".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.2.1.10.94.1.2.2.0.2"))
        << trapd.log() << agentd.log();
    EXPECT_TRUE(trapd.wait_for(".1.3.6.1.2.1.10.94.1.1.1.1.1.7 = INTEGER: 16384"));
}

TEST_F(AgentdTest, InterfacesFileReadAgainOnHangup) {
    snmptest::Daemon agentd;
    ASSERT_TRUE(start_master(agentd)) << agentd.log();
    // Interface 7 goes, 9 comes.
    ws_.write("interfaces", "interface 3 at-0/0/0\n port-type 200\n"
                            "interface 9 at-0/0/2\n port-type 200\n");
    agentd.signal(SIGHUP);
    ASSERT_TRUE(agentd.wait_for("interfaces read from", 2));
    EXPECT_EQ(query("snmpwalk", agentd.port, {kCoding}),
              (std::vector<std::string>{kCoding + ".3 = INTEGER: 3", kCoding + ".9 = INTEGER: 9"}));

    // A bad file: the error names the line, and the last good interfaces stay served.
    ws_.write("interfaces", "interface 3 at-0/0/0\n port-type 200\n link sideways\n");
    agentd.signal(SIGHUP);
    ASSERT_TRUE(agentd.wait_for("line 3: link must be up or down; keeping the interfaces"))
        << agentd.log();
    EXPECT_EQ(query("snmpwalk", agentd.port, {kCoding}),
              (std::vector<std::string>{kCoding + ".3 = INTEGER: 3", kCoding + ".9 = INTEGER: 9"}));
    EXPECT_EQ(agentd.stop(), 0);
}

TEST_F(AgentdTest, BadStartsAreReported) {
    snmptest::Daemon agentd;
    EXPECT_FALSE(agentd.start({AGENTD_PATH, "--listen", "udp:127.0.0.1:1", "/nonexistent/lib.so"},
                              ws_.path("bad.log"), "corvo-agentd: ready"));
    EXPECT_NE(agentd.log().find("/nonexistent/lib.so"), std::string::npos) << agentd.log();
    EXPECT_FALSE(agentd.start({AGENTD_PATH, TESTMIB_PATH}, ws_.path("bad2.log"), "ready"));
    EXPECT_NE(agentd.log().find("give one of --agentx and --listen"), std::string::npos);
}

}  // namespace
