// The table of lines: records made and removed by the interface handlers, and the line data
// read from the interface cache.
#include "loopmib_fixture.h"

namespace loopmib_test {
namespace {

// Three counts move together here: the records, the live allocations in pool 2, and the entries
// due at the interval service. Adding 7 and 3 raises each count to 2, and deleting 3 lowers each
// to 1. Announcing 7 a second time adds nothing, so the add handler does not create a duplicate
// record for an ifIndex it already holds.
TEST_F(Loopmib, RecordsFollowTheInterfaceHandlers) {
    add_line(7);
    add_line(3);
    add_line(5, {}, 56);  // not an ADSL port: no record
    add_line(7);          // announced again: still one record
    EXPECT_EQ(if_adsl_count(), 2u);
    EXPECT_EQ(agenthost_pool_live(2), 2);
    EXPECT_EQ(agenthost_intstats_due_count(), 2);
    ASSERT_NE(if_adsl_lookup(3, 1), nullptr);
    EXPECT_EQ(if_adsl_lookup(5, 0), nullptr);
    EXPECT_EQ(adsl_flags, 1);

    // Deleting an interface that has no record changes none of the three counts.
    delete_line(5);  // not ADSL: nothing
    delete_line(3);
    EXPECT_EQ(if_adsl_count(), 1u);
    EXPECT_EQ(if_adsl_lookup(3, 1), nullptr);
    EXPECT_EQ(agenthost_intstats_due_count(), 1);
    EXPECT_EQ(agenthost_pool_live(2), 1);

    add_line(9);
    EXPECT_EQ(if_adsl_clear(), nullptr);
    EXPECT_EQ(if_adsl_count(), 0u);
    EXPECT_EQ(agenthost_intstats_due_count(), 0);
    EXPECT_EQ(agenthost_pool_live(2), 0);
}

// The lines are added in a scrambled order. The walk starts at if_adsl_first and steps with
// if_adsl_next from the last ifIndex it reached. Getting the expected list therefore needs each
// step to return the next larger ifIndex in numeric order.
TEST_F(Loopmib, LookupsFollowTheIfIndexOrder) {
    // Orders that differ between the numeric and a little-endian byte order.
    for (uint32_t ifindex : {256u, 1u, 65536u, 255u, 4294967295u}) add_line(ifindex);
    std::vector<uint32_t> walked;
    for (adsl_entry *e = if_adsl_first(1); e != nullptr; e = if_adsl_next(if_adsl_ifindex(e), 0)) {
        walked.push_back(if_adsl_ifindex(e));
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{1, 255, 256, 65536, 4294967295u}));
    // With 1 as its second argument, if_adsl_next answers with the record at 255 itself. With 0 it
    // moves on to the next larger ifIndex, 256, which is how the walk above advances.
    EXPECT_EQ(if_adsl_ifindex(if_adsl_next(255, 1)), 255u);
    EXPECT_EQ(if_adsl_ifindex(if_adsl_next(255, 0)), 256u);
    // No record lies between 257 and 65536, so the search skips the whole gap.
    EXPECT_EQ(if_adsl_ifindex(if_adsl_next_geq(257, 1)), 65536u);
    // The largest 32-bit ifIndex has no successor, so the call returns null instead of wrapping
    // around to 1.
    EXPECT_EQ(if_adsl_next(4294967295u, 0), nullptr);
    EXPECT_EQ(if_adsl_ifindex(if_adsl_next_geq(2, 0)), 255u) << "a zero mask takes any record";
    EXPECT_EQ(if_adsl_next_geq(2, 2), nullptr) << "no record shares a bit with mask 2";
    // The record at 256 exists, but mask 2 shares no bit with it, so the lookup misses. Mask 0
    // finds the same record.
    EXPECT_EQ(if_adsl_lookup(256, 2), nullptr) << "masks without a common bit";
    EXPECT_NE(if_adsl_lookup(256, 0), nullptr);
}

TEST_F(Loopmib, FailedFetchesAreTracedAndChangeNothing) {
    set_line(4, {});
    if_handle intf{};
    ASSERT_EQ(get_if_handle_by_snmpid(4, &intf), 0);
    const struct {
        const char *function;
        const char *trace;
    } cases[] = {
        {"get_if_track_entry", "if_adsl_add: Failed to fetch ifentry. intf type:1 data:"},
        {"get_ifd_flag_port_type", "if_adsl_add: Failed to fetch port_type flag. intf type:1"},
        {"get_snmp_index", "if_adsl_add: Failed to fetch snmp idx. intf type:1 data:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        agenthost_trace_clear();
        ASSERT_EQ(agenthost_fail(c.function, 6, 1), 0);
        ASSERT_EQ(agenthost_if_call(2, AGENTHOST_IF_ADD, &intf), 0);
        // A failed add leaves the table empty, so every case starts from zero records.
        EXPECT_EQ(if_adsl_count(), 0u);
        EXPECT_GE(agenthost_trace_find(0, c.trace), 0) << traces();
        EXPECT_NE(traces().find(" code:6"), std::string::npos) << traces();
    }
    // With no failure armed, the same handler call creates the record. The earlier failures
    // therefore left nothing behind that blocks a later add.
    ASSERT_EQ(agenthost_if_call(2, AGENTHOST_IF_ADD, &intf), 0);
    EXPECT_EQ(if_adsl_count(), 1u);
    // When the index fetch fails during delete, the failure is traced and the record stays, so the
    // count is still 1.
    ASSERT_EQ(agenthost_fail("get_snmp_index", 6, 1), 0);
    delete_line(4);
    EXPECT_GE(agenthost_trace_find(0, "if_adsl_delete: Failed to fetch snmp idx."), 0) << traces();
    EXPECT_EQ(if_adsl_count(), 1u);
}

using LoopmibDeathTest = Loopmib;

TEST_F(LoopmibDeathTest, BrokenPreconditionsEndTheProcess) {
    logging_set_mode(LOGGING_MODE_STDERR);  // the fatal line on standard error
    set_line(4, {});
    if_handle intf{};
    ASSERT_EQ(get_if_handle_by_snmpid(4, &intf), 0);
    // The copy is marked IFL, so the type check in if_adsl_add fails and the process ends with
    // that message.
    if_handle logical = intf;
    logical.ih_type = IFL;
    EXPECT_DEATH(if_adsl_add(&logical), "insist 'IF_HANDLE_TYPE\\(intf\\) == IFD' failed");
    // An ENOMEM from agentd_calloc leaves the new entry null, and its check ends the process. The
    // pattern accepts any line number after the source path.
    EXPECT_DEATH(
        {
            agenthost_fail("agentd_calloc", ENOMEM, 1);
            if_adsl_add(&intf);
        },
        "usr.sbin/agentd/libmibs/adsl/adsl:[0-9]+: insist 'entry != NULL' failed: ");
}

// Every value is written at a fixed offset in either the counters TLV or the status TLV, and each
// MIB object is then checked for both type and value. Channel block counts are sums of two or four
// words: received is 1000 + 1000 = 2000, and ATU-R uncorrected is 4 × 4 = 16.
TEST_F(Loopmib, LineDataIsReadFromBothTlvs) {
    LineData d;
    d.word(kAturLofs, 11);
    d.word(kAturLoss, 12);
    d.word(kAturLprs, 13);
    d.word(kAturEss, 14);
    d.word(kAtucLofs, 21);
    d.word(kAtucLoss, 22);
    d.word(kAtucEss, 23);
    d.word(kAtucInits, 24);
    for (std::size_t off : {92, 108}) d.word(off, 1000);          // ATU-R received: 2000
    for (std::size_t off : {100, 116}) d.word(off, 2000);         // transmitted: 4000
    for (std::size_t off : {140, 148}) d.word(off, 3);            // corrected: 6
    for (std::size_t off : {156, 164, 172, 180}) d.word(off, 4);  // uncorrected: 16
    for (std::size_t off : {188, 196}) d.word(off, 5);            // ATU-C corrected: 10
    for (std::size_t off : {204, 212, 220, 228}) d.word(off, 6);  // uncorrected: 24
    d.status_byte(26, -7);                                        // ATU-R SNR margin -3.5 dB
    // Each of these signed status bytes is read back five times larger: -7 gives -35 and 60 gives
    // 300. The output power bytes -2 and 40 become -10 and 200, and the attenuation byte 9 becomes
    // 45.
    d.status_byte(27, 60);
    d.status_byte(28, -2);
    d.status_byte(29, 40);
    d.status_byte(30, 200);  // attenuation 100 dB: above 127 as an unsigned byte
    d.status_byte(31, 9);
    d.status_word(32, 800);  // ATU-R rate: (800 + 224) kbit/s
    d.status_word(40, 224);
    // The ATU-C rate is summed the same way: 6000 + 144 = 6144 kbit/s, which reads back as
    // 6144000.
    d.status_word(36, 6000);
    d.status_word(44, 144);
    // The text fields come back at fixed lengths padded with zero bytes: 8 for the vendor ids, 16
    // for the versions and 32 for the serial number.
    d.status_text(64, "VNDRc");
    d.status_text(72, "c-version");
    d.status_text(88, "serial-0123456789");
    d.status_text(120, "VNDRr");
    d.status_text(128, "r-version");
    add_line(8, d);

    const struct {
        Oid name;
        int type;
        int64_t value;
    } numbers[] = {
        {object(7, 1, {8}), NS_MIB_TYPE_COUNTER32, 11},  // adslAturPerfLofs
        {object(7, 2, {8}), NS_MIB_TYPE_COUNTER32, 12},
        {object(7, 3, {8}), NS_MIB_TYPE_COUNTER32, 13},
        {object(7, 4, {8}), NS_MIB_TYPE_COUNTER32, 14},
        {object(6, 1, {8}), NS_MIB_TYPE_COUNTER32, 21},  // adslAtucPerfLofs
        {object(6, 2, {8}), NS_MIB_TYPE_COUNTER32, 22},
        {object(6, 5, {8}), NS_MIB_TYPE_COUNTER32, 23},
        {object(6, 6, {8}), NS_MIB_TYPE_COUNTER32, 24},     // adslAtucPerfInits
        {object(11, 1, {8}), NS_MIB_TYPE_COUNTER32, 2000},  // adslAturChanReceivedBlks
        {object(11, 2, {8}), NS_MIB_TYPE_COUNTER32, 4000},
        {object(11, 3, {8}), NS_MIB_TYPE_COUNTER32, 6},
        {object(11, 4, {8}), NS_MIB_TYPE_COUNTER32, 16},
        {object(10, 1, {8}), NS_MIB_TYPE_COUNTER32, 0},  // ATU-C received and transmitted: 0
        {object(10, 2, {8}), NS_MIB_TYPE_COUNTER32, 0},
        {object(10, 3, {8}), NS_MIB_TYPE_COUNTER32, 10},
        {object(10, 4, {8}), NS_MIB_TYPE_COUNTER32, 24},
        {object(3, 4, {8}), NS_MIB_TYPE_INTEGER, -35},  // adslAturCurrSnrMgn
        {object(2, 4, {8}), NS_MIB_TYPE_INTEGER, 300},
        {object(3, 7, {8}), NS_MIB_TYPE_INTEGER, -10},  // adslAturCurrOutputPwr
        {object(2, 7, {8}), NS_MIB_TYPE_INTEGER, 200},
        {object(3, 5, {8}), NS_MIB_TYPE_GAUGE32, 1000},  // adslAturCurrAtn
        {object(2, 5, {8}), NS_MIB_TYPE_GAUGE32, 45},
        {object(5, 2, {8}), NS_MIB_TYPE_GAUGE32, 1024000},  // adslAturChanCurrTxRate
        {object(4, 2, {8}), NS_MIB_TYPE_GAUGE32, 6144000},
        {object(1, 1, {8}), NS_MIB_TYPE_INTEGER, 2},  // adslLineCoding
        {object(1, 2, {8}), NS_MIB_TYPE_INTEGER, 2},
    };
    // INTEGER results are compared through ar_int. Counters and gauges are compared through
    // ar_uint, widened to int64_t so one table holds both kinds.
    for (const auto &n : numbers) {
        SCOPED_TRACE(testing::PrintToString(n.name));
        const agenthost_result r = get(n.name);
        ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
        EXPECT_EQ(r.ar_type, n.type);
        EXPECT_EQ(r.ar_type == NS_MIB_TYPE_INTEGER ? r.ar_int : static_cast<int64_t>(r.ar_uint),
                  n.value);
    }

    const struct {
        Oid name;
        std::string text;
    } texts[] = {
        {object(2, 2, {8}), std::string("VNDRc\0\0\0", 8)},
        {object(2, 3, {8}), std::string("c-version\0\0\0\0\0\0\0", 16)},
        {object(3, 1, {8}), std::string("serial-0123456789") + std::string(15, '\0')},
        {object(3, 2, {8}), std::string("VNDRr\0\0\0", 8)},
        {object(3, 3, {8}), std::string("r-version\0\0\0\0\0\0\0", 16)},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.text);
        const agenthost_result r = get(t.name);
        ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
        EXPECT_EQ(r.ar_type, NS_MIB_TYPE_OCTET_STRING);
        // The comparison uses ar_length rather than stopping at the first zero byte, so the
        // padding is checked as well.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.ar_octets), r.ar_length), t.text);
    }
}

// Either TLV that is one byte too short makes all of its fields read as zero, and no message is
// left live. At lengths 292 and 168 the same data is read normally.
TEST_F(Loopmib, ShortTlvsAreTreatedAsAbsent) {
    LineData d;
    d.word(kAturLofs, 5);
    d.status_byte(26, 10);
    d.counters_len = 291;  // one byte short of the last word read
    d.status_len = 167;
    add_line(2, d);
    EXPECT_EQ(number(object(7, 1, {2})), 0);
    EXPECT_EQ(number(object(3, 4, {2})), 0);
    EXPECT_EQ(agenthost_rts_live(), 0);

    d.counters_len = 292;
    d.status_len = 168;
    set_line(2, d);
    EXPECT_EQ(number(object(7, 1, {2})), 5);
    // Status byte 10 reads back as 50, the same times-five scaling as above.
    EXPECT_EQ(number(object(3, 4, {2})), 50);
}

// The status octets, most significant bit first being bit 0.
std::string status_of(const agenthost_result &r) {
    std::string out;
    // Each octet becomes two lowercase hex digits, so a two-octet value with only bit 0 set reads
    // "8000". The buffer of 4 holds those two digits and the terminator.
    for (uint32_t i = 0; i < r.ar_length; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", r.ar_octets[i]);
        out += b;
    }
    return out;
}

TEST_F(Loopmib, StatusBitsFollowTheLineConditions) {
    struct Case {
        const char *what;
        std::vector<std::pair<std::size_t, int>> status;  // status TLV bytes
        std::vector<std::size_t> counters;                // counters TLV words set to 1
        const char *atur;
        const char *atuc;
    };
    // In every case here, bit 0 (80, or 8000 on the ATU-C side) appears only when no other bit is
    // set. A failure code in status byte 167 counts only when byte 164 is 1. Codes 1, 5, 15 or 45,
    // and 20 set distinct ATU-C bits, while code 99 sets none. Byte 14 marks only the ATU-C side,
    // so in the last case the ATU-R side stays 80.
    const Case cases[] = {
        {"no condition", {}, {}, "80", "8000"},
        {"loss of frame", {{8, 1}, {14, 1}}, {}, "40", "4000"},
        {"loss of signal", {{9, 2}, {15, 1}}, {}, "20", "2000"},
        {"loss of power (ATU-R only)", {{13, 1}}, {}, "10", "8000"},
        {"loss of signal quality", {}, {124, 132}, "08", "0800"},
        {"quality from the other words", {}, {120, 128}, "08", "0800"},
        {"everything", {{8, 1}, {9, 1}, {13, 1}, {14, 1}, {15, 1}}, {120, 128}, "78", "6800"},
        {"no peer present", {{164, 1}, {167, 1}}, {}, "80", "0040"},
        {"configuration init failure", {{164, 1}, {167, 5}}, {}, "80", "0100"},
        {"protocol init failure 15", {{164, 1}, {167, 15}}, {}, "80", "0080"},
        {"protocol init failure 45", {{164, 1}, {167, 45}}, {}, "80", "0080"},
        {"data init failure", {{164, 1}, {167, 20}}, {}, "80", "0200"},
        {"unknown failure code", {{164, 1}, {167, 99}}, {}, "80", "8000"},
        {"failure code without its flag", {{164, 2}, {167, 5}}, {}, "80", "8000"},
        {"failure with loss of frame", {{14, 1}, {164, 1}, {167, 1}}, {}, "80", "4040"},
    };
    // Each case gets a new ifIndex, starting at 101, so no case reads another case's record.
    uint32_t ifindex = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LineData d;
        for (auto [off, v] : c.status) d.status_byte(off, v);
        for (std::size_t off : c.counters) d.word(off, 1);
        add_line(++ifindex, d);
        EXPECT_EQ(status_of(get(object(3, 6, {ifindex}))), c.atur);
        EXPECT_EQ(status_of(get(object(2, 6, {ifindex}))), c.atuc);
    }
}

