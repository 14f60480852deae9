// The routing-socket library stand-in: real descriptors, scripted replies and
// answers on the fake clock, asynchronous messages routed to their handlers, and
// every message counted until it is released exactly once.
#include <agenthost_host.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

// A message of `length` bytes with type and op at bytes 5 and 6.
std::vector<uint8_t> message(uint32_t length, uint8_t type, uint8_t op = 1) {
    // Zero-filled, so only the type and op bytes are set. The handler test expects rtsm_len to
    // read back the length given here.
    std::vector<uint8_t> m(length, 0);
    m[5] = type;
    m[6] = op;
    return m;
}

// What a handler saw, copied before the message may be released, so the checks never touch freed
// memory.
struct Received {
    std::string who;
    rtslib_handle *handle;
    uint8_t type;
    uint16_t length;
};
std::vector<Received> received;
bool keep_messages;  // handlers that forget to release
// Messages kept by handlers; the test must release them itself, or TearDown's live count fails.
std::vector<rts_msg *> kept;

// Every message is either kept or released exactly once, which is what the live and bad-release
// counts in TearDown check.
void take(const char *who, rtslib_handle *h, rts_msg *msg) {
    received.push_back(Received{who, h, msg->rtsm_type, msg->rtsm_len});
    if (keep_messages) {
        kept.push_back(msg);
    } else {
        rtslib_msg_free(h, msg);
    }
}
void pic_handler(rtslib_handle *h, void *, rts_msg *msg) { take("pic", h, msg); }
void opaque_handler(rtslib_handle *h, void *, rts_msg *msg) { take("opaque", h, msg); }

// Each sequence-mismatch callback appends its two numbers in the order received.
std::vector<std::pair<int, int>> mismatches;
void on_mismatch(rtslib_handle *, void *, int a, int b) { mismatches.emplace_back(a, b); }

class Rtslib : public ::testing::Test {
protected:
    void SetUp() override {
        agenthost_reset();
        received.clear();
        mismatches.clear();
        keep_messages = false;
        kept.clear();
        live = agenthost_rts_live();
        bad = agenthost_rts_bad_releases();
    }
    // Compares against the baseline from SetUp rather than zero, so counts left over from earlier
    // tests do not fail this one.
    void TearDown() override {
        EXPECT_EQ(agenthost_rts_live(), live) << "every message released";
        EXPECT_EQ(agenthost_rts_bad_releases(), bad) << "and released once";
        agenthost_reset();
    }
    // Immediate delivery returns the number of handlers reached, and a delayed one returns 0 at
    // once. handlers lets a test expect 0 when a filter refuses the message or a host loop has not
    // read it yet.
    void send(const std::vector<uint8_t> &m, uint32_t delay_ms = 0, int handlers = 1) {
        EXPECT_EQ(agenthost_rts_deliver(m.data(), static_cast<uint32_t>(m.size()), delay_ms),
                  delay_ms == 0 ? handlers : 0);
    }
    long live = 0, bad = 0;
};

