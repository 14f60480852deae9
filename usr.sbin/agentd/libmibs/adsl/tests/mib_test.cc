// The plug-in's start and its tables as SNMP requests see them.
#include "loopmib_fixture.h"

namespace loopmib_test {
namespace {

// The three registration tables have one row per XX entry of their lists, 17 + 104 + 9 = 130 in
// all. Their first and last names follow the order of the lists.
TEST_F(Loopmib, StartRegistersHandlersTablesAndTheUpdater) {
    EXPECT_EQ(adsl_if_reg_table_rows, 17);
    EXPECT_EQ(adsl_PerfData_Interval_reg_table_rows, 104);
    EXPECT_EQ(adsl_ConfProfileEntry_reg_table_rows, 9);
    EXPECT_EQ(agenthost_reg_count(), 17 + 104 + 9);
    EXPECT_STREQ(adsl_if_reg_table[0].nr_name, "adslLineCoding");
    EXPECT_STREQ(adsl_PerfData_Interval_reg_table[103].nr_name, "adslAturChanIntervalValidData");
    EXPECT_STREQ(adsl_ConfProfileEntry_reg_table[8].nr_name, "adslLineAlarmConfProfileRowStatus");
    EXPECT_GT(idi_adsl, 0);
    EXPECT_EQ(agenthost_call_count("register_intstats"), 1);
    EXPECT_EQ(adsl_dtf_options, 1);

    // Only ADSL ports reach the handlers.
    set_line(3, {});
    set_line(4, {}, 56);
    EXPECT_EQ(agenthost_if_notify(3, AGENTHOST_IF_ADD), 1);
    EXPECT_EQ(agenthost_if_notify(4, AGENTHOST_IF_ADD), 0);
    EXPECT_EQ(if_adsl_count(), 1u);
    EXPECT_EQ(agenthost_if_clear_all(), 1);
    EXPECT_EQ(if_adsl_count(), 0u);
}

// Built without the fixture, so it resets the host itself, and resets again at the end because no
// TearDown runs. A non-zero configuration check result comes back unchanged, before anything is
// registered.
TEST(LoopmibStart, AFailedConfigurationCheckIsReturnedAtOnce) {
    agenthost_reset();
    agenthost_set_config_check(17);
    EXPECT_EQ(mib_adsl_init(0, nullptr), 17);
    EXPECT_EQ(agenthost_reg_count(), 0);
    EXPECT_EQ(agenthost_call_count("register_intstats"), 0);
    agenthost_reset();
}

TEST_F(Loopmib, EveryTableAnswersGetAndGetnextByIfIndex) {
    // Added as 20 and then 10, so the getnext steps below show that rows follow ifIndex order, not
    // the order in which lines were added.
    add_line(20);
    add_line(10);
    // One object of each table indexed by ifIndex.
    const struct {
        const char *name;
        oidbase_subid table, column;
    } objects[] = {
        {"adslLineType", 1, 2},
        {"adslAtucCurrStatus", 2, 6},
        {"adslAturCurrAtn", 3, 5},
        {"adslAtucChanCurrTxRate", 4, 2},
        {"adslAturChanCurrTxRate", 5, 2},
        {"adslAtucPerfValidIntervals", 6, 7},
        {"adslAturPerfCurr15MinTimeElapsed", 7, 7},
        {"adslAtucChanPerfPrev1DayMoniSecs", 10, 17},
        {"adslAturChanUncorrectBlks", 11, 4},
    };
    for (const auto &o : objects) {
        SCOPED_TRACE(o.name);
        EXPECT_EQ(get(object(o.table, o.column, {10})).ar_status, AGENTHOST_VALUE);
        // An instance must be exactly one sub-identifier naming a present line: 11 has no line,
        // {10, 0} is too long, and an empty instance names no row.
        EXPECT_EQ(get(object(o.table, o.column, {11})).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
        EXPECT_EQ(get(object(o.table, o.column, {10, 0})).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
        EXPECT_EQ(get(object(o.table, o.column)).ar_status, AGENTHOST_NO_SUCH_INSTANCE);

        const struct {
            Oid from;
            bool inclusive;
            int status;
            oidbase_subid row;
        } steps[] = {
            {object(o.table, o.column), false, AGENTHOST_VALUE, 10},
            {object(o.table, o.column, {10}), false, AGENTHOST_VALUE, 20},
            {object(o.table, o.column, {10}), true, AGENTHOST_VALUE, 10},
            {object(o.table, o.column, {10, 5}), true, AGENTHOST_VALUE, 20},
            {object(o.table, o.column, {15}), false, AGENTHOST_VALUE, 20},
            {object(o.table, o.column, {20}), false, AGENTHOST_NO_NEXT, 0},
            {object(o.table, o.column, {4294967295u}), false, AGENTHOST_NO_NEXT, 0},
        };
        for (const auto &s : steps) {
            const agenthost_result r = getnext_in(o.name, s.from, s.inclusive);
            ASSERT_EQ(r.ar_status, s.status) << testing::PrintToString(s.from);
            if (s.status == AGENTHOST_VALUE) {
                EXPECT_EQ(Oid(r.ar_name, r.ar_name + r.ar_name_len),
                          object(o.table, o.column, {s.row}));
            }
        }
    }
}

// Columns missing from the lists answer NO_SUCH_OBJECT, not NO_SUCH_INSTANCE, even for a present
// line.
TEST_F(Loopmib, ColumnsThatAreNotServedAnswerNoSuchObject) {
    add_line(10);
    // adslAtucPerfLols, adslAtucInvSerialNumber, adslAturCurrAttainableRate
    for (const Oid &name : {object(6, 3, {10}), object(2, 1, {10}), object(3, 8, {10})}) {
        EXPECT_EQ(get(name).ar_status, AGENTHOST_NO_SUCH_OBJECT) << testing::PrintToString(name);
    }
}

class LoopmibIntervals : public Loopmib {
protected:
    // Lines 5 and 9 with three and one valid intervals, line 7 with none.
    void SetUp() override {
        Loopmib::SetUp();
        for (uint32_t ifindex : {5u, 7u, 9u}) add_line(ifindex);
        for (uint32_t ifindex : {5u, 7u, 9u}) close_interval(ifindex, 900);
        close_interval(5, 1800);
        close_interval(9, 1800);
        close_interval(5, 2700);
        close_interval(5, 3600);
        EXPECT_EQ(number(object(7, 5, {5})), 3);
        EXPECT_EQ(number(object(7, 5, {7})), 0);
    }
};

TEST_F(LoopmibIntervals, GetServesTheValidIntervalsOnly) {
    for (uint32_t n = 0; n <= 4; ++n) {
        const int expected = n >= 1 && n <= 3 ? AGENTHOST_VALUE : AGENTHOST_NO_SUCH_INSTANCE;
        EXPECT_EQ(get(object(9, 2, {5, n})).ar_status, expected) << n;
    }
    EXPECT_EQ(get(object(9, 2, {7, 1})).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(get(object(9, 2, {5})).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(get(object(9, 2, {5, 1, 1})).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(number(object(9, 6, {5, 3})), 1);  // adslAturIntervalValidData: true
}

TEST_F(LoopmibIntervals, AWalkSkipsLinesWithoutIntervals) {
    std::vector<Oid> walked;
    // Starts from the column with no instance. The size assertion stops a walk that fails to end
    // after ten steps.
    Oid at = object(12, 6);  // adslAtucChanIntervalValidData
    for (;;) {
        const agenthost_result r = getnext_in("adslAtucChanIntervalValidData", at);
        if (r.ar_status != AGENTHOST_VALUE) {
            EXPECT_EQ(r.ar_status, AGENTHOST_NO_NEXT);
            break;
        }
        at.assign(r.ar_name, r.ar_name + r.ar_name_len);
        walked.push_back(Oid(at.end() - 2, at.end()));
        ASSERT_LT(walked.size(), 10u);
    }
    EXPECT_EQ(walked, (std::vector<Oid>{{5, 1}, {5, 2}, {5, 3}, {9, 1}}));
}

TEST_F(LoopmibIntervals, GetnextFromAnyInstance) {
    const struct {
        Oid inst;
        bool inclusive;
        Oid next;  // empty: no next
    } cases[] = {
        {{}, false, {5, 1}},       {{5}, false, {5, 1}},
        {{5, 0}, false, {5, 1}},   {{5, 2}, false, {5, 3}},
        {{5, 2}, true, {5, 2}},    {{5, 2, 7}, true, {5, 3}},
        {{5, 3}, false, {9, 1}},   {{5, 3}, true, {5, 3}},
        {{5, 255}, false, {9, 1}}, {{5, 4294967295u}, false, {9, 1}},
        {{6}, false, {9, 1}},      {{7, 1}, true, {9, 1}},
        {{9, 1}, false, {}},       {{10}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inst) + (c.inclusive ? " inclusive" : ""));
        const agenthost_result r =
            getnext_in("adslAturIntervalLofs", with(object(9, 2), c.inst), c.inclusive);
        if (c.next.empty()) {
            EXPECT_EQ(r.ar_status, AGENTHOST_NO_NEXT);
        } else {
            ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
            EXPECT_EQ(Oid(r.ar_name, r.ar_name + r.ar_name_len), with(object(9, 2), c.next));
        }
    }
}

class LoopmibProfiles : public Loopmib {
protected:
    // The largest 32-bit ifIndex is among the lines, so the test reaches the top of the name
    // range.
    void SetUp() override {
        Loopmib::SetUp();
        for (uint32_t ifindex : {3u, 10u, 25u, 123456u, 4294967295u}) add_line(ifindex);
    }
    // The line a profile getnext answers with, 0 for none.
    uint32_t next_line(const Oid &inst, bool inclusive = false) {
        const agenthost_result r =
            getnext_in("adslAtucThresh15MinLofs", with(object(15, 2), inst), inclusive);
        if (r.ar_status != AGENTHOST_VALUE) {
            EXPECT_EQ(r.ar_status, AGENTHOST_NO_NEXT);
            return 0;
        }
        const Oid name(r.ar_name, r.ar_name + r.ar_name_len);
        const Oid prefix = object(15, 2);
        EXPECT_EQ(name.size(), prefix.size() + 10);
        std::string digits(name.begin() + static_cast<long>(prefix.size()), name.end());
        return static_cast<uint32_t>(std::stoul(digits));
    }
};

TEST_F(LoopmibProfiles, GetAcceptsExactlyTenDigits) {
    EXPECT_EQ(number(with(object(15, 2), profile_inst("0000000010"))), 1);   // threshold 1
    EXPECT_EQ(number(with(object(15, 11), profile_inst("0000000025"))), 2);  // trap enable
    EXPECT_EQ(number(with(object(15, 20), profile_inst("4294967295"))), 1);  // row status
    // Nine and eleven digits fail the length check, and 0000000011 names no line. 4294967296 and
    // 9999999999 are larger than 32 bits.
    for (const char *name :
         {"000000010", "00000000010", "000000001x", "0000000011", "4294967296", "9999999999", ""}) {
        EXPECT_EQ(get(with(object(15, 2), profile_inst(name))).ar_status,
                  AGENTHOST_NO_SUCH_INSTANCE)
            << name;
    }
    // The last sub-identifier is 256 + '0', whose low byte matches '0' but which is not a digit,
    // so the name is refused.
    EXPECT_EQ(get(with(object(15, 2), {'0', '0', '0', '0', '0', '0', '0', '0', '1', 256 + '0'}))
                  .ar_status,
              AGENTHOST_NO_SUCH_INSTANCE);
}

TEST_F(LoopmibProfiles, GetnextFollowsTheNameOrder) {
    const struct {
        const char *name;
        bool inclusive;
        uint32_t next;
    } cases[] = {
        {"", false, 3},
        {"0000000003", false, 10},
        {"0000000003", true, 3},
        {"0000000004", true, 10},
        {"000000000:", false, 10},  // after every name 000000000d
        {"000000000/", false, 3},   // before every name 000000000d
        {"000000000/", true, 0},
        {"000000000:", true, 0},
        {"00000000", false, 3},       // a prefix: the lines whose names extend it
        {"000000001", false, 10},     // the name 0000000010 extends it
        {"00000001", false, 123456},  // names 00000001dd: none of them is a line
        {"0000000010", false, 25},
        {"00000000100", false, 25},  // longer than a name: after the name of its ten
        {"00000000100", true, 0},
        {"0000000025x", false, 123456},
        {"00000:", false, 123456},  // after every name 00000ddddd
        {"00001", false, 123456},
        {"0000:", false, 4294967295u},
        {"42949672", false, 4294967295u},
        {"4294967295", false, 0},
        {"429496729:", false, 0},  // beyond 32 bits
        {"5", false, 0},
        {"9", false, 0},
        {":", false, 0},
        {"/", false, 3},
    };
    // The message quotes each name, so a failing case is visible even when the name is empty.
    for (const auto &c : cases) {
        EXPECT_EQ(next_line(profile_inst(c.name), c.inclusive), c.next)
            << '"' << c.name << '"' << (c.inclusive ? " inclusive" : "");
    }
}

}  // namespace
}  // namespace loopmib_test
