// Line alarms and the threshold notifications they raise.
#include "loopmib_fixture.h"

namespace loopmib_test {
namespace {

// The 10-digit profile name of this line is 0000000030.
constexpr uint32_t kLine = 30;
// Every trap must carry this enterprise, and every trap OID built by trap_oid extends it.
const Oid kAdslTraps{1, 3, 6, 1, 2, 1, 10, 94, 1, 2};

struct Sent {
    Oid trap_oid;
    int32_t specific;
    Oid count_name;
    uint64_t count;
    Oid threshold_name;
    int64_t threshold;
};

// Each recorded trap is checked for enterprise kAdslTraps, generic code 6 and exactly two
// varbinds: a gauge count followed by an integer threshold. A trap with any other number of
// varbinds fails the check and is left out of the result.
std::vector<Sent> sent() {
    std::vector<Sent> out;
    for (int i = 0; i < agenthost_trap_count(); ++i) {
        const agenthost_trap *t = agenthost_trap_get(i);
        EXPECT_EQ(Oid(t->at_enterprise, t->at_enterprise + t->at_enterprise_len), kAdslTraps);
        EXPECT_EQ(t->at_generic, 6);
        EXPECT_EQ(t->at_nvarbinds, 2);
        if (t->at_nvarbinds != 2) continue;
        const agenthost_trap_varbind &count = t->at_varbinds[0];
        const agenthost_trap_varbind &threshold = t->at_varbinds[1];
        EXPECT_EQ(count.tv_type, NS_MIB_TYPE_GAUGE32);
        EXPECT_EQ(threshold.tv_type, NS_MIB_TYPE_INTEGER);
        out.push_back({Oid(t->at_trap_oid, t->at_trap_oid + t->at_trap_oid_len), t->at_specific,
                       Oid(count.tv_oid, count.tv_oid + count.tv_oid_len), count.tv_uint,
                       Oid(threshold.tv_oid, threshold.tv_oid + threshold.tv_oid_len),
                       threshold.tv_int});
    }
    return out;
}

// The trap OID is kAdslTraps followed by end, 0 and specific. For example, (2, 2) names the ATU-R
// loss trap.
Oid trap_oid(oidbase_subid end, oidbase_subid specific) {
    return with(kAdslTraps, {end, 0, specific});
}

class LoopmibTraps : public Loopmib {
protected:
    LineData data;
    void SetUp() override {
        Loopmib::SetUp();
        // rtid 4 is set here, and the first test expects it back as the trap's at_rtid.
        data.rtid = 4;
        add_line(kLine, data);
        close_interval(kLine, 900);  // the base: every 15-minute count starts at 0
    }
    // The seconds counters of the line (ATU-R loss of signal and errored seconds).
    void counters(uint32_t loss, uint32_t ess) {
        data.word(kAturLoss, loss);
        data.word(kAturEss, ess);
        set_line(kLine, data);
    }
    // Type 7 is the line alarm, and the last argument is the set of alarm bits. Type 6 notifies
    // nothing.
    int alarm(uint32_t bits, uint16_t type = 7) { return agenthost_if_alarm(kLine, type, bits); }
};

// Raising loss of signal sends two notifications in order: the loss count first, then the errored
// seconds. Each carries the current 15-minute count and the profile threshold object as its second
// varbind.
TEST_F(LoopmibTraps, LossOfSignalNotifiesLossThenErroredSecondsOncePerInterval) {
    counters(1, 2);
    EXPECT_EQ(alarm(ADSL_ALARM_ATUR_LOS), 0);
    const Oid profile = profile_inst("0000000030");
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].trap_oid, trap_oid(2, 2));  // adslAturPerfLossThreshTrap
    EXPECT_EQ(s[0].specific, 2);
    EXPECT_EQ(s[0].count_name, object(7, 9, {kLine}));  // adslAturPerfCurr15MinLoss
    EXPECT_EQ(s[0].count, 1u);
    EXPECT_EQ(s[0].threshold_name, with(object(15, 13), profile));  // adslAturThresh15MinLoss
    EXPECT_EQ(s[0].threshold, 1);
    EXPECT_EQ(s[1].trap_oid, trap_oid(2, 4));  // adslAturPerfESsThreshTrap
    EXPECT_EQ(s[1].specific, 4);
    EXPECT_EQ(s[1].count_name, object(7, 11, {kLine}));
    EXPECT_EQ(s[1].count, 2u);
    EXPECT_EQ(s[1].threshold_name, with(object(15, 15), profile));
    EXPECT_EQ(agenthost_trap_get(0)->at_rtid, 4u);
    EXPECT_GE(agenthost_trace_find(
                  0, "notify_adsl_errsec_thresh: sent adslAturPerfLossThreshTrap, ifIndex 30"),
              0)
        << traces();

