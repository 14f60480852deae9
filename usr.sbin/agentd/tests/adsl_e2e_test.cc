// The ADSL line plug-in in corvo-agentd, behind a Debian snmpd over AgentX: its tables
// walked with real clients, and a line whose errored seconds cross their threshold
// through the interfaces file, with the threshold notifications arriving at a real
// snmptrapd through the master.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_fixture.h"
#include "snmptest.h"

namespace {

const std::string kAdsl = "1.3.6.1.2.1.10.94.1.1";
const std::string kLossTrap = ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.2.1.10.94.1.2.2.0.2";
const std::string kEssTrap = ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.2.1.10.94.1.2.2.0.4";

std::string lines(int errored, const char *alarms) {
    return "interface 5 at-0/0/0\n"
           " atur-snr-margin-halfdb 24\n"
           " atur-errored-seconds " +
           std::to_string(errored) + "\n" + " atur-los-seconds " + std::to_string(errored) + "\n" +
           " alarms " + alarms + "\n" +
           "interface 12 at-0/0/1\n"
           "interface 3 ge-0/0/0\n port-type 6\n";
}

class AdslTest : public agentdtest::PluginEndToEnd {
protected:
    void SetUp() override {
        PluginEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        interfaces_ = ws_.write("interfaces", lines(0, "none"));
    }

    // corvo-agentd with the ADSL plug-in as a subagent of snmpd, then `extra` options.
    void start_agentd(const std::vector<std::string> &extra = {}) {
        std::vector<std::string> options = {"--cache-seconds", "0"};
        options.insert(options.end(), extra.begin(), extra.end());
        PluginEndToEnd::start_agentd(options, LOOPMIB_PATH, kAdsl + ".1.1.1.5");
    }
};

TEST_F(AdslTest, LineTablesWalkTheSameEveryWay) {
    start_agentd();
    const std::vector<std::string> line_table = {
        kAdsl + ".1.1.1.5 = INTEGER: 2", kAdsl + ".1.1.1.12 = INTEGER: 2",
        kAdsl + ".1.1.2.5 = INTEGER: 2", kAdsl + ".1.1.2.12 = INTEGER: 2"};
    EXPECT_EQ(run("snmpwalk", {kAdsl + ".1"}), line_table);
    EXPECT_EQ(run("snmpbulkwalk", {kAdsl + ".1"}), line_table);
    // The whole line MIB: the same names by GETNEXT and by GETBULK (values of the
    // elapsed-time columns move between the two walks).
    auto names = [](std::vector<std::string> lines) {
        for (auto &l : lines) l = l.substr(0, l.find(" = "));
        return lines;
    };
    const auto walked = names(run("snmpwalk", {kAdsl}));
    EXPECT_GT(walked.size(), 100u);
    EXPECT_EQ(names(run("snmpbulkwalk", {kAdsl})), walked);
    EXPECT_EQ(get(kAdsl + ".3.1.4.5"), kAdsl + ".3.1.4.5 = INTEGER: 120");  // 24 half dB
}

TEST_F(AdslTest, ErroredSecondsOverTheThresholdNotifyOncePerInterval) {
    start_agentd();
    // A line's first update, when it is added, takes the base of its counters; this
    // closes the interval that began then, with no errors in it.
    agentd_.signal(SIGUSR1);
    ASSERT_TRUE(agentd_.wait_for("closed the current interval of 2 lines")) << agentd_.log();

    // Line 5 loses its signal with 40 errored seconds: the loss-of-signal and the
    // errored-seconds notifications, in that order.
    ws_.write("interfaces", lines(40, "atur-los"));
    agentd_.signal(SIGHUP);
    ASSERT_TRUE(trapd_.wait_for(kEssTrap)) << trapd_.log() << agentd_.log();
    const std::string log = trapd_.log();
    EXPECT_LT(log.find(kLossTrap), log.find(kEssTrap));
    EXPECT_TRUE(trapd_.wait_for(kAdsl + ".7.1.11.5 = Gauge32: 40"));
    EXPECT_TRUE(trapd_.wait_for(kAdsl + ".15.1.15.48.48.48.48.48.48.48.48.48.53 = INTEGER: 1"));

    // The file read again with the alarm still standing: nothing new in this interval.
    agentd_.signal(SIGHUP);
    ASSERT_TRUE(agentd_.wait_for("interfaces read from", 3));
    // Closing the interval: the 40 seconds land in interval 1, and the standing alarm
    // counts into the new interval, which notifies once more.
    agentd_.signal(SIGUSR1);
    ASSERT_TRUE(trapd_.wait_for(kEssTrap, 2)) << trapd_.log();
    EXPECT_EQ(trapd_.count(kLossTrap), 2);
    EXPECT_EQ(get(kAdsl + ".9.1.5.5.1"), kAdsl + ".9.1.5.5.1 = Gauge32: 40");
    EXPECT_EQ(get(kAdsl + ".9.1.5.5.2"), kAdsl + ".9.1.5.5.2 = Gauge32: 0");
    EXPECT_EQ(get(kAdsl + ".7.1.5.5"), kAdsl + ".7.1.5.5 = INTEGER: 2");  // valid intervals
}

TEST_F(AdslTest, ShortenedIntervalsCloseOnTheirOwn) {
    start_agentd({"--interval", "1"});
    std::string valid;
    for (int i = 0; i < 100; ++i) {  // adslAturPerfValidIntervals of line 5
        valid = get(kAdsl + ".7.1.5.5");
        if (!valid.empty() && valid.back() != '0') break;
        usleep(50000);
    }
    EXPECT_NE(valid, kAdsl + ".7.1.5.5 = INTEGER: 0");
    EXPECT_NE(valid, "");
}

}  // namespace
