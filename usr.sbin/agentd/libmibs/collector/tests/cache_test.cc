// PIC records: interface events, statistics refreshed within the freshness window, the
// global totals, the routing-socket setup and the dispatch of asynchronous messages.
#include "gathermib_fixture.h"

namespace gathermib_test {
namespace {

// Counts the statistics fetches the agent host has seen, so a test can tell a cached read from a
// new request.
long stats_requests() { return agenthost_call_count("rtslib_cp_stats_get_by_index"); }

// PICs added out of order are found in ifIndex order. A repeated add keeps the same record, and
// delete and clear remove records.
TEST_F(Gathermib, PicRecordsFollowInterfaceEvents) {
    add_pic(2);
    add_pic(1);
    ASSERT_EQ(vrxcpic_count(), 2u);
    vrxcpic *pic = vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(vrxcpic_change_type(pic), 1);
    EXPECT_EQ(vrxcpic_next(0, 0, AGENTD_RTID_ANY), pic) << "key order is ifIndex order";

    // A second add keeps the record with its state and statistics.
    vrxcpic_getstats(pic);
    add_pic(1);
    EXPECT_EQ(vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY), pic);
    // The value fetched before the second add is still there after it.
    EXPECT_EQ(get_at<uint64_t>(vrxcpic_stats(pic), VRXCPIC_ST_CREATED_FILES), 10u);

    delete_pic(1);
    EXPECT_EQ(vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY), nullptr);
    EXPECT_EQ(vrxcpic_count(), 1u);
    vrxcpic_clear();
    EXPECT_EQ(vrxcpic_count(), 0u);
}

TEST_F(Gathermib, OtherInterfacesAndFailedFetchesAddNothing) {
    // A port type of 63 is not accepted, so the update is logged at info level and no record is
    // added.
    add_pic(7, 0, 63);
    EXPECT_EQ(vrxcpic_count(), 0u);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].priority, LOG_INFO);
    EXPECT_EQ(logged()[0].text, "AGENTD_DLL_UPDATE_MISMATCH: vrxcpic_update: Invalid Update "
                                "Type:IFD ifm_link:1 ifm_type:2 port_type:63");

    const struct {
        const char *getter;
        const char *trace;
    } cases[] = {
        {"get_ifd_flag_port_type", "vrxcpic_update: Failed to fetch port_type flag."},
        {"get_snmp_index", "vrxcpic_update: Failed to fetch snmp idx."},
    };
    // Each getter fails once with code 9. The update is then dropped, and both the failure and its
    // code are traced.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.getter);
        ASSERT_EQ(agenthost_fail(c.getter, 9, 1), 0);
        add_pic(3);
        EXPECT_EQ(vrxcpic_count(), 0u);
        EXPECT_TRUE(traced(c.trace)) << traces();
        EXPECT_TRUE(traced("code:9"));
    }
}

// Lookups and next walks for a given routing instance skip PICs of other instances, while
// AGENTD_RTID_ANY matches them all.
TEST_F(Gathermib, RoutingInstancesFilterLookups) {
    add_pic(1, 0);
    add_pic(2, 7);
    add_pic(3, 0);
    EXPECT_EQ(vrxcpic_lookup(pic_ifindex(2), 0), nullptr);
    EXPECT_NE(vrxcpic_lookup(pic_ifindex(2), 7), nullptr);
    EXPECT_NE(vrxcpic_lookup(pic_ifindex(2), AGENTD_RTID_ANY), nullptr);
    vrxcpic *next = vrxcpic_next(pic_ifindex(1), 0, 0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(vrxcpic_ifindex(next), pic_ifindex(3)) << "the PIC of instance 7 is skipped";
    // An inclusive next returns the starting PIC itself, and a next past the last PIC returns
    // nullptr.
    EXPECT_EQ(vrxcpic_ifindex(vrxcpic_next(pic_ifindex(1), 1, 0)), pic_ifindex(1));
    EXPECT_EQ(vrxcpic_next(pic_ifindex(3), 0, AGENTD_RTID_ANY), nullptr);
}

// Reads within the freshness window reuse the cached block. After 4000 clock units there is still
// one fetch, and after 6000 a second one is made.
TEST_F(Gathermib, StatisticsAreFetchedOncePerFreshnessWindow) {
    add_pic(1);
    vrxcpic *pic = vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY);
    vrxcpic_getstats(pic);
    vrxcpic_getstats(pic);
    agenthost_clock_advance(4000);
    vrxcpic_getstats(pic);
    EXPECT_EQ(stats_requests(), 1);
    agenthost_clock_advance(2000);
    vrxcpic_getstats(pic);
    EXPECT_EQ(stats_requests(), 2);
    EXPECT_TRUE(traced("vrxcpic_getstats: Getting global PIC stats for 101"));
    EXPECT_TRUE(traced("vrxcpic_getstats: ifd_index:0, state_id 0 seq_num 0 used_memory 0"));
}