    // Standing, cleared and raised again: notified already in this interval.
    counters(5, 6);
    // While the same interval is open, standing, clearing and raising the alarm again sends no
    // further trap.
    alarm(ADSL_ALARM_ATUR_LOS);
    alarm(0);
    alarm(ADSL_ALARM_ATUR_LOS);
    EXPECT_EQ(agenthost_trap_count(), 2);
    EXPECT_EQ(agenthost_rts_live(), 0) << "every converted alarm message is released";

    // The alarm still stands when the interval closes: it counts one second of the new
    // interval and is notified again.
    agenthost_trap_clear();
    close_interval(kLine, 1800);
    const std::vector<Sent> again = sent();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].trap_oid, trap_oid(2, 2));
    EXPECT_EQ(again[0].count, 1u);
    EXPECT_EQ(again[1].trap_oid, trap_oid(2, 4));
    EXPECT_EQ(again[1].count, 1u);
    // Column 5 is the count of valid intervals, which is 1 after this close.
    EXPECT_EQ(number(object(7, 5, {kLine})), 1);  // the interval was counted as usual
}

// In each case the counter word is 3 when the interval closes and 5 when the alarm comes. The
// notified count is the rise within the interval, 5 − 3 = 2.
TEST_F(LoopmibTraps, EachAlarmNotifiesItsOwnCount) {
    const struct {
        uint32_t bit;
        std::size_t word;   // its counter in the counters TLV
        oidbase_subid end;  // adslAtucTraps 1, adslAturTraps 2
        oidbase_subid specific;
        Oid count;
        oidbase_subid threshold_column;
    } cases[] = {
        {ADSL_ALARM_ATUR_LOF, kAturLofs, 2, 1, object(7, 8, {kLine}), 12},
        {ADSL_ALARM_ATUR_LPR, kAturLprs, 2, 3, object(7, 10, {kLine}), 14},
        {ADSL_ALARM_ATUC_LOF, kAtucLofs, 1, 1, object(6, 10, {kLine}), 2},
    };
    uint32_t second = 900;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bit);
        agenthost_trap_clear();
        alarm(0);
        close_interval(kLine, second += 900);  // a new interval, nothing standing
        // Resetting the data stops the previous case's word from carrying into this one, and rtid
        // is set again because the reset clears it.
        data = {};
        data.rtid = 4;
        data.word(c.word, 3);  // three seconds in this interval
        set_line(kLine, data);
        close_interval(kLine, second += 900);
        data.word(c.word, 5);
        set_line(kLine, data);
        alarm(c.bit);
        const std::vector<Sent> s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].trap_oid, trap_oid(c.end, c.specific));
        EXPECT_EQ(s[0].count_name, c.count);
        EXPECT_EQ(s[0].count, 2u);
        EXPECT_EQ(s[0].threshold_name,
                  with(object(15, c.threshold_column), profile_inst("0000000030")));
    }
}

