// The 15-minute intervals and the day totals of a line, driven by the agent's interval
// service and read through the performance and interval tables.
#include "loopmib_fixture.h"

namespace loopmib_test {
namespace {

constexpr uint32_t kLine = 12;

// Columns of the ATU-R performance table and the ATU-R interval table.
constexpr oidbase_subid kAturPerf = 7, kAturInterval = 9;
constexpr oidbase_subid kValid = 5, kInvalid = 6, kElapsed15 = 7, kCurr15Lofs = 8, kCurr15Loss = 9,
                        kElapsed1Day = 12, kDayLofs = 13, kDayLoss = 14, kPrevSecs = 17,
                        kPrevLofs = 18;
constexpr oidbase_subid kIvLofs = 2, kIvLoss = 3, kIvValid = 6;

class LoopmibStats : public Loopmib {
protected:
    LineData data;
    void line(uint32_t lofs, uint32_t loss, uint32_t rx_blocks = 0) {
        data.word(kAturLofs, lofs);
        data.word(kAturLoss, loss);
        data.word(92, rx_blocks);
        set_line(kLine, data);
    }
    int64_t perf(oidbase_subid column) { return number(object(kAturPerf, column, {kLine})); }
    int64_t interval(oidbase_subid column, uint32_t n) {
        return number(object(kAturInterval, column, {kLine, n}));
    }
};

TEST_F(LoopmibStats, TheFirstUpdateOnlyTakesTheBase) {
    add_line(kLine);
    line(100, 40);
    close_interval(kLine, 900);
    EXPECT_EQ(perf(kValid), 0);
    EXPECT_EQ(perf(kInvalid), 0);
    EXPECT_EQ(perf(kCurr15Lofs), 0);
    EXPECT_EQ(get(object(kAturInterval, kIvLofs, {kLine, 1})).ar_status,
              AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(getnext_in("adslAturIntervalLofs", object(kAturInterval, kIvLofs)).ar_status,
              AGENTHOST_NO_NEXT);

    line(130, 45);
    EXPECT_EQ(perf(kCurr15Lofs), 30);
    EXPECT_EQ(perf(kCurr15Loss), 5);
}

TEST_F(LoopmibStats, AnIntervalHoldsEachCountersIncrease) {
    add_line(kLine);
    line(100, 50, 1000);
    data.word(kAtucInits, 7);
    data.word(188, 10);  // ATU-C corrected blocks
    set_line(kLine, data);
    close_interval(kLine, 900);

    // Seconds counters: at most the 900 seconds of an interval, also when one went
    // backwards; block and initialization counts are not capped.
    data.word(kAtucInits, 9);
    data.word(188, 10 + 250000);
    line(100 + 1200, 10, 1000 + 5000000);
    close_interval(kLine, 1800);

    EXPECT_EQ(perf(kValid), 1);
    EXPECT_EQ(interval(kIvLofs, 1), 900);
    EXPECT_EQ(interval(kIvLoss, 1), 900) << "a counter that dropped counts the whole interval";
    EXPECT_EQ(interval(kIvValid, 1), 1);
    EXPECT_EQ(number(object(13, 2, {kLine, 1})), 5000000);  // adslAturChanIntervalReceivedBlks
    EXPECT_EQ(number(object(12, 4, {kLine, 1})), 250000);   // adslAtucChanIntervalCorrectedBlks
    EXPECT_EQ(number(object(8, 7, {kLine, 1})), 2);         // adslAtucIntervalInits
    EXPECT_EQ(number(object(8, 8, {kLine, 1})), 1);         // adslAtucIntervalValidData
    EXPECT_EQ(perf(kCurr15Lofs), 0) << "the closed interval's end is the new base";
}

TEST_F(LoopmibStats, DayTotalsAddTheClosedIntervalsAndTheCurrentOne) {
    add_line(kLine);
    line(0, 0, 0);
    close_interval(kLine, 900);
    line(10, 3, 70000);
    close_interval(kLine, 1800);
    line(15, 4, 90000);
    close_interval(kLine, 2700);
    line(20, 5, 100000);  // the current interval so far
    EXPECT_EQ(perf(kDayLofs), 20);
    EXPECT_EQ(perf(kDayLoss), 5);
    EXPECT_EQ(number(object(11, 13, {kLine})), 100000);  // adslAturChanPerfCurr1DayReceivedBlks

    // A seconds counter that went back since the interval began adds one interval's worth,
    // not the unsigned difference.
    line(14, 5, 100000);
    EXPECT_EQ(perf(kDayLofs), 15 + 900);
}

TEST_F(LoopmibStats, AFailedRefreshRecordsAnInvalidInterval) {
    add_line(kLine);
    line(0, 0);
    close_interval(kLine, 900);
    line(100, 0);
    ASSERT_EQ(agenthost_fail("get_ifds_ptr_x", 5, 1), 0);
    close_interval(kLine, 1800);
    EXPECT_EQ(perf(kValid), 0);
    EXPECT_EQ(perf(kInvalid), 1);
    EXPECT_EQ(agenthost_rts_live(), 0);

    // The base stayed: the next interval covers both periods, still capped.
    line(1500, 0);
    close_interval(kLine, 2700);
    EXPECT_EQ(perf(kValid), 1);
    EXPECT_EQ(perf(kInvalid), 1);
    EXPECT_EQ(interval(kIvLofs, 1), 900);
}

TEST_F(LoopmibStats, AFailedFirstUpdateLeavesTheBaseToTheNext) {
    add_line(kLine);
    line(5000, 0, 900000);  // counts since the line came up
    ASSERT_EQ(agenthost_fail("get_ifds_ptr_x", 5, 1), 0);
    close_interval(kLine, 900);
    EXPECT_EQ(perf(kValid), 0);
    EXPECT_EQ(perf(kInvalid), 0);
    line(5010, 0, 900300);
    close_interval(kLine, 1800);  // takes the base
    EXPECT_EQ(perf(kValid), 0);
    line(5020, 0, 900700);
    close_interval(kLine, 2700);
    EXPECT_EQ(perf(kValid), 1);
    EXPECT_EQ(interval(kIvLofs, 1), 10);
    EXPECT_EQ(number(object(13, 2, {kLine, 1})), 400);  // adslAturChanIntervalReceivedBlks
}

TEST_F(LoopmibStats, AnUpdateAtSecondZeroStillCountsAsTheFirst) {
    add_line(kLine);
    line(0, 0);
    close_interval(kLine, 0);
    line(4, 0);
    close_interval(kLine, 900);
    EXPECT_EQ(perf(kValid), 1) << "the second update closes an interval";
    EXPECT_EQ(interval(kIvLofs, 1), 4);
}

TEST_F(LoopmibStats, ElapsedTimesStopAtTheIntervalsEnd) {
    add_line(kLine);
    close_interval(kLine, 900);
    close_interval(kLine, 1800);
    close_interval(kLine, 2700);
    const struct {
        uint32_t second;
        int64_t elapsed;
    } cases[] = {{2700, 0}, {2710, 10}, {3599, 899}, {3600, 899}, {9000, 899}};
    for (const auto &c : cases) {
        agenthost_clock_set(c.second, 0);
        EXPECT_EQ(perf(kElapsed15), c.elapsed) << c.second;
        EXPECT_EQ(perf(kElapsed1Day), 2 * 900 + c.elapsed) << c.second;
    }
}

TEST_F(LoopmibStats, TheDayClosesAfterNinetySixIntervals) {
    add_line(kLine);
    uint32_t second = 900;
    uint32_t lofs = 0;
    line(lofs, 0);
    close_interval(kLine, second);
    for (int i = 1; i <= 96; ++i) {
        lofs += static_cast<uint32_t>(i % 3);  // 0, 1 or 2 seconds per interval
        line(lofs, 0);
        close_interval(kLine, second += 900);
    }
    EXPECT_EQ(perf(kValid), 96);
    EXPECT_EQ(interval(kIvLofs, 1), 0);   // interval 96: 96 % 3
    EXPECT_EQ(interval(kIvLofs, 2), 2);   // interval 95
    EXPECT_EQ(interval(kIvLofs, 96), 1);  // interval 1, the oldest
    EXPECT_EQ(perf(kDayLofs), lofs);
    EXPECT_EQ(perf(kPrevSecs), 0);

    line(lofs + 5, 0);
    close_interval(kLine, second += 900);
    EXPECT_EQ(perf(kPrevLofs), lofs) << "the previous day holds the 96 closed intervals";
    EXPECT_EQ(perf(kPrevSecs), 96 * 900);
    EXPECT_EQ(perf(kValid), 1);
    EXPECT_EQ(perf(kInvalid), 0);
    EXPECT_EQ(interval(kIvLofs, 1), 5);
    EXPECT_EQ(perf(kDayLofs), 5);
    EXPECT_EQ(get(object(kAturInterval, kIvLofs, {kLine, 2})).ar_status,
              AGENTHOST_NO_SUCH_INSTANCE);
}

TEST_F(LoopmibStats, ADayWithoutDataKeepsThePreviousMonitoredSeconds) {
    add_line(kLine);
    uint32_t second = 0;
    line(0, 0);
    close_interval(kLine, second += 900);
    for (int i = 1; i <= 96; ++i) {
        line(static_cast<uint32_t>(i), 0);
        close_interval(kLine, second += 900);
    }
    // The day rolls over, and no refresh succeeds for a whole day.
    for (int i = 0; i < 96; ++i) {
        ASSERT_EQ(agenthost_fail("get_ifds_ptr_x", 5, 1), 0);
        close_interval(kLine, second += 900);
    }
    EXPECT_EQ(perf(kPrevLofs), 96);
    EXPECT_EQ(perf(kPrevSecs), 96 * 900);
    EXPECT_EQ(perf(kValid), 0);
    EXPECT_EQ(perf(kInvalid), 96);
    // The next rollover finds no valid interval: the previous day's counters are zero, its
    // monitored seconds and the interval counts stay.
    close_interval(kLine, second += 900);
    EXPECT_EQ(perf(kPrevLofs), 0);
    EXPECT_EQ(perf(kPrevSecs), 96 * 900);
    EXPECT_EQ(perf(kValid), 1);
    EXPECT_EQ(perf(kInvalid), 96);
    ASSERT_EQ(agenthost_fail("get_ifds_ptr_x", 5, 1), 0);
    close_interval(kLine, second += 900);
    EXPECT_EQ(perf(kInvalid), 96) << "the count stops at 96";
}

}  // namespace
}  // namespace loopmib_test