// The handle's rh_fd is checked with plain fcntl and getsockopt, so the descriptor must be a real
// socket.
TEST_F(Rtslib, HandlesAreRealDescriptorsWithTheUsualCalls) {
    rtslib_handle *h = rtslib_open(7);
    ASSERT_NE(h, nullptr);
    const int flags = fcntl(h->rh_fd, F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_NE(flags & O_NONBLOCK, 0) << "opened non-blocking, as the agent's sockets are";
    ASSERT_EQ(fcntl(h->rh_fd, F_SETFL, flags & ~O_NONBLOCK), 0);
    EXPECT_EQ(fcntl(h->rh_fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(set_rtsock_slave_mode(h), 0);
    ASSERT_EQ(rtslib_set_buffers(h, 131072, 131072), 0);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(getsockopt(h->rh_fd, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
    EXPECT_GE(size, 131072);
    EXPECT_EQ(rtslib_seq_error_register(h, nullptr, on_mismatch), 0);
    // Returns the number of callbacks made: 1, with (4, 9) recorded.
    EXPECT_EQ(agenthost_rts_seq_mismatch(4, 9), 1);
    EXPECT_EQ(mismatches, (std::vector<std::pair<int, int>>{{4, 9}}));
    EXPECT_GE(conv_async_cookie->rh_fd, 0);
    EXPECT_GE(if_track_cookie->rh_fd, 0);

    // One injected failure: the next rtslib_open returns nullptr and sets errno to EMFILE.
    ASSERT_EQ(agenthost_fail("rtslib_open", EMFILE, 1), 0);
    EXPECT_EQ(rtslib_open(7), nullptr);
    EXPECT_EQ(errno, EMFILE);
    ASSERT_EQ(agenthost_fail("rtslib_seq_error_register", EINVAL, 1), 0);
    EXPECT_LT(rtslib_seq_error_register(h, nullptr, on_mismatch), 0);
    // The address of an int passed off as a handle is refused with -1.
    int dummy = -1;
    EXPECT_EQ(set_rtsock_slave_mode(reinterpret_cast<rtslib_handle *>(&dummy)), -1)
        << "a handle the library did not open";
}

TEST_F(Rtslib, StatisticsRepliesComeAsScriptedAndTakeTheirTime) {
    rtslib_handle *h = rtslib_open(7);
    std::vector<uint8_t> reply = message(560, 'B');
    // A marker at byte 100 shows that the reply's contents, not just its length, come through.
    reply[100] = 0x5a;
    // Index 106 answers with the 560-byte reply after 250 ms; index 107 answers with EIO and no
    // message.
    ASSERT_EQ(agenthost_rts_set_stats_reply(106, reply.data(), 560, 0, 250), 0);
    ASSERT_EQ(agenthost_rts_set_stats_reply(107, nullptr, 0, EIO, 0), 0);
    agentd_time t0{}, t1{};
    agentd_system_time_up(&t0);
    rts_msg *r = nullptr;
    ASSERT_EQ(rtslib_cp_stats_get_by_index(h, 106, 4, &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rtsm_len, 560);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(r)[100], 0x5a);
    agentd_system_time_up(&t1);
    // The call itself moves the fake clock: (t1.sec - t0.sec) * 1e6 + usec difference must be
    // exactly 250000, the scripted delay.
    EXPECT_EQ((t1.at_sec - t0.at_sec) * 1000000 + t1.at_usec - t0.at_usec, 250000u);
    rtslib_msg_free(h, r);

    r = nullptr;
    EXPECT_EQ(rtslib_cp_stats_get_by_index(h, 107, 4, &r), EIO);
    EXPECT_EQ(r, nullptr);
    agentd_system_time_up(&t0);
    // An unscripted index times out after 5 s on the fake clock.
    EXPECT_EQ(rtslib_cp_stats_get_by_index(h, 999, 4, &r), ETIMEDOUT) << "nobody answers";
    agentd_system_time_up(&t1);
    EXPECT_EQ(t1.at_sec - t0.at_sec, 5u);
    check_rtsock_rc("cpic stats", ETIMEDOUT, "cp-1/0/0");
    // The check_rtsock_rc call is counted as one report.
    EXPECT_EQ(agenthost_rts_reports(), 1);
}

TEST_F(Rtslib, AsynchronousMessagesGoToTheirHandlersWhoOwnThem) {
    ASSERT_EQ(rtslib_cp_pic_async_register(conv_async_cookie, nullptr, pic_handler), 0);
    const rtslib_opaque_filter filter{0, 1, 0, 0, 4, 16};
    // The filter's values are passed as they stand. The second send matches it; the third differs
    // only in byte 24, and send expects it to reach no handler.
    ASSERT_EQ(rtslib_async_opaque_register(conv_async_cookie, nullptr, opaque_handler, &filter), 0);
    send(message(224, 'C'));
    std::vector<uint8_t> opaque = message(60, 'O');
    opaque[4] = 98;
    opaque[24] = 4;
    send(opaque);
    opaque[24] = 5;  // a subtype the filter does not take
    send(opaque, 0, 0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].who, "pic");
    EXPECT_EQ(received[0].type, 'C');
    EXPECT_EQ(received[0].length, 224);
    // Handlers receive the async cookie they were registered on.
    EXPECT_EQ(received[0].handle, conv_async_cookie);
    EXPECT_EQ(received[1].who, "opaque");
}

// The kept message is released at the end, so TearDown's balance holds.
TEST_F(Rtslib, AMessageAHandlerKeepsStaysCountedUntilReleased) {
    ASSERT_EQ(rtslib_cp_pic_async_register(conv_async_cookie, nullptr, pic_handler), 0);
    keep_messages = true;
    send(message(40, '@'));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(agenthost_rts_live(), live + 1) << "a handler that forgets to release shows";
    agenthost_reset();
    EXPECT_EQ(agenthost_rts_live(), live + 1) << "a reset does not hide it";
    rtslib_msg_free(conv_async_cookie, kept[0]);
}

// Two answers are queued for cp-1/0/0 at 100 ms and 300 ms; cp-3/0/0 is scripted to fail with
// ENXIO.
TEST_F(Rtslib, FileStatisticsAnswersArriveLaterOnTheClockOrNever) {
    ASSERT_EQ(rtslib_cp_pic_async_register(conv_async_cookie, nullptr, pic_handler), 0);
    rtslib_handle *h = rtslib_open(7);
    const std::vector<uint8_t> file = message(224, 'C');
    std::vector<uint8_t> end = message(224, 'C');
    end[104] = 1;
    ASSERT_EQ(agenthost_rts_add_file_answer("cp-1/0/0", file.data(), 224, 100), 0);
    ASSERT_EQ(agenthost_rts_add_file_answer("cp-1/0/0", end.data(), 224, 300), 0);
    ASSERT_EQ(agenthost_rts_set_file_stats_result("cp-3/0/0", ENXIO), 0);

    // Answers are only delivered when the clock advances, never during the request call.
    EXPECT_EQ(rtslib_cp_file_stats_get_by_name(h, "cp-1/0/0", 4), 0);
    EXPECT_TRUE(received.empty()) << "never inside the request";
    EXPECT_EQ(rtslib_cp_file_stats_get_by_name(h, "cp-2/0/0", 4), 0) << "goes out, never answered";
    EXPECT_EQ(rtslib_cp_file_stats_get_by_name(h, "cp-3/0/0", 4), ENXIO);
    // Requests are logged in order, including the failed one at index 2; index 3 is past the end.
    EXPECT_STREQ(agenthost_rts_file_stats_request(0), "cp-1/0/0");
    EXPECT_STREQ(agenthost_rts_file_stats_request(2), "cp-3/0/0");
    EXPECT_EQ(agenthost_rts_file_stats_request(3), nullptr);

    // At 99 ms nothing is due, and one more millisecond delivers the first answer.
    agenthost_clock_advance(99);
    EXPECT_TRUE(received.empty());
    agenthost_clock_advance(1);
    ASSERT_EQ(received.size(), 1u);
    agenthost_clock_advance(10000);
    ASSERT_EQ(received.size(), 2u) << "the end marker; nothing for the PIC that never answers";

    // The answers were for one request: the next one gets none.
    EXPECT_EQ(rtslib_cp_file_stats_get_by_name(h, "cp-1/0/0", 4), 0);
    agenthost_clock_advance(10000);
    EXPECT_EQ(received.size(), 2u);
}

// A host with its own loop sees the asynchronous socket become readable and
// calls back; nothing is delivered before that.
struct Loop {
    // The single descriptor watched, with the callback and token to call when it is readable.
    int fd = -1;
    agenthost_ready_fn ready = nullptr;
    void *token = nullptr;
};

// Overwrites any earlier watch; this loop holds only one.
int loop_watch(void *arg, int fd, agenthost_ready_fn ready, void *token) {
    auto *l = static_cast<Loop *>(arg);
    *l = Loop{fd, ready, token};
    return 0;
}
// Ends the watch only when it is for the descriptor being watched.
void loop_unwatch(void *arg, int fd) {
    auto *l = static_cast<Loop *>(arg);
    if (l->fd == fd) *l = Loop{};
}
// Timer and trap hooks are stubs; arm always returns id 1.
unsigned loop_arm(void *, struct timespec, struct timespec, agenthost_fire_fn, void *) { return 1; }
int loop_disarm(void *, unsigned) { return 0; }
int loop_trap(void *, const agenthost_trap *) { return 0; }

TEST_F(Rtslib, AHostLoopReadsTheAsynchronousSocketItself) {
    ASSERT_EQ(rtslib_cp_pic_async_register(conv_async_cookie, nullptr, pic_handler), 0);
    Loop loop;
    const agenthost_backend b{&loop, loop_trap, loop_arm, loop_disarm, loop_watch, loop_unwatch};
    // Installing the backend makes the host register the async socket's descriptor at once.
    agenthost_set_backend(&b);
    ASSERT_EQ(loop.fd, conv_async_cookie->rh_fd);
    // With a host loop, delivery reaches no handler at send time; the messages wait on the socket.
    send(message(40, 'A'), 0, 0);
    send(message(40, 'A'), 0, 0);
    EXPECT_TRUE(received.empty());
    // One readiness call delivers both waiting messages.
    loop.ready(loop.fd, loop.token);
    EXPECT_EQ(received.size(), 2u);
    // Clearing the backend unwatches the descriptor, which resets loop.fd to -1.
    agenthost_set_backend(nullptr);
    EXPECT_EQ(loop.fd, -1) << "the old backend's watch is ended";
}

}  // namespace
