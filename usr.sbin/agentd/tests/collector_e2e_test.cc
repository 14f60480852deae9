// The collector plug-in in corvo-agentd, behind a Debian snmpd over AgentX: the global
// scalars and the PIC table, the file table walked and bulk-walked while its requests are
// held back for the PICs' answers, and a PIC event from the interfaces file arriving at a
// real snmptrapd through the master.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "snmptest.h"

namespace {

const std::string kColl = "1.3.6.1.4.1.32473.3.28";
const std::string kMemTrap = ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.32473.4.8.0.6";

std::string pics(const std::string &event = "") {
    return "interface 20 cp-1/0/0\n"
           " port-type 56\n"
           " pic-created-files 120\n"
           " pic-destroyed-files 20\n"
           " file flows-1.gz records 500\n"
           " file flows-2.gz records 7 raw-state 2\n" +
           event +
           "interface 21 cp-1/1/0\n"
           " port-type 56\n"
           " pic-created-files 5\n"
           " file-answer-delay-ms 300\n"
           " file late.gz\n"
           "interface 3 ge-0/0/0\n port-type 6\n";
}

class CollectorTest : public agentdtest::PluginEndToEnd {
protected:
    void SetUp() override {
        PluginEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        interfaces_ = ws_.write("interfaces", pics());
        ASSERT_NO_FATAL_FAILURE(start_agentd({}, GATHERMIB_PATH, kColl + ".1.1.0"));
    }
};

TEST_F(CollectorTest, ScalarsAndPicTable) {
    EXPECT_EQ(get(kColl + ".1.1.0"), kColl + ".1.1.0 = Counter64: 125");
    EXPECT_EQ(get(kColl + ".1.2.0"), kColl + ".1.2.0 = Counter64: 105");
    EXPECT_EQ(get(kColl + ".2.1.1.21"), kColl + ".2.1.1.21 = Counter64: 5");
    const auto state = run("snmpwalk", {kColl + ".2.1.26"});
    EXPECT_EQ(state, (std::vector<std::string>{kColl + ".2.1.26.20 = INTEGER: 1",
                                               kColl + ".2.1.26.21 = INTEGER: 1"}));
}

TEST_F(CollectorTest, HeldBackFileTableWalksAndBulkWalks) {
    // The first request starts a file update that the slower PIC ends 300 ms later; the
    // walk's requests are held back until then.
    const auto walked = run("snmpwalk", {kColl + ".3"});
    ASSERT_EQ(walked.size(), 3u * 14u) << ::testing::PrintToString(walked);
    const std::string fname = kColl + ".3.1.2.20.10.102.108.111.119.115.45.49.46.103.122";
    EXPECT_EQ(walked[0], fname + " = STRING: \"flows-1.gz\"");
    EXPECT_EQ(walked[2], kColl + ".3.1.2.21.7.108.97.116.101.46.103.122 = STRING: \"late.gz\"");
    // A bulk walk through AgentX, after the cache has gone stale: held back the same way.
    sleep(6);
    EXPECT_EQ(run("snmpbulkwalk", {kColl + ".3"}), walked);
}

TEST_F(CollectorTest, AnEventOfTheInterfacesFileReachesTheTrapReceiver) {
    ws_.write("interfaces", pics(" event memory-overload overload set threshold 90 "
                                 "utilisation 95 free 12\n"));
    agentd_.signal(SIGHUP);
    ASSERT_TRUE(trapd_.wait_for(kMemTrap)) << trapd_.log() << agentd_.log();
    EXPECT_TRUE(trapd_.wait_for(".1.3.6.1.2.1.2.2.1.2.20 = STRING: \"cp-1/0/0\""));
    EXPECT_TRUE(trapd_.wait_for(kColl + ".4.9.20 = Gauge32: 12"));
    // The state octet 0x20 (memory overload) prints as a space.
    EXPECT_EQ(get(kColl + ".2.1.22.20"), kColl + ".2.1.22.20 = STRING: \" \"");
}

}  // namespace
