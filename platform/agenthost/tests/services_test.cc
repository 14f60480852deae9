// The agent's services to plug-ins: pools, traces, clock and timers, interval
// statistics, the interface cache and its handlers, and notifications.
#include <agenthost_host.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Resets before and after each test, so no pools, traces, timers or interfaces carry over.
class Services : public ::testing::Test {
protected:
    void SetUp() override { agenthost_reset(); }
    void TearDown() override { agenthost_reset(); }
};

TEST_F(Services, PoolsCountLiveBlocksAndRefuseForeignFrees) {
    const long before2 = agenthost_pool_live(2);
    const long bad = agenthost_pool_bad_frees();
    // Pool 2, 10 by 100: a zeroed 1000-byte block, whose last byte, 999, is checked. The malloc is
    // pool 25, 7 bytes.
    void *a = agentd_calloc(2, 10, 100);
    void *b = agentd_malloc(25, 7);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(a)[999], 0);
    EXPECT_EQ(agenthost_pool_live(2), before2 + 1);
    // Freeing from the wrong pool or freeing twice is counted and refused; the block stays live
    // until freed from its own pool.
    agentd_free(25, a);  // wrong pool: refused, still live
    EXPECT_EQ(agenthost_pool_bad_frees(), bad + 1);
    agentd_free(2, a);
    agentd_free(2, a);  // second free: refused
    EXPECT_EQ(agenthost_pool_bad_frees(), bad + 2);
    agentd_free(25, b);
    // Freeing nullptr is accepted.
    agentd_free(2, nullptr);
    EXPECT_EQ(agenthost_pool_live(2), before2);
    // SIZE_MAX/2 by 4 overflows the size, so nullptr comes back; AGENTD_POOLS is one past the last
    // pool.
    EXPECT_EQ(agentd_calloc(2, SIZE_MAX / 2, 4), nullptr) << "size overflow";
    EXPECT_EQ(agentd_malloc(AGENTD_POOLS, 1), nullptr) << "no such pool";
    ASSERT_EQ(agenthost_fail("agentd_calloc", ENOMEM, 1), 0);
    EXPECT_EQ(agentd_calloc(2, 1, 1), nullptr);
    void *c = agentd_calloc(2, 1, 1);
    EXPECT_NE(c, nullptr) << "the injection was for one call";
    agentd_free(2, c);
    EXPECT_EQ(agenthost_call_count("agentd_calloc"), 4);
}

TEST_F(Services, TracesAreCapturedWithHandleAndLevel) {
    // Format strings are expanded with printf rules, and the handle and level are kept with each
    // line.
    daemon_trace(7, 4, 0, "%s: snmpindex: %u", "fn", 12u);
    daemon_trace(7, 7, 0, "second");
    ASSERT_EQ(agenthost_trace_count(), 2);
    int handle = 0, level = 0;
    EXPECT_STREQ(agenthost_trace_get(0, &handle, &level), "fn: snmpindex: 12");
    EXPECT_EQ(handle, 7);
    EXPECT_EQ(level, 4);
    // Searches from the given index and returns the first match, or -1; reading past the end gives
    // nullptr.
    EXPECT_EQ(agenthost_trace_find(0, "second"), 1);
    EXPECT_EQ(agenthost_trace_find(2, "second"), -1);
    EXPECT_EQ(agenthost_trace_get(2, nullptr, nullptr), nullptr);
    agenthost_trace_clear();
    EXPECT_EQ(agenthost_trace_count(), 0);
}