// The quality words are set, but the counters TLV is too short to be used. Neither side reports
// loss of signal quality, and both sides show only bit 0.
TEST_F(Loopmib, LossOfSignalQualityNeedsTheCountersTlv) {
    LineData d;
    d.word(124, 1);
    d.word(132, 1);
    d.counters_len = 200;  // too short: absent
    add_line(3, d);
    EXPECT_EQ(status_of(get(object(3, 6, {3}))), "80");
    EXPECT_EQ(status_of(get(object(2, 6, {3}))), "8000");
}

// The window set here covers the first clock advance of 4000 but not the total of 6000. The first
// read fetches. The second is answered from the cache, even though set_line has changed the word.
// The third fetches again.
TEST_F(Loopmib, FreshDataIsNotReadAgain) {
    agenthost_set_cache_window(5, 0);
    LineData d;
    d.word(kAturLofs, 1);
    add_line(6, d);
    const long before = agenthost_call_count("get_ifds_ptr_x");
    EXPECT_EQ(number(object(7, 1, {6})), 1);
    EXPECT_EQ(agenthost_call_count("get_ifds_ptr_x"), before + 1);

    d.word(kAturLofs, 2);
    set_line(6, d);
    agenthost_clock_advance(4000);
    EXPECT_EQ(number(object(7, 1, {6})), 1) << "within the window the cached value answers";
    EXPECT_EQ(agenthost_call_count("get_ifds_ptr_x"), before + 1);

    agenthost_clock_advance(2000);
    EXPECT_EQ(number(object(7, 1, {6})), 2);
    EXPECT_EQ(agenthost_call_count("get_ifds_ptr_x"), before + 2);
}

