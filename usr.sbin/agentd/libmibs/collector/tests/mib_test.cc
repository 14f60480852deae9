// The collector objects through the agent: registration, the global scalars, the PIC table
// and the file table's columns.
#include "gathermib_fixture.h"

namespace gathermib_test {
namespace {

TEST_F(Gathermib, StartRegistersTheThreeTablesUnlessTheCheckFails) {
    EXPECT_EQ(vrxCollGlobal_reg_rows, 2);
    EXPECT_EQ(vrxCollPicIfTable_reg_rows, 26);
    EXPECT_EQ(vrxCollFileTable_reg_rows, 14);
    // 2 + 26 + 14 rows give the 42 registrations.
    EXPECT_EQ(agenthost_reg_count(), 42);

    // The plug-in is shut down and the host reset before restarting, so the second start sees no
    // registrations left from SetUp.
    vrxcoll_shutdown();
    agenthost_reset();
    agenthost_set_config_check(3);
    // When the configuration check returns 3, start-up returns that value, registers nothing and
    // never opens rtslib.
    EXPECT_EQ(mib_coll_init(0, nullptr), 3);
    EXPECT_EQ(agenthost_reg_count(), 0);
    EXPECT_EQ(agenthost_call_count("rtslib_open"), 0);
}

TEST_F(Gathermib, GlobalScalars) {
    add_pic(1);
    add_pic(2);
    // PIC 3 has destroyed more files than it created: open files wrap modulo 2^64.
    add_pic(3);
    // PIC 3's reply is replaced with created 1 and destroyed 100.
    const Bytes reply = stats_reply(1, 100);
    ASSERT_EQ(agenthost_rts_set_stats_reply(pic_ifd(3), reply.data(), 560, 0, 0), 0);

    agenthost_result r = get(coll({1, 1, 0}));
    ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(r.ar_type, NS_MIB_TYPE_COUNTER64);
    // The created counts add up over the PICs: 10 + 20 + 1 = 31.
    EXPECT_EQ(r.ar_uint, 31u);
    r = get(coll({1, 2, 0}));
    // Destroyed adds up to 1 + 2 + 100 = 103; 31 − 103 wraps to 2^64 − 72.
    EXPECT_EQ(r.ar_uint, uint64_t{31} - uint64_t{103}) << "wraps";

    // A scalar answers only at instance 0: another instance, an extra sub-identifier or no
    // instance at all gives no such instance.
    for (const Oid &name : {coll({1, 1, 1}), coll({1, 1, 0, 0}), coll({1, 2})}) {
        EXPECT_EQ(get(name).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    }
    // A getnext on the bare scalar OID lands on its .0 instance.
    r = getnext(coll({1, 1}));
    ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(Oid(r.ar_name, r.ar_name + r.ar_name_len), coll({1, 1, 0}));
    r = getnext(coll({1, 1, 0}));
    EXPECT_EQ(Oid(r.ar_name, r.ar_name + r.ar_name_len), coll({1, 2, 0}));
    // Past the last scalar the walk moves on to the PIC table.
    r = getnext(coll({1, 2, 0}));
    EXPECT_EQ(Oid(r.ar_name, r.ar_name + r.ar_name_len), pic_col(1, {pic_ifindex(1)}));
}

TEST_F(Gathermib, PicTableColumns) {
    add_pic(1);
    Bytes reply(560);
    // Each 4-byte word of the block holds its own offset. A Gauge32 column therefore reads the
    // offset of its field, and a Counter64 column reads two adjacent words, which u64 rebuilds
    // from the same bytes.
    for (uint32_t off = 0; off < 528; off += 4) put<uint32_t>(reply, 32 + off, off);
    ASSERT_EQ(agenthost_rts_set_stats_reply(pic_ifd(1), reply.data(), 560, 0, 0), 0);
    const auto u64 = [&](uint32_t off) { return get_at<uint64_t>(reply.data() + 32, off); };
    const struct {
        oidbase_subid column;
        int type;
        uint64_t value;
    } cases[] = {
        {1, NS_MIB_TYPE_COUNTER64, u64(72)},   {2, NS_MIB_TYPE_GAUGE32, 420},
        {3, NS_MIB_TYPE_GAUGE32, 424},         {4, NS_MIB_TYPE_COUNTER64, u64(136)},
        {5, NS_MIB_TYPE_GAUGE32, 428},         {6, NS_MIB_TYPE_GAUGE32, 432},
        {7, NS_MIB_TYPE_COUNTER64, u64(64)},   {8, NS_MIB_TYPE_GAUGE32, 436},
        {9, NS_MIB_TYPE_GAUGE32, 440},         {10, NS_MIB_TYPE_COUNTER64, u64(80)},
        {11, NS_MIB_TYPE_GAUGE32, 388},        {12, NS_MIB_TYPE_GAUGE32, 392},
        {13, NS_MIB_TYPE_COUNTER64, u64(0)},   {14, NS_MIB_TYPE_COUNTER64, u64(8)},
        {15, NS_MIB_TYPE_COUNTER64, u64(336)}, {16, NS_MIB_TYPE_GAUGE32, 456},
        {17, NS_MIB_TYPE_GAUGE32, 460},        {18, NS_MIB_TYPE_COUNTER64, u64(352)},
        {19, NS_MIB_TYPE_GAUGE32, 472},        {20, NS_MIB_TYPE_GAUGE32, 476},
        {21, NS_MIB_TYPE_COUNTER64, u64(368)}, {26, NS_MIB_TYPE_INTEGER, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        const agenthost_result r = get(pic_col(c.column, {pic_ifindex(1)}));
        ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
        EXPECT_EQ(r.ar_type, c.type);
        EXPECT_EQ(c.type == NS_MIB_TYPE_INTEGER ? static_cast<uint64_t>(r.ar_int) : r.ar_uint,
                  c.value);
    }
    // All 22 column reads come from a single statistics request.
    EXPECT_EQ(agenthost_call_count("rtslib_cp_stats_get_by_index"), 1)
        << "one request for the whole row within the freshness window";

    // State, last change, change time and date after a memory overload at up time 1 s.
    Bytes mem = pic_msg('A', 56);
    // Device index at 48, set flag 1 at 52: a memory-overload set for PIC 1.
    put<uint32_t>(mem, 48, pic_ifd(1));
    put<uint32_t>(mem, 52, 1);
    deliver(mem);
    // The clock moves 2500 ms before the state columns are read; column 24 is expected to read
    // 250.
    agenthost_clock_advance(2500);
    agenthost_result r = get(pic_col(22, {pic_ifindex(1)}));
    ASSERT_EQ(r.ar_length, 1u);
    EXPECT_EQ(r.ar_octets[0], 0x20);
    EXPECT_EQ(get(pic_col(23, {pic_ifindex(1)})).ar_octets[0], 0x20);
    r = get(pic_col(24, {pic_ifindex(1)}));
    EXPECT_EQ(r.ar_type, NS_MIB_TYPE_TIMETICKS);
    EXPECT_EQ(r.ar_uint, 250u);
    EXPECT_EQ(get(pic_col(25, {pic_ifindex(1)})).ar_length, 11u);
    // Column 26 reads 1 before the overload and 2 after it.
    EXPECT_EQ(get(pic_col(26, {pic_ifindex(1)})).ar_int, 2);
    // The overload sent a notification; clearing it lets TearDown find no live notification.
    agenthost_trap_clear();
}

TEST_F(Gathermib, PicTableWalkAndInstances) {
    // PICs are added out of ifIndex order, and PIC 3 sits in routing instance 4, so requests in
    // instance 0 cannot see it.
    add_pic(2, 0);
    add_pic(1, 0);
    add_pic(3, 4);
    EXPECT_EQ(get(pic_col(1, {pic_ifindex(9)})).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(get(pic_col(1, {pic_ifindex(3)})).ar_status, AGENTHOST_NO_SUCH_INSTANCE)
        << "another routing instance";
    EXPECT_EQ(get(pic_col(1, {pic_ifindex(3)}), 4).ar_status, AGENTHOST_VALUE);

    std::vector<uint32_t> walked;
    Oid at = pic_col(1);
    for (;;) {
        const agenthost_result r = getnext(at);
        ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
        at.assign(r.ar_name, r.ar_name + r.ar_name_len);
        // Sub-identifier 11 is the column and 12 the ifIndex, since coll() adds 9 sub-identifiers
        // and the table entry adds 2 more; the loop stops when the walk leaves column 1.
        if (at[11] != 1) break;
        walked.push_back(at[12]);
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{pic_ifindex(1), pic_ifindex(2)}));
    EXPECT_EQ(at, pic_col(2, {pic_ifindex(1)})) << "past the last row: the next column";
    // Past the table the walk reaches the file table, which asks the PICs first.
    EXPECT_EQ(getnext(pic_col(26, {pic_ifindex(2)})).ar_status, AGENTHOST_DEFERRED);
    // No file answers were scripted, so only the 5-second timeout releases the held-back request.
    agenthost_clock_advance(5000);
    ASSERT_EQ(completed_.size(), 1u);
}

TEST_F(Gathermib, FileTableColumns) {
    add_pic(1);
    Bytes msg = file_msg(pic_ifd(1), "f.gz", 2);
    // Words 32 to 88 and 96 each hold their own offset; raw state 2 should read back as 3 in
    // column 16.
    for (uint32_t off = 32; off < 92; off += 4) put<uint32_t>(msg, off, off);
    put<uint32_t>(msg, 96, 96);
    answer_files(1, {msg, end_marker(pic_ifd(1))});
    const Oid inst = file_inst(pic_ifindex(1), "f.gz");
    ASSERT_EQ(get(file_col(2, inst)).ar_status, AGENTHOST_DEFERRED);
    agenthost_clock_advance(100);
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(completed_[0].ar_octets),
                          completed_[0].ar_length),
              "f.gz");

    const auto u64 = [&](uint32_t off) { return get_at<uint64_t>(msg.data(), off); };
    const struct {
        oidbase_subid column;
        int type;
        uint64_t value;
    } cases[] = {
        {3, NS_MIB_TYPE_COUNTER64, u64(40)}, {4, NS_MIB_TYPE_GAUGE32, 60},
        {5, NS_MIB_TYPE_GAUGE32, 64},        {6, NS_MIB_TYPE_COUNTER64, u64(48)},
        {7, NS_MIB_TYPE_GAUGE32, 68},        {8, NS_MIB_TYPE_GAUGE32, 72},
        {9, NS_MIB_TYPE_COUNTER64, u64(32)}, {10, NS_MIB_TYPE_GAUGE32, 76},
        {11, NS_MIB_TYPE_GAUGE32, 80},       {12, NS_MIB_TYPE_GAUGE32, 88},
        {14, NS_MIB_TYPE_GAUGE32, 84},       {15, NS_MIB_TYPE_GAUGE32, 96},
        {16, NS_MIB_TYPE_INTEGER, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        const agenthost_result r = get(file_col(c.column, inst));
        ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
        EXPECT_EQ(r.ar_type, c.type);
        EXPECT_EQ(c.type == NS_MIB_TYPE_INTEGER ? static_cast<uint64_t>(r.ar_int) : r.ar_uint,
                  c.value);
    }
    // Columns 1 and 13 give no such object, and an unknown file name gives no such instance.
    EXPECT_EQ(get(file_col(13, inst)).ar_status, AGENTHOST_NO_SUCH_OBJECT);
    EXPECT_EQ(get(file_col(1, inst)).ar_status, AGENTHOST_NO_SUCH_OBJECT);
    EXPECT_EQ(get(file_col(3, file_inst(pic_ifindex(1), "g.gz"))).ar_status,
              AGENTHOST_NO_SUCH_INSTANCE);
}

}  // namespace
}  // namespace gathermib_test

namespace gathermib_test {
namespace {

TEST_F(Gathermib, AWalkOfThePicTableAsksEachPicOnce) {
    constexpr int kPics = 8;
    // Eight PICs, so the walk should return 26 columns × 8 rows = 208 values.
    for (int n = 1; n <= kPics; ++n) add_pic(n);
    int answered = 0;
    Oid at = pic_col(1);
    for (;;) {
        const agenthost_result r = getnext(at);
        // The walk ends where it reaches the file table and its request is held back.
        if (r.ar_status == AGENTHOST_DEFERRED) break;  // the file table, after the last column
        ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
        at.assign(r.ar_name, r.ar_name + r.ar_name_len);
        ++answered;
    }
    EXPECT_EQ(answered, 26 * kPics);
    EXPECT_EQ(agenthost_call_count("rtslib_cp_stats_get_by_index"), kPics)
        << "within the freshness window each PIC is asked once";
    // The walk ran into the file table, which holds its request back.
    agenthost_clock_advance(5000);
}

}  // namespace
}  // namespace gathermib_test