TEST_F(Services, CacheFreshnessLastChangeAndDate) {
    agenthost_clock_set(100, 0);
    agentd_time now{};
    agentd_system_time_up(&now);
    EXPECT_EQ(now.at_sec, 100u);
    // Window of 5 s with the clock at 100 s. A stamp is fresh only when it is less than 5 s old
    // and not in the future: 95.000001 is fresh, 95.0 is not.
    agenthost_set_cache_window(5, 0);
    struct {
        agentd_time stamp;
        int fresh;
    } cases[] = {
        {{0, 0}, 0},    // never refreshed
        {{100, 0}, 1},  // just now
        {{95, 1}, 1},   // just inside the window
        {{95, 0}, 0},   // window over
        {{101, 0}, 0},  // from the future: a clock set back
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cache_valid(&now, &c.stamp), c.fresh) << c.stamp.at_sec << "." << c.stamp.at_usec;
    }
    const agentd_time stamp{90, 500000};
    // With up time at 100 s, a stamp of 90.5 s gives 950, the 9.5 s between them in hundredths. A
    // stamp ahead of the clock gives 0.
    EXPECT_EQ(convert_to_lastchange(&stamp), 950u);
    const agentd_time later{200, 0};
    EXPECT_EQ(convert_to_lastchange(&later), 0u);

    const uint8_t date[AGENTD_DATETIME_SIZE] = {7, 234, 1, 2, 3, 4, 5, 6, '+', 1, 0};
    // The date bytes are expected back unchanged and in full.
    agenthost_set_datetime(date);
    uint8_t out[AGENTD_DATETIME_SIZE];
    EXPECT_EQ(get_datetime_binary(out), AGENTD_DATETIME_SIZE);
    EXPECT_EQ(std::memcmp(out, date, sizeof out), 0);
}

struct Fired {
    std::vector<std::pair<int, uint32_t>> calls;  // (tag, up time second)
};

// uap points to a pair of the shared log and a tag; the up-time second at firing is recorded with
// the tag.
void on_timer(evContext, void *uap, struct timespec, struct timespec) {
    auto *f = static_cast<std::pair<Fired *, int> *>(uap);
    agentd_time now{};
    agentd_system_time_up(&now);
    f->first->calls.emplace_back(f->second, now.at_sec);
}