// A failed fetch (EIO, traced as error 5) and a 300-byte reply, shorter than the full 560, both
// leave the previous block in place. A good reply then replaces it. That makes four fetches in
// all, since a stale block is asked for again on every read.
TEST_F(Gathermib, AFailedOrShortReplyKeepsTheLastBlock) {
    add_pic(1);
    vrxcpic *pic = vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY);
    vrxcpic_getstats(pic);

    agenthost_clock_advance(6000);
    ASSERT_EQ(agenthost_rts_set_stats_reply(pic_ifd(1), nullptr, 0, EIO, 0), 0);
    vrxcpic_getstats(pic);
    EXPECT_EQ(agenthost_rts_reports(), 1) << "check_rtsock_rc reports the failure";
    EXPECT_TRUE(traced("vrxcpic_getstats: error 5"));
    EXPECT_EQ(get_at<uint64_t>(vrxcpic_stats(pic), VRXCPIC_ST_CREATED_FILES), 10u);

    // A reply that cannot hold the block is released and changes nothing.
    const Bytes short_reply(300);
    ASSERT_EQ(agenthost_rts_set_stats_reply(pic_ifd(1), short_reply.data(), 300, 0, 0), 0);
    vrxcpic_getstats(pic);
    EXPECT_EQ(get_at<uint64_t>(vrxcpic_stats(pic), VRXCPIC_ST_CREATED_FILES), 10u);

    // The stale copy is asked again on the next read.
    const Bytes reply = stats_reply(99, 0);
    ASSERT_EQ(agenthost_rts_set_stats_reply(pic_ifd(1), reply.data(), 560, 0, 0), 0);
    vrxcpic_getstats(pic);
    EXPECT_EQ(get_at<uint64_t>(vrxcpic_stats(pic), VRXCPIC_ST_CREATED_FILES), 99u);
    EXPECT_EQ(stats_requests(), 4);
}

TEST_F(Gathermib, GlobalTotalsAskEveryStalePicOnce) {
    add_pic(1, 0);
    add_pic(2, 9);  // totals cover every routing instance
    add_pic(3, 0);
    uint8_t out[VRXCPIC_STATS_SIZE];
    // The 0xee fill shows that the totals overwrite the whole output, zeroing fields that are not
    // summed.
    std::memset(out, 0xee, sizeof out);
    ASSERT_EQ(vrxcpic_get_globalstats(out), 0);
    EXPECT_EQ(get_at<uint64_t>(out, VRXCPIC_ST_CREATED_FILES), 60u);
    EXPECT_EQ(get_at<uint64_t>(out, VRXCPIC_ST_DESTROYED_FILES), 6u);
    EXPECT_EQ(get_at<uint64_t>(out, VRXCPIC_ST_USED_MEMORY), 0u) << "the rest is zeroed";
    // There is one fetch per PIC, including the one in instance 9, and the second call within the
    // window fetches nothing.
    EXPECT_EQ(stats_requests(), 3);
    ASSERT_EQ(vrxcpic_get_globalstats(out), 0);
    EXPECT_EQ(stats_requests(), 3);
}

using GathermibDeath = Gathermib;

