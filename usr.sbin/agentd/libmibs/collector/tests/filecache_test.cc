// The file cache: one update at a time over the PICs, file-table requests held back while
// it runs and answered in arrival order when the last PIC has answered or 5 s have passed.
#include "gathermib_fixture.h"

namespace gathermib_test {
namespace {

long file_requests() { return agenthost_call_count("rtslib_cp_file_stats_get_by_name"); }

std::string name_of(const agenthost_result &r) {
    return std::string(reinterpret_cast<const char *>(r.ar_octets), r.ar_length);
}

TEST_F(Gathermib, HeldBackRequestsAreAnsweredInArrivalOrderWhenTheLastPicEnds) {
    add_pic(1, 0);
    add_pic(2, 5);
    answer_files(1, {file_msg(pic_ifd(1), "b.dat", 2, 70), file_msg(pic_ifd(1), "a.dat", 4),
                     end_marker(pic_ifd(1))});
    answer_files(2, {file_msg(pic_ifd(2), "z.dat", 8), end_marker(pic_ifd(2))});

    const agenthost_result first = get(file_col(3, file_inst(pic_ifindex(1), "b.dat")));
    ASSERT_EQ(first.ar_status, AGENTHOST_DEFERRED);
    EXPECT_EQ(vrxcoll_file_update_running(), 1);
    // Requests that arrive meanwhile join the queue; no second update starts.
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    EXPECT_EQ(getnext(file_col(2, file_inst(pic_ifindex(1), "b.dat")), 5).ar_status,
              AGENTHOST_DEFERRED);
    EXPECT_EQ(vrxcoll_queued_requests(), 3u);
    EXPECT_EQ(file_requests(), 1);
    // Other tables answer at once.
    EXPECT_EQ(get(pic_col(1, {pic_ifindex(1)})).ar_status, AGENTHOST_VALUE);

    agenthost_clock_advance(100);
    ASSERT_EQ(completed_.size(), 3u);
    EXPECT_EQ(file_requests(), 2);
    EXPECT_STREQ(agenthost_rts_file_stats_request(0), "cp-1/0/1");
    EXPECT_STREQ(agenthost_rts_file_stats_request(1), "cp-1/0/2");

    EXPECT_EQ(completed_[0].ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(completed_[0].ar_uint, 70u) << "vrxCollFileRecords of b.dat";
    EXPECT_EQ(completed_[1].ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(name_of(completed_[1]), "a.dat") << "the first file in index order";
    EXPECT_EQ(completed_[1].ar_name[completed_[1].ar_name_len - 6], 5u) << "length-prefixed";
    // The request of routing instance 5 sees only PIC 2's file.
    EXPECT_EQ(name_of(completed_[2]), "z.dat");
    EXPECT_EQ(agenthost_timer_count(), 0) << "the end of the last PIC disarms the timer";
    EXPECT_EQ(vrxcoll_file_update_running(), 0);
    EXPECT_EQ(vrxcoll_queued_requests(), 0u);

    ASSERT_NE(vrxcpicfile_lookup(pic_ifindex(1), "a.dat"), nullptr);
    EXPECT_EQ(vrxcpicfile_state(vrxcpicfile_lookup(pic_ifindex(1), "a.dat")), 4);
    EXPECT_EQ(vrxcpicfile_count(), 3u) << "an end marker creates no record";
    EXPECT_TRUE(traced("vrxcoll_file_update_finished: cpic file stats updated, 3 requests queued"));

    // Within the freshness window the tree answers at once, without asking the PICs.
    const agenthost_result again = get(file_col(16, file_inst(pic_ifindex(2), "z.dat")), 5);
    EXPECT_EQ(again.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(again.ar_int, 5);
    EXPECT_EQ(file_requests(), 2);
}

TEST_F(Gathermib, APicThatNeverAnswersCostsAtMostFiveSeconds) {
    add_pic(1);
    add_pic(2);
    answer_files(1, {file_msg(pic_ifd(1), "kept.dat"), end_marker(pic_ifd(1))});
    // PIC 2 is asked and never answers.
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    agenthost_clock_advance(4900);
    EXPECT_TRUE(completed_.empty());
    EXPECT_EQ(file_requests(), 2);
    agenthost_clock_advance(100);
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(name_of(completed_[0]), "kept.dat") << "the files received so far";
    EXPECT_TRUE(traced("vrxcoll_file_timer_handler: timed out waiting for file stats"));

    // A late answer is traced and ignored.
    deliver(file_msg(pic_ifd(2), "late.dat"));
    EXPECT_TRUE(traced("vrxcoll_proc_file_stats: update not in progess (FALSE), ifd index: 102, "
                       "expected: 0"));
    EXPECT_EQ(vrxcpicfile_lookup(pic_ifindex(2), "late.dat"), nullptr);
}

TEST_F(Gathermib, AHeldBackRequestTheAgentGaveUpOnIsReleasedAtTheTimeOut) {
    add_pic(1);
    const agenthost_result r = get(file_col(3, file_inst(pic_ifindex(1), "x")));
    ASSERT_EQ(r.ar_status, AGENTHOST_DEFERRED);
    ASSERT_EQ(agenthost_drop_deferred(r.ar_key), 0);
    agenthost_clock_advance(5000);
    EXPECT_TRUE(completed_.empty()) << "a dropped request gets no answer";
    EXPECT_EQ(agenthost_deferred_count(), 0);
    EXPECT_EQ(agenthost_pool_live(VRXCOLL_POOL), 1) << "only the PIC record is left";
}

TEST_F(Gathermib, WithoutAPicToAskTheTableIsAnsweredAtOnceFromNothing) {
    // An earlier update left a record; the next one drops it even when nobody can be asked.
    add_pic(1);
    answer_files(1, {file_msg(pic_ifd(1), "old.dat"), end_marker(pic_ifd(1))});
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    agenthost_clock_advance(100);
    ASSERT_EQ(vrxcpicfile_count(), 1u);

    agenthost_clock_advance(6000);
    // Every column of the walk asks again: nothing was cached.
    ASSERT_EQ(agenthost_fail("rtslib_cp_file_stats_get_by_name", EIO, -1), 0);
    const agenthost_result r = getnext(file_col(2));
    EXPECT_EQ(r.ar_status, AGENTHOST_NO_NEXT);
    EXPECT_EQ(vrxcpicfile_count(), 0u);
    EXPECT_TRUE(traced("vrxcoll_req_file_stats: error from rtslib_cp_file_stats_get_by_name for "
                       "(cp-1/0/1): 5 ("));

    // A PIC without an interface entry is skipped.
    ASSERT_EQ(agenthost_if_remove(pic_ifindex(1)), 0);
    EXPECT_EQ(get(file_col(3, file_inst(pic_ifindex(1), "old.dat"))).ar_status,
              AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_TRUE(traced("vrxcoll_req_file_stats: couldn't find snmpindex: 501"));
    EXPECT_EQ(agenthost_timer_count(), 0);
}

TEST_F(Gathermib, FileMessagesOutsideTheUpdateOrFromAnotherPicAreDropped) {
    add_pic(1);
    add_pic(2);
    deliver(file_msg(999, "x"));
    EXPECT_TRUE(traced("vrxcoll_proc_file_stats: unknown ifd index: 999"));
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    deliver(file_msg(pic_ifd(2) | 0x30000, "x"));
    EXPECT_TRUE(traced("update not in progess (TRUE), ifd index: 196710, expected: 501"));
    EXPECT_EQ(vrxcpicfile_count(), 0u);
    // The device word's low 16 bits select the PIC.
    deliver(file_msg(pic_ifd(1) | 0x10000, "hi.dat"));
    EXPECT_EQ(vrxcpicfile_count(), 1u);
    agenthost_clock_advance(5000);
}

TEST_F(Gathermib, FileStatesNamesAndKeys) {
    add_pic(1);
    const std::string longest(115, 'n');
    Bytes unterminated = file_msg(pic_ifd(1), std::string(116, 'u'));
    const struct {
        const char *name;
        uint32_t raw;
        int32_t state;
    } states[] = {{"s0", 0, 1}, {"s1", 1, 2}, {"s2", 2, 3},  {"s3", 3, 1},
                  {"s4", 4, 4}, {"s8", 8, 5}, {"s16", 16, 1}};
    std::vector<Bytes> answers;
    for (const auto &s : states) answers.push_back(file_msg(pic_ifd(1), s.name, s.raw));
    answers.push_back(file_msg(pic_ifd(1), longest));
    answers.push_back(unterminated);
    answers.push_back(file_msg(pic_ifd(1), ""));
    answers.push_back(end_marker(pic_ifd(1)));
    answer_files(1, answers);
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    agenthost_clock_advance(100);
    ASSERT_EQ(completed_.size(), 1u);

    for (const auto &s : states) {
        SCOPED_TRACE(s.name);
        const vrxcpicfile *f = vrxcpicfile_lookup(pic_ifindex(1), s.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(vrxcpicfile_state(f), s.state);
    }
    // The longest name makes the tree's longest key; the unterminated one is dropped.
    const vrxcpicfile *f = vrxcpicfile_lookup(pic_ifindex(1), longest.c_str());
    ASSERT_NE(f, nullptr);
    uint32_t len = 0;
    EXPECT_EQ(std::string(vrxcpicfile_get_fname(f, &len), 115), longest);
    EXPECT_EQ(len, 115u);
    EXPECT_TRUE(traced("file name not terminated"));
    EXPECT_EQ(vrxcpicfile_count(), 9u);

    // The empty name sorts first among the PIC's files and reads as the empty string.
    const agenthost_result first = completed_[0];
    EXPECT_EQ(first.ar_length, 0u);
    const Oid expect_name = file_col(2, {pic_ifindex(1), 0});
    EXPECT_EQ(Oid(first.ar_name, first.ar_name + first.ar_name_len), expect_name);
    const vrxcpicfile *empty = vrxcpicfile_lookup(pic_ifindex(1), "");
    ASSERT_NE(empty, nullptr);
    vrxcpicfile_get_fname(empty, &len);
    EXPECT_EQ(len, 0u);
}

TEST_F(Gathermib, FileKeysSortByIfIndexAcrossByteBoundaries) {
    // ifIndex 0x100 and 0xff differ in their most significant differing byte: a key in
    // native order on a little-endian machine would put 0x100 first.
    for (const uint32_t ifindex : {0x100u, 0xffu}) {
        agenthost_ifd ifd{};
        const std::string name = "cp-" + std::to_string(ifindex);
        ifd.hi_ifindex = ifindex;
        ifd.hi_name = name.c_str();
        ifd.hi_port_type = VRXCOLL_PORT_TYPE;
        ifd.hi_ifd_index = ifindex + 1;
        ASSERT_EQ(agenthost_if_set(&ifd), 0);
        if_handle intf{};
        ASSERT_EQ(get_if_handle_by_snmpid(ifindex, &intf), 0);
        vrxcpic_update(&intf);
        const Bytes msgs[] = {file_msg(ifindex + 1, "f"), end_marker(ifindex + 1)};
        for (const Bytes &m : msgs) {
            ASSERT_EQ(agenthost_rts_add_file_answer(name.c_str(), m.data(), 224, 1), 0);
        }
    }
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    agenthost_clock_advance(10);
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(completed_[0].ar_name[12], 0xffu);
    const agenthost_result second = getnext(file_col(2, {0xff, 1, 'f'}));
    ASSERT_EQ(second.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(second.ar_name[12], 0x100u);
    EXPECT_EQ(getnext(file_col(2, {0x100, 1, 'f'})).ar_status, AGENTHOST_VALUE)
        << "past the last row of a column the walk moves to the next column";
    EXPECT_EQ(getnext(file_col(16, {0x100, 1, 'f'})).ar_status, AGENTHOST_NO_NEXT);
}

}  // namespace
}  // namespace gathermib_test

namespace gathermib_test {
namespace {

TEST_F(Gathermib, ShutdownDuringAnUpdateAnswersWhatIsHeldBack) {
    add_pic(1);
    answer_files(1, {file_msg(pic_ifd(1), "part.gz")});  // no end marker yet
    EXPECT_EQ(getnext(file_col(2)).ar_status, AGENTHOST_DEFERRED);
    agenthost_clock_advance(50);
    vrxcoll_shutdown();
    ASSERT_EQ(completed_.size(), 1u);
    EXPECT_EQ(completed_[0].ar_status, AGENTHOST_VALUE) << "answered from the files received";
    EXPECT_EQ(agenthost_timer_count(), 0);
    EXPECT_EQ(vrxcoll_file_update_running(), 0);
}

}  // namespace
}  // namespace gathermib_test