// The expected seconds 3, 5 and 6 put the clock at 1 s here. The repeating timer is due at +2 and
// +4, the one-shot at +5, and the cleared one at +1.
TEST_F(Services, TimersFallDueOnTheFakeClockInDueOrder) {
    Fired fired;
    std::pair<Fired *, int> once{&fired, 1}, every{&fired, 2}, cleared{&fired, 3};
    evTimerID t1{}, t2{}, t3{};
    const struct timespec now = evNowTime();
    ASSERT_EQ(evSetTimer(global_ctx, on_timer, &once, evAddTime(now, evConsTime(5, 0)),
                         evConsTime(0, 0), &t1),
              0);
    ASSERT_EQ(evSetTimer(global_ctx, on_timer, &every, evAddTime(now, evConsTime(2, 0)),
                         evConsTime(2, 0), &t2),
              0);
    ASSERT_EQ(evSetTimer(global_ctx, on_timer, &cleared, evAddTime(now, evConsTime(1, 0)),
                         evConsTime(0, 0), &t3),
              0);
    // Cleared before it is due, so tag 3 never fires.
    ASSERT_EQ(evClearTimer(global_ctx, t3), 0);
    // advance returns the number of firings. 4999 ms covers +2 and +4 but not +5; one more
    // millisecond brings the one-shot.
    EXPECT_EQ(agenthost_clock_advance(4999), 2);  // the repeating one at 3 s and 5 s
    EXPECT_EQ(agenthost_clock_advance(1), 1);     // the one-shot at 6 s
    const std::vector<std::pair<int, uint32_t>> expect{{2, 3}, {2, 5}, {1, 6}};
    EXPECT_EQ(fired.calls, expect);
    // A fired one-shot is gone: clearing it fails with EINVAL. Clearing the repeating one leaves
    // no timer.
    EXPECT_EQ(evClearTimer(global_ctx, t1), -1) << "a one-shot timer is gone once it fired";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(evClearTimer(global_ctx, t2), 0);
    EXPECT_EQ(agenthost_timer_count(), 0);

    // With one injected failure, evSetTimer returns -1 and sets errno.
    ASSERT_EQ(agenthost_fail("evSetTimer", EAGAIN, 1), 0);
    EXPECT_EQ(evSetTimer(global_ctx, on_timer, &once, now, evConsTime(0, 0), &t1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

// --- Interface cache -------------------------------------------------------------------

struct Calls {
    // Handler calls in the order they happened, as text, so a whole sequence can be compared in
    // one check.
    std::vector<std::string> log;
};
Calls calls;

// Logs the SNMP index of the handle the cache passed in.
void on_add(const if_handle *h) {
    uint32_t ifindex = 0;
    get_snmp_index(h, &ifindex);
    calls.log.push_back("add " + std::to_string(ifindex));
}
void on_delete(const if_handle *h) {
    uint32_t ifindex = 0;
    get_snmp_index(h, &ifindex);
    calls.log.push_back("delete " + std::to_string(ifindex));
}
void *on_clear() {
    calls.log.push_back("clear");
    return nullptr;
}
// The tag registered with the handlers arrives as arg. The converted alarm is released with its
// idl, so the rts live count ends where it began; a failed conversion returns its code before
// logging.
int on_alarm(const rts_msg *msg, void *arg) {
    ifd_alarm *alarm = nullptr;
    void *idl = nullptr;
    if (const int rc = agentd_convert_ifdalm_msg(msg, &alarm, &idl); rc != 0) return rc;
    calls.log.push_back("alarm " + std::to_string(alarm->ia_ifindex) + " " +
                        std::to_string(alarm->ia_type) + " " + std::to_string(alarm->ia_bits) +
                        " " + static_cast<const char *>(arg));
    rtslib_msg_idl_release(if_track_cookie, alarm, idl);
    return 0;
}

// Builds a TLV area in a 512-byte buffer and trims it to the bytes used; an append that does not
// fit fails the EXPECT.
std::vector<uint8_t> tlvs(std::initializer_list<std::pair<uint16_t, std::vector<uint8_t>>> list) {
    std::vector<uint8_t> buf(512);
    size_t used = 0;
    for (const auto &[type, value] : list) {
        EXPECT_EQ(agenthost_tlv_append(buf.data(), buf.size(), &used, type, value.data(),
                                       static_cast<uint16_t>(value.size())),
                  0);
    }
    buf.resize(used);
    return buf;
}

// Two interfaces: index 5 at-1/0/0 (port type 63, link 1, type 2, ifd index 105, routing instance
// 9, with two TLV areas) and index 6 cp-2/0/0 (port type 56, ifd index 106).
class Interfaces : public Services {
protected:
    void SetUp() override {
        Services::SetUp();
        calls.log.clear();
        // Area 1 holds TLVs 128 and 130 (292 bytes of 0xab); area 2 holds TLV 129.
        ext1 = tlvs({{128, {1, 2}}, {130, std::vector<uint8_t>(292, 0xab)}});
        ext2 = tlvs({{129, std::vector<uint8_t>(168, 0x01)}});
        agenthost_ifd adsl{
            5,
            "at-1/0/0",
            63,
            1,
            2,
            105,
            9,
            {ext1.data(), ext2.data()},
            {static_cast<uint32_t>(ext1.size()), static_cast<uint32_t>(ext2.size())}};
        agenthost_ifd pic{6, "cp-2/0/0", 56, 0, 0, 106, 0, {nullptr, nullptr}, {0, 0}};
        ASSERT_EQ(agenthost_if_set(&adsl), 0);
        ASSERT_EQ(agenthost_if_set(&pic), 0);
        // Static, because the update flags keep a pointer to the port-type list beyond SetUp.
        static const uint32_t adsl_port = 63;
        static char tag[] = "adsl";
        // The leading 2 is the same value later passed to agentd_set_ifd_update_flags and
        // agenthost_if_call.
        const agentd_if_handlers h{2, 1, on_add, on_delete, on_clear, on_alarm, tag};
        ASSERT_EQ(agentd_register_if_handlers(&h), 0);
        // One port type, 63: only interface 5 has it, so notifications for interface 6 reach no
        // handler.
        const agentd_ifd_update_flags f{1, 2, &adsl_port};
        ASSERT_EQ(agentd_set_ifd_update_flags(2, &f), 0);
    }
    std::vector<uint8_t> ext1, ext2;
};

TEST_F(Interfaces, GettersReadTheEntryAndFailOnDemand) {
    if_handle h{};
    ASSERT_EQ(get_if_handle_by_snmpid(5, &h), 0);
    EXPECT_EQ(IF_HANDLE_TYPE(&h), uint32_t{IFD});
    uint32_t v = 0;
    struct {
        int (*fn)(const if_handle *, uint32_t *);
        const char *name;
        uint32_t expect;
    } getters[] = {
        {get_ifd_flag_port_type, "get_ifd_flag_port_type", 63},
        {get_ifd_flag_link, "get_ifd_flag_link", 1},
        {get_ifd_flag_type, "get_ifd_flag_type", 2},
        {get_snmp_index, "get_snmp_index", 5},
    };
    // Each getter succeeds, then fails once with 17 on demand, leaving v at 99; that makes two
    // calls per name.
    for (const auto &g : getters) {
        ASSERT_EQ(g.fn(&h, &v), 0) << g.name;
        EXPECT_EQ(v, g.expect) << g.name;
        ASSERT_EQ(agenthost_fail(g.name, 17, 1), 0);
        v = 99;
        EXPECT_EQ(g.fn(&h, &v), 17) << g.name;
        EXPECT_EQ(v, 99u) << "a failed getter leaves its output alone";
        EXPECT_EQ(agenthost_call_count(g.name), 2);
    }
    // A logical-interface handle and a handle pointing at an arbitrary int are both refused.
    const if_handle logical{IFL, h.ih_data};
    EXPECT_NE(get_snmp_index(&logical, &v), 0);
    const if_handle foreign{IFD, &v};
    EXPECT_NE(get_snmp_index(&foreign, &v), 0) << "a handle the cache did not give out";

    char name[6];
    // A 6-byte buffer holds five characters and the terminator.
    ASSERT_EQ(get_if_name(&h, name, sizeof name), 0);
    EXPECT_STREQ(name, "at-1/") << "cut to the buffer, terminated";
    if_entry *e = nullptr;
    ASSERT_EQ(get_if_track_entry(&h, &e), 0);
    EXPECT_EQ(if_track_lookup(5), e);
    EXPECT_STREQ(if_track_get_name(e), "at-1/0/0");
    // ifd index 106 maps to SNMP index 6; an unknown ifd index gives 0.
    EXPECT_EQ(if_track_ifdindex_to_snmpindex(106), 6u);
    EXPECT_EQ(if_track_ifdindex_to_snmpindex(107), 0u);
    EXPECT_EQ(if_rt_get_rtid(5), 9u);
    // Interface 5 is in routing instance 9: it matches 9 and AGENTD_RTID_ANY but not 0.
    EXPECT_EQ(if_rt_lookup(9, 5), 1);
    EXPECT_EQ(if_rt_lookup(0, 5), 0);
    EXPECT_EQ(if_rt_lookup(AGENTD_RTID_ANY, 5), 1);
    const ifd_msg *m = nullptr;
    ASSERT_EQ(get_ifdm(&h, &m), 0);
    EXPECT_EQ(m->ifdm_index, 105u);
}

TEST_F(Interfaces, DeviceMessagesCarryTheirTlvAreasAndAreReleasedOnce) {
    if_entry *e = if_track_lookup(5);
    ifd_msg *m = nullptr;
    ifd_ext_area a1{}, a2{};
    const long live = agenthost_rts_live();
    // Each fetch hands out one message that counts as live until released.
    ASSERT_EQ(get_ifds_ptr_x(e, &m, &a1, &a2), 0);
    EXPECT_EQ(agenthost_rts_live(), live + 1);
    uint16_t len = 0;
    const uint8_t *v130 = find_tlv_by_type(&a1, 130, &len);
    ASSERT_NE(v130, nullptr);
    EXPECT_EQ(len, 292);
    EXPECT_EQ(v130[291], 0xab);
    // Each area is searched on its own.
    EXPECT_EQ(find_tlv_by_type(&a1, 129, &len), nullptr) << "129 is in the second area";
    EXPECT_NE(find_tlv_by_type(&a2, 129, &len), nullptr);
    rtslib_msg_free(if_track_cookie, &m->ifdm_hdr);
    EXPECT_EQ(agenthost_rts_live(), live);
    const long bad = agenthost_rts_bad_releases();
    rtslib_msg_free(if_track_cookie, &m->ifdm_hdr);
    // The second release is refused and counted, not carried out.
    EXPECT_EQ(agenthost_rts_bad_releases(), bad + 1) << "a second release is caught, not done";

    // A fetch that fails half-way still hands out the message to release.
    ASSERT_EQ(agenthost_fail("get_ifds_ptr_x", 3, 1), 0);
    // Even when the fetch fails with 3 it hands out a message, which must still be released for
    // the live count to balance.
    EXPECT_EQ(get_ifds_ptr_x(e, &m, &a1, &a2), 3);
    ASSERT_NE(m, nullptr);
    rtslib_msg_free(if_track_cookie, &m->ifdm_hdr);
    EXPECT_EQ(agenthost_rts_live(), live);
}

TEST(TlvSearch, ATlvRunningPastItsAreaEndsTheSearch) {
    // 129 claims 200 bytes where 6 are left.
    const uint8_t raw[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> area(raw, raw + sizeof raw);
    // The type and length are copied in host byte order into bytes 0 and 2; a length of 200 with 6
    // bytes left runs past the area and ends the search.
    const uint16_t t = 129, l = 200;
    std::memcpy(area.data(), &t, 2);
    std::memcpy(area.data() + 2, &l, 2);
    const ifd_ext_area a{area.data(), static_cast<uint32_t>(area.size())};
    uint16_t len = 0;
    EXPECT_EQ(find_tlv_by_type(&a, 129, &len), nullptr);
    const ifd_ext_area empty{nullptr, 0};
    // An empty area finds nothing.
    EXPECT_EQ(find_tlv_by_type(&empty, 129, &len), nullptr);
}

TEST_F(Interfaces, HandlersAreCalledForTheirPortTypesOnly) {
    // Returns the number of handlers called, or -1 for an unknown interface.
    EXPECT_EQ(agenthost_if_notify(5, AGENTHOST_IF_ADD), 1);
    EXPECT_EQ(agenthost_if_notify(6, AGENTHOST_IF_ADD), 0) << "port type 56 is not the plug-in's";
    EXPECT_EQ(agenthost_if_notify(5, AGENTHOST_IF_DELETE), 1);
    EXPECT_EQ(agenthost_if_notify(8, AGENTHOST_IF_ADD), -1);
    if_handle h{};
    ASSERT_EQ(get_if_handle_by_snmpid(6, &h), 0);
    // Calling the handlers by their registered value skips the port-type filter, so interface 6 is
    // added.
    EXPECT_EQ(agenthost_if_call(2, AGENTHOST_IF_ADD, &h), 0) << "unfiltered";
    // One handler is cleared.
    EXPECT_EQ(agenthost_if_clear_all(), 1);
    const std::vector<std::string> expect{"add 5", "delete 5", "add 6", "clear"};
    EXPECT_EQ(calls.log, expect);
}

TEST_F(Interfaces, AlarmsReachTheAlarmHandlerAndEveryMessageIsReleased) {
    const long live = agenthost_rts_live();
    // The bits 0x8040 are logged in decimal as 32832, followed by the tag "adsl".
    EXPECT_EQ(agenthost_if_alarm(5, 7, 0x8040), 0);
    const std::vector<std::string> expect{"alarm 5 7 32832 adsl"};
    EXPECT_EQ(calls.log, expect);
    EXPECT_EQ(agenthost_rts_live(), live);
    ASSERT_EQ(agenthost_fail("agentd_convert_ifdalm_msg", 22, 1), 0);
    // A failed conversion is returned to the caller, and the message is still released.
    EXPECT_EQ(agenthost_if_alarm(5, 7, 1), 22);
    EXPECT_EQ(agenthost_rts_live(), live);
}

// Replacing an entry updates it in place, so earlier pointers see the new name.
TEST_F(Interfaces, AReplacedEntryKeepsItsAddressAndARemovedOneIsGone) {
    if_entry *e = if_track_lookup(5);
    agenthost_ifd renamed{5, "at-9/9/9", 63, 0, 0, 105, 9, {nullptr, nullptr}, {0, 0}};
    ASSERT_EQ(agenthost_if_set(&renamed), 0);
    EXPECT_EQ(if_track_lookup(5), e);
    EXPECT_STREQ(if_track_get_name(e), "at-9/9/9");
    ASSERT_EQ(agenthost_if_remove(5), 0);
    EXPECT_EQ(if_track_lookup(5), nullptr);
    // After removal, the old pointer gives an empty name and a handle built from it is refused.
    EXPECT_STREQ(if_track_get_name(e), "") << "a stale entry pointer reads as no entry";
    if_handle h{IFD, e};
    uint32_t v = 0;
    EXPECT_NE(get_snmp_index(&h, &v), 0);
}

// --- Interval statistics -------------------------------------------------------------------

std::vector<uint32_t> updated;
// Logs the interface of each record updated.
void on_interval(intstats_rec *rec) { updated.push_back(rec->ir_ifindex); }

// Record a is due on adding and updated once. After 300 s, b is added and updated. At 900 s only a
// is due again, 900 s after its first update; b is not.
TEST_F(Services, IntervalRecordsAreUpdatedOncePerDueInterval) {
    updated.clear();
    const intstats_desc d{"adsl", 0, 0, 0, on_interval};
    const int id = register_intstats(&d);
    ASSERT_GT(id, 0);
    intstats_rec a{}, b{};
    a.ir_ifindex = 5;
    b.ir_ifindex = 6;
    ASSERT_EQ(ifis_due_add(&a, id), 0);
    EXPECT_EQ(ifis_due_add(&a, id), EEXIST);
    EXPECT_EQ(agenthost_intstats_run_due(), 1) << "a new record's first update is due at once";
    agenthost_clock_advance(300 * 1000);
    ASSERT_EQ(ifis_due_add(&b, id), 0);
    EXPECT_EQ(agenthost_intstats_run_due(), 1);  // b only
    agenthost_clock_advance(600 * 1000);
    EXPECT_EQ(agenthost_intstats_run_due(), 1);  // a, 900 s after its first update
    EXPECT_EQ(agenthost_intstats_run_due(), 0);
    // close_now(6) updates one record; close_now(0) updates both, giving 5,6,5,6,5,6 in all.
    EXPECT_EQ(agenthost_intstats_close_now(6), 1);
    EXPECT_EQ(agenthost_intstats_close_now(0), 2);
    // Deleting a leaves only b due; deleting it again gives ENOENT, as adding a twice gave EEXIST.
    ASSERT_EQ(ifis_due_delete_entry(&a, id), 0);
    EXPECT_EQ(ifis_due_delete_entry(&a, id), ENOENT);
    EXPECT_EQ(agenthost_intstats_due_count(), 1);
    const std::vector<uint32_t> expect{5, 6, 5, 6, 5, 6};
    EXPECT_EQ(updated, expect);
}

// --- Notifications -------------------------------------------------------------------------

TEST_F(Services, NotificationsAreCapturedWithTheirVarbindsAndAlwaysReleasable) {
    const oidbase_subid ent[] = {1, 3, 6, 1, 2, 1, 10, 94, 1, 2};
    const oidbase_subid oid[] = {1, 3, 6, 1, 2, 1, 10, 94, 1, 2, 2, 0, 2};
    // The test reads back specific 2, generic 6, routing instance 9 and a 13-subid trap OID. A
    // third varbind is refused, so the header allows two.
    const trap_header hdr{2, ent, 10, 6, 2, oid, 13, 9};
    const int live = agenthost_trap_live();
    trap_request *t = trap_request_new_header(&hdr);
    ASSERT_NE(t, nullptr);
    const oidbase_subid five = 5;
    const uint32_t count = 3;
    ASSERT_EQ(trap_request_varbind(t, "adslAturPerfCurr15MinLoss", &five, 1, NS_MIB_TYPE_GAUGE32,
                                   &count, sizeof count),
              0);
    oidbase_subid profile[11];
    // The implied-string index gives ten subids, one per digit, with no length prefix.
    const int n = varbind_octet_string_index("0000000005", 10, 1, profile, 11);
    const int32_t thresh = 1;
    ASSERT_EQ(trap_request_varbind(t, "adslAturThresh15MinLoss", profile, n, NS_MIB_TYPE_INTEGER,
                                   &thresh, sizeof thresh),
              0);
    EXPECT_EQ(trap_request_varbind(t, "adslAturThresh15MinLoss", profile, n, NS_MIB_TYPE_INTEGER,
                                   &thresh, sizeof thresh),
              E2BIG)
        << "more varbinds than the header announced";
    // Sending does not release the request; trap_release_header brings the live count back.
    ASSERT_EQ(trap_request_send(t), 0);
    trap_release_header(t);
    EXPECT_EQ(agenthost_trap_live(), live);

    ASSERT_EQ(agenthost_trap_count(), 1);
    const agenthost_trap *c = agenthost_trap_get(0);
    EXPECT_EQ(c->at_specific, 2);
    EXPECT_EQ(c->at_generic, 6);
    EXPECT_EQ(c->at_rtid, 9u);
    EXPECT_EQ(c->at_trap_oid_len, 13);
    ASSERT_EQ(c->at_nvarbinds, 2);
    EXPECT_EQ(c->at_varbinds[0].tv_uint, 3u);
    // The last subid of the first varbind's OID is its instance, 5.
    EXPECT_EQ(c->at_varbinds[0].tv_oid[c->at_varbinds[0].tv_oid_len - 1], 5u);
    EXPECT_EQ(c->at_varbinds[1].tv_int, 1);
    // Ten subids from the end is the first octet of the implied profile string, '0'.
    EXPECT_EQ(c->at_varbinds[1].tv_oid[c->at_varbinds[1].tv_oid_len - 10], uint32_t{'0'});

    struct {
        const char *object;
        int type;
        uint32_t length;
        int expect;
    } bad[] = {
        {"noSuchObjectAnywhere", NS_MIB_TYPE_GAUGE32, 4, ENOENT},
        {"adslAturThresh15MinLoss", NS_MIB_TYPE_INTEGER, 8, EINVAL},  // wrong width
        {"adslAturThresh15MinLoss", 99, 4, EINVAL},                   // unknown type
    };
    t = trap_request_new_header(&hdr);
    ASSERT_NE(t, nullptr);
    const uint64_t wide = 1;
    // Each bad varbind is refused with its own code and is not added.
    for (const auto &b : bad) {
        EXPECT_EQ(trap_request_varbind(t, b.object, &five, 1, b.type, &wide, b.length), b.expect)
            << b.object;
    }
    ASSERT_EQ(agenthost_fail("trap_request_send", EHOSTUNREACH, 1), 0);
    // The failed send sets errno, and the request still has to be released; no trap is captured.
    EXPECT_NE(trap_request_send(t), 0);
    EXPECT_EQ(errno, EHOSTUNREACH);
    trap_release_header(t);
    EXPECT_EQ(agenthost_trap_count(), 1);
    EXPECT_EQ(agenthost_trap_live(), live);

    // An injected failure makes creation return nullptr; after disabling, traps read back as
    // disabled.
    ASSERT_EQ(agenthost_fail("trap_request_new_header", ENOMEM, 1), 0);
    EXPECT_EQ(trap_request_new_header(&hdr), nullptr);
    agenthost_set_traps_enabled(0);
    EXPECT_EQ(get_notify_traps_enabled(), 0);
}

}  // namespace