// get_adsl_data passes the fetch failure code 35 back to its caller and leaves no message live.
// The following read fetches successfully and returns the new value 4.
TEST_F(Loopmib, AFailedRefreshReleasesTheMessageAndKeepsTheData) {
    LineData d;
    d.word(kAturLofs, 3);
    add_line(6, d);
    EXPECT_EQ(number(object(7, 1, {6})), 3);
    d.word(kAturLofs, 4);
    set_line(6, d);
    ASSERT_EQ(agenthost_fail("get_ifds_ptr_x", 35, 1), 0);
    adsl_entry *e = if_adsl_lookup(6, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(get_adsl_data(e), 35);
    EXPECT_EQ(agenthost_rts_live(), 0);
    EXPECT_EQ(number(object(7, 1, {6})), 4);
}

// ifIndex2snmpAdminString writes exactly length digits, zero-filled on the left and without a
// terminator. For example, 5 at length 10 becomes 0000000005, the form used as the profile
// instance in the notifications.
TEST(LoopmibProfileName, RightAlignedWithLeadingZeros) {
    const struct {
        uint32_t value;
        int length;
        const char *text;
    } cases[] = {
        {5, 10, "0000000005"},
        {4294967295u, 10, "4294967295"},
        {0, 3, "000"},
        {12345, 3, "345"},  // only the low digits fit
    };
    for (const auto &c : cases) {
        // The buffer of 12 bytes fits the longest length of 10 plus the byte checked after it.
        char buf[12];
        std::memset(buf, '#', sizeof buf);
        ifIndex2snmpAdminString(c.value, buf, c.length);
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(c.length)), c.text);
        EXPECT_EQ(buf[c.length], '#') << "no terminator is written";
    }
}

}  // namespace
}  // namespace loopmib_test