// For a PIC the cache knows, a failed interface-handle lookup or device lookup ends the process
// through an insist. An update given a logical interface handle does too.
TEST_F(GathermibDeath, AKnownPicTheCacheCannotServeEndsTheProcess) {
    logging_set_mode(LOGGING_MODE_STDERR);  // the fatal line on standard error
    add_pic(1);
    vrxcpic *pic = vrxcpic_lookup(pic_ifindex(1), AGENTD_RTID_ANY);
    EXPECT_DEATH(
        {
            agenthost_fail("get_if_handle_by_snmpid", 3, 1);
            vrxcpic_getstats(pic);
        },
        "collector/vrxcoll:pic_handle:[0-9]+: insist '0' failed");
    EXPECT_DEATH(
        {
            agenthost_fail("get_ifdm", 3, 1);
            vrxcpic_getstats(pic);
        },
        "collector/vrxcoll:vrxcpic_getstats:[0-9]+: insist '0' failed");
    if_handle logical{IFL, nullptr};
    EXPECT_DEATH(vrxcpic_update(&logical),
                 "collector/vrxcoll:[0-9]+: insist 'IF_HANDLE_TYPE\\(intf\\) == IFD' failed");
}

// At start, failing to open the routing socket or to register its sequence-error handler ends the
// process.
TEST_F(GathermibDeath, StartFailuresOfTheRoutingSocketEndTheProcess) {
    logging_set_mode(LOGGING_MODE_STDERR);  // the fatal line on standard error
    EXPECT_DEATH(
        {
            agenthost_fail("rtslib_open", ENOMEM, 1);
            vrxcoll_init();
        },
        "usr.sbin/agentd/libmibs/collector/vrxcoll:[0-9]+: insist 'coll_track_cookie != NULL' "
        "failed: ");
    EXPECT_DEATH(
        {
            agenthost_fail("rtslib_seq_error_register", EBADF, 1);
            vrxcoll_init();
        },
        "SNMP_RTSLIB_FAILURE: vrxcoll_init: rtslib_seq_error_register: ");
}

// Shuts down first so that init runs again. A refused opaque registration is traced, and init
// still returns 0.
TEST_F(Gathermib, AFailedOpaqueRegistrationIsOnlyTraced) {
    vrxcoll_shutdown();
    ASSERT_EQ(agenthost_fail("rtslib_async_opaque_register", EBUSY, 1), 0);
    EXPECT_EQ(vrxcoll_init(), 0);
    EXPECT_TRUE(traced("Failed to register async opaque handler for traps (" +
                       std::string(std::strerror(EBUSY)) + ")"));
}

// Unknown message types and ops are traced and dropped, and a file message shorter than its block
// is rejected with its length. None of these raises a trap. A sequence mismatch is logged at info
// level as a resync.
TEST_F(Gathermib, AsynchronousMessagesAreDispatchedAndEachReleasedOnce) {
    deliver(pic_msg('B', 64));
    deliver(pic_msg('C', 64, 0));
    deliver(pic_msg('C', 64, 4));
    deliver(pic_msg('>', 400, 3));
    deliver(pic_msg('C', 100));  // too short for a file message
    EXPECT_TRUE(traced("vrxcoll_async_handler: rtsm_op: 1, rtsm_type: 66"));
    EXPECT_TRUE(traced("vrxcoll_async_handler: unknown rtsm_type: 66"));
    EXPECT_TRUE(traced("vrxcoll_async_handler: unknown op: 0"));
    EXPECT_TRUE(traced("vrxcoll_async_handler: unknown op: 4"));
    EXPECT_TRUE(traced("vrxcoll_proc_file_stats: short message: 100 bytes"));
    EXPECT_EQ(agenthost_trap_count(), 0);

    ASSERT_EQ(agenthost_rts_seq_mismatch(4, 9), 1);
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().back().priority, LOG_INFO);
    EXPECT_EQ(
        logged().back().text,
        "AGENTD_RTSLIB_SEQ_MISMATCH: coll_sync_mismatch: sequence mismatch (4, 9), resyncing");
}

}  // namespace
}  // namespace gathermib_test