TEST_F(LoopmibTraps, AtucLossOfSignalAddsTheAtucErroredSeconds) {
    data.word(kAtucLoss, 1);
    data.word(kAtucEss, 1);
    set_line(kLine, data);
    // Threshold column 6 belongs to the ATU-C errored seconds, unlike the ATU-R columns 13 and 15
    // in the first test.
    alarm(ADSL_ALARM_ATUC_LOS | ADSL_ALARM_ATUR_LOS);  // ATU-R count is 0: not notified
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].trap_oid, trap_oid(1, 2));
    EXPECT_EQ(s[0].count_name, object(6, 11, {kLine}));
    EXPECT_EQ(s[1].trap_oid, trap_oid(1, 4));
    EXPECT_EQ(s[1].count_name, object(6, 14, {kLine}));
    EXPECT_EQ(s[1].threshold_name, with(object(15, 6), profile_inst("0000000030")));
}

TEST_F(LoopmibTraps, AlarmsThatNotifyNothing) {
    counters(1, 1);
    // Each of these three alarms is expected to send no trap and to leave no message live.
    alarm(ADSL_ALARM_ATUR_LOS, 6);  // not a line alarm
    set_line(kLine + 1, {}, 56);    // an interface without a line record
    EXPECT_EQ(agenthost_if_alarm(kLine + 1, 7, ADSL_ALARM_ATUR_LOS), 0);
    alarm(ADSL_ALARM_ATUR_LOF);  // its count is 0
    EXPECT_EQ(agenthost_trap_count(), 0);
    EXPECT_EQ(agenthost_rts_live(), 0);

    // When converting the alarm message fails with code 22, the alarm handler returns that code
    // and sends nothing.
    ASSERT_EQ(agenthost_fail("agentd_convert_ifdalm_msg", 22, 1), 0);
    EXPECT_EQ(alarm(ADSL_ALARM_ATUR_LOS), 22);
    EXPECT_EQ(agenthost_trap_count(), 0);
}

TEST_F(LoopmibTraps, DisabledFailedAndUnknownNotifications) {
    counters(1, 1);
    adsl_entry *e = if_adsl_lookup(kLine, 1);
    ASSERT_NE(e, nullptr);

    agenthost_set_traps_enabled(0);
    notify_adsl_errsec_thresh(e, ADSL_ALARM_ATUR_LOS);
    EXPECT_GE(agenthost_trace_find(0, "notify_adsl_errsec_thresh: traps are disabled"), 0);
    agenthost_set_traps_enabled(1);

    // Type 5 is not a notification the function knows, so only a trace records the call.
    notify_adsl_errsec_thresh(e, 5);
    EXPECT_GE(agenthost_trace_find(0, "notify_adsl_errsec_thresh: unknown trap type:5"), 0);

    // A failure to create the header sends nothing. At this point the log is still empty, as the
    // single entry checked below shows.
    ASSERT_EQ(agenthost_fail("trap_request_new_header", ENOMEM, 1), 0);
    notify_adsl_errsec_thresh(e, ADSL_ALARM_ATUR_LOS);
    EXPECT_EQ(agenthost_trap_count(), 0);

    // A send failure writes exactly one LOG_ERR entry, tagged AGENTD_TRAP_SEND_FAILURE, whose text
    // ends with the strerror of the code. No trap is left live afterwards.
    ASSERT_EQ(agenthost_fail("trap_request_send", EHOSTUNREACH, 1), 0);
    notify_adsl_errsec_thresh(e, ADSL_ALARM_ATUR_LOS);
    EXPECT_EQ(agenthost_trap_count(), 0);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].priority, LOG_ERR);
    EXPECT_EQ(logged()[0].tag, "AGENTD_TRAP_SEND_FAILURE");
    EXPECT_EQ(logged()[0].text, std::string("AGENTD_TRAP_SEND_FAILURE: notify_adsl_errsec_thresh: "
                                            "trap_request_send: ") +
                                    std::strerror(EHOSTUNREACH));
    EXPECT_EQ(agenthost_trap_live(), 0);

    // ADSL_TRAP_ATUC_ESS sends the ATU-C errored-seconds trap (1, 4), which shows that the direct
    // call still works after the failures.
    notify_adsl_errsec_thresh(e, ADSL_TRAP_ATUC_ESS);
    ASSERT_EQ(agenthost_trap_count(), 1);
    EXPECT_EQ(sent()[0].trap_oid, trap_oid(1, 4));
}

}  // namespace
}  // namespace loopmib_test
