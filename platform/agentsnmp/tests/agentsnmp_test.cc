// The bridge's backend on the agent library's own alarms: timers armed through the
// core fire on time, repeat at their interval (also when it differs from the first
// delay) and stop when cleared. One process-wide agent: every case runs in its own
// child process.
#include "agentsnmp.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "agenthost_host.h"
#include "tool_support/child_test.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Fires {
    std::vector<double> at_ms;  // since the timer was armed
    Clock::time_point start;
};

void record(evContext, void *uap, struct timespec, struct timespec) {
    auto *f = static_cast<Fires *>(uap);
    f->at_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f->start).count());
}

// An embedded master on an address nobody uses: the agent needs no peer for alarms.
void start_agent() {
    agentsnmp_config c{};
    c.as_role = AGENTSNMP_MASTER;
    c.as_address = "udp:127.0.0.1:0";
    c.as_name = "agentsnmp-test";
    c.as_conf = "/dev/null";
    ASSERT_EQ(agentsnmp_init(&c), 0);
    ASSERT_EQ(agentsnmp_init(&c), EALREADY);
    ASSERT_EQ(agentsnmp_open(), 0);
}

void serve_for(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        agentsnmp_process(0);
        usleep(1000);
    }
}

evTimerID arm(Fires &f, long delay_ms, long interval_ms) {
    agentsnmp_sync_clock();
    f.start = Clock::now();
    evTimerID id{};
    EXPECT_EQ(evSetTimer(global_ctx, record, &f,
                         evAddTime(evNowTime(), evConsTime(0, delay_ms * 1000000)),
                         evConsTime(0, interval_ms * 1000000), &id),
              0);
    return id;
}

void timers() {
    start_agent();
    Fires once, same, differ;
    arm(once, 30, 0);
    const evTimerID same_id = arm(same, 40, 40);
    const evTimerID differ_id = arm(differ, 20, 60);
    serve_for(250);
    // One shot: once, not before its delay.
    ASSERT_EQ(once.at_ms.size(), 1u);
    EXPECT_GE(once.at_ms[0], 29.0);
    // Delay equal to the interval: every 40 ms (6 in 250 ms, give or take one).
    EXPECT_GE(same.at_ms.size(), 4u);
    EXPECT_LE(same.at_ms.size(), 7u);
    // First after 20 ms, then every 60 ms: at 20, 80, 140, 200.
    ASSERT_GE(differ.at_ms.size(), 3u);
    EXPECT_LE(differ.at_ms.size(), 5u);
    EXPECT_GE(differ.at_ms[0], 19.0);
    EXPECT_LT(differ.at_ms[0], 60.0);
    EXPECT_GE(differ.at_ms[1] - differ.at_ms[0], 55.0);

    EXPECT_EQ(evClearTimer(global_ctx, same_id), 0);
    EXPECT_EQ(evClearTimer(global_ctx, differ_id), 0);
    const size_t same_n = same.at_ms.size(), differ_n = differ.at_ms.size();
    serve_for(150);
    EXPECT_EQ(same.at_ms.size(), same_n);
    EXPECT_EQ(differ.at_ms.size(), differ_n);
    agentsnmp_shutdown();
}

TEST(AgentSnmpTimers, OneShotRepeatingAndClearedTimers) { RUN_IN_CHILD(timers()); }

void bad_configurations() {
    agentsnmp_config c{};
    EXPECT_EQ(agentsnmp_init(nullptr), EINVAL);
    EXPECT_EQ(agentsnmp_init(&c), EINVAL);  // no role
    c.as_role = AGENTSNMP_SUBAGENT;
    c.as_name = "x";
    EXPECT_EQ(agentsnmp_init(&c), EINVAL);  // no address
    EXPECT_EQ(agentsnmp_register(), -1);    // not initialised
    EXPECT_EQ(agentsnmp_open(), EINVAL);
}

TEST(AgentSnmpStart, BadConfigurationsAreRefused) { RUN_IN_CHILD(bad_configurations()); }

}  // namespace
