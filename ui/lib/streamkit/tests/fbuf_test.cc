// The buffered reader over files, pipes, socket pairs and child processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <string>
#include <vector>

#include "quillkit.h"
#include "streamkit.h"
#include "test_util.h"

using streamkit_test::chunked_input;
using streamkit_test::TempDir;

namespace {

std::vector<std::string> all_lines(fbuf *fb) {
    std::vector<std::string> lines;
    while (char *l = fbuf_gets(fb)) lines.emplace_back(l);
    return lines;
}

// The input arrives in two reads, "a\r" then "\nb". The CR LF pair is cut across the reads, yet
// "a" comes back without either byte. "b" has no line end and is still returned at end of input,
// which sets FBUF_EOF. FBUF_COUNT_LINES counts both lines, and fb_left 0 shows that nothing is
// left unread.
TEST(FbufLines, CrLfAndTheLastUnterminatedLine) {
    fbuf *fb = fbuf_fdopen(chunked_input({"a\r", "\nb"}), FBUF_OWN_FD | FBUF_COUNT_LINES);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(all_lines(fb), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fb->fb_flags & FBUF_EOF);
    EXPECT_EQ(fb->fb_line_count, 2);
    EXPECT_EQ(fb->fb_left, 0);
    fbuf_close(fb);
}

// The 100000-byte middle line is far longer than one read, so the reader has to keep reading into
// a larger buffer before it finds the line end. EXPECT_TRUE is used instead of EXPECT_EQ so that a
// failure prints only the size, not 100000 characters.
TEST(FbufLines, LongLinesGrowTheBufferAcrossManyReads) {
    const std::string big(100000, 'x');
    TempDir dir;
    const std::string path = dir.write("big", "first\n" + big + "\nlast");
    fbuf *fb = fbuf_open(path.c_str());
    ASSERT_NE(fb, nullptr);
    const std::vector<std::string> lines = all_lines(fb);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_TRUE(lines[1] == big) << lines[1].size();
    EXPECT_EQ(lines[2], "last");
    fbuf_close(fb);
}

// Without end of input and with errno EMSGSIZE, logged once: the daemon can tell
// an oversized line from a clean close and from no data yet.
TEST(FbufLines, ALineLongerThanTheMaximumIsRefusedWithoutEndOfInput) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string line(20000, 'y');
    ASSERT_EQ(write(p[1], line.data(), line.size()), 20000);
    fbuf *fb = fbuf_fdopen(p[0], FBUF_OWN_FD);
    // The maximum is set below the 20000-byte line, so the line end can never fit in the buffer.
    fb->fb_max = 16383;
    const int mode = logging_set_mode(LOGGING_MODE_STDERR);
    testing::internal::CaptureStderr();
    // Each of three calls must refuse with EMSGSIZE. The log check below still expects one line
    // for all three calls together.
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(fbuf_gets(fb), nullptr);
        EXPECT_EQ(errno, EMSGSIZE) << "call " << call;
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    logging_set_mode(mode);
    EXPECT_FALSE(fb->fb_flags & FBUF_EOF);
    // The refusal must not grow the buffer past the maximum.
    EXPECT_LE(fb->fb_size, 16383u);
    EXPECT_NE(logged.find("longer than the buffer's maximum of 16383 bytes"), std::string::npos)
        << logged;
    // The first newline being the last character means the captured text is exactly one log line.
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one report per reader: " << logged;
    // The write end is closed only after the checks, so the reader never saw end of input while
    // being refused.
    close(p[1]);
    fbuf_close(fb);
}

// "one\r\n" is 5 bytes, so ungets of 5 pushes back the line with its CR LF and sets FBUF_UNGOT.
// After "two" is read, asking to push back 100 bytes is refused with -1.
TEST(FbufLines, UngetsRestoresTheLineJustRead) {
    fbuf *fb = fbuf_fdopen(chunked_input({"one\r\ntwo\n"}), FBUF_OWN_FD);
    char *line = fbuf_gets(fb);
    ASSERT_STREQ(line, "one");
    EXPECT_EQ(fbuf_ungets(fb, 5), 5);
    EXPECT_TRUE(fb->fb_flags & FBUF_UNGOT);
    EXPECT_STREQ(fbuf_gets(fb), "one");
    EXPECT_STREQ(fbuf_gets(fb), "two");
    EXPECT_EQ(fbuf_ungets(fb, 100), -1);
    fbuf_close(fb);
}

TEST(FbufLines, RecordFunctionSeesCompleteLinesAcrossReads) {
    // The vector is static because a lambda without captures is needed to pass as a plain function
    // pointer.
    static std::vector<std::string> seen;
    seen.clear();
    // The lines are cut across reads ("al" + "pha\nbe" ...). The record function must see only
    // whole lines, once each. "gamma" has no line end, so it stays in fb_pending and is never
    // recorded.
    fbuf *fb = fbuf_fdopen(chunked_input({"al", "pha\nbe", "ta\ngam", "ma"}), FBUF_OWN_FD);
    fbuf_record_data(fb, [](fbuf *, const char *line, int len) { seen.emplace_back(line, len); });
    all_lines(fb);
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_STREQ(fb->fb_pending, "gamma");
    fbuf_close(fb);
}

TEST(FbufLines, TaggedTracePrintsEveryLineRead) {
    char *text = nullptr;
    size_t size = 0;
    // open_memstream collects the trace in memory. text and size are valid only after the stream
    // is flushed or closed, hence the fclose before the check.
    FILE *out = open_memstream(&text, &size);
    fbuf *fb = fbuf_fdopen(chunked_input({"x\ny", "z\n"}), FBUF_OWN_FD);
    ASSERT_EQ(fbuf_trace_tagged(fb, out, "peer"), 0);
    all_lines(fb);
    fbuf_close(fb);
    fclose(out);
    // Lines from two reads ("x\ny" then "z\n") are each traced once, with the tag as prefix.
    EXPECT_STREQ(text, "peer: x\npeer: y\npeer: z\n");
    free(text);
}

TEST(FbufWait, RetriesOnANonBlockingDescriptorEndInEagain) {
    int p[2];
    // Because the descriptor is already non-blocking, fbuf_fdopen must notice it and set
    // FBUF_NONBLOCK.
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    fbuf *fb = fbuf_fdopen(p[0], FBUF_OWN_FD);
    EXPECT_TRUE(fb->fb_flags & FBUF_NONBLOCK);
    // With nothing written, the call gives up with EAGAIN rather than blocking or reporting end of
    // input. The same reader then returns the line once data arrives.
    EXPECT_EQ(fbuf_gets_ex(fb, 3), nullptr);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(fb->fb_flags & FBUF_EOF);
    ASSERT_EQ(write(p[1], "late\n", 5), 5);
    EXPECT_STREQ(fbuf_gets_ex(fb, 3), "late");
    close(p[1]);
    fbuf_close(fb);
}

// The hooks are lambdas without captures, converted to function pointers, so they share their
// state with the tests through these globals.
int g_reason;
int g_cap;
int g_interleaves;
int g_interleave_fd;

// Measures the wall time of one fbuf_gets on steady_clock, which a change of the system clock does
// not disturb.
double timed_gets(fbuf *fb, char **line) {
    const auto t0 = std::chrono::steady_clock::now();
    *line = fbuf_gets(fb);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The write end stays open and nothing is written, so every read must time out. Timeout 1 with cap
// 3 takes 1 s. Timeout 0 with cap 1 still takes 1 s, from the cap. Timeout 3 with cap 1 takes 1 s.
// Each case must also report reason 3 through the hook.
TEST(FbufWait, TimeoutAndPollCapChooseTheShorterWait) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fbuf *fb = fbuf_fdopen(p[0], FBUF_OWN_FD);
    set_fbuf_update_netconf_term_reason([](int r) { g_reason = r; });
    set_fbuf_interleave_poll_timeout_func([] { return g_cap; });
    char *line = nullptr;
    struct Case {
        int timeout, cap;
        double expect;
    } cases[] = {{1, 3, 1.0}, {0, 1, 1.0}, {3, 1, 1.0}};
    for (const Case &c : cases) {
        fb->fb_timeout = c.timeout;
        g_cap = c.cap;
        g_reason = 0;
        const double took = timed_gets(fb, &line);
        EXPECT_EQ(line, nullptr);
        EXPECT_GE(took, c.expect - 0.05) << c.timeout << "/" << c.cap;
        EXPECT_LT(took, c.expect + 0.9) << c.timeout << "/" << c.cap;
        EXPECT_EQ(g_reason, 3);
        EXPECT_FALSE(fb->fb_flags & FBUF_EOF);
    }
    // The hooks are reset so that later tests read with the default behaviour.
    set_fbuf_interleave_poll_timeout_func(nullptr);
    set_fbuf_update_netconf_term_reason(nullptr);
    close(p[1]);
    fbuf_close(fb);
}

// With a 1-second timeout, the interleave hook runs once per expiry. Its second run writes "ok\n",
// so the pending fbuf_gets returns "ok" and the count stops at 2. The process aborts if the write
// fails.
TEST(FbufWait, InterleaveRunsOncePerTimeoutUntilDataArrives) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fbuf *fb = fbuf_fdopen(p[0], FBUF_OWN_FD);
    fb->fb_timeout = 1;
    g_interleaves = 0;
    g_interleave_fd = p[1];
    set_fbuf_process_interleave_func([] {
        if (++g_interleaves == 2 && write(g_interleave_fd, "ok\n", 3) != 3) abort();
    });
    EXPECT_STREQ(fbuf_gets(fb), "ok");
    EXPECT_EQ(g_interleaves, 2);
    set_fbuf_process_interleave_func(nullptr);
    close(p[1]);
    fbuf_close(fb);
}

TEST(FbufChild, LastUnterminatedLineOfAChildIsReturned) {
    // printf leaves "two" without a line end. The last line must still come back, and fbuf_pclose
    // yields the wait status.
    fbuf *fb = fbuf_popen("/bin/sh", "sh", "-c", "printf 'one\\ntwo'", nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(all_lines(fb), (std::vector<std::string>{"one", "two"}));
    int status = -1;
    fbuf_pclose(fb, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FbufChild, AProgramThatCannotRunExitsWith127) {
    // fbuf_popen still returns a reader when the exec fails. The reader gets no line, and the
    // child exits with 127.
    fbuf *fb = fbuf_popen("/nonexistent/program", "program", nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fbuf_gets(fb), nullptr);
    int status = 0;
    fbuf_pclose(fb, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

// The child starts clean whatever the daemon holds: no descriptor of the daemon
// beyond the pipe ends, and no signal blocked or ignored.
TEST(FbufChild, ChildGetsNoDescriptorOrSignalStateOfTheDaemon) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);  // no close-on-exec, as a daemon's descriptors may be
    // Number 200 is a descriptor well above those a child is normally given. The shell below
    // checks it together with 3, 4 and 5.
    ASSERT_EQ(dup2(held[1], 200), 200);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    // SIGUSR1 is blocked and SIGUSR2 ignored in the test process before the popen. Both are
    // restored right after the call, so the rest of the run keeps its original signal state.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &saved), 0);
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ign, &old);
    // The shell prints "fdN" for each of these descriptors that is open in it. It then execs grep,
    // so the SigBlk and SigIgn lines come from the child's own status.
    fbuf *fb = fbuf_popen("/bin/sh", "sh", "-c",
                          "for fd in 3 4 5 200; do [ -e /proc/self/fd/$fd ] && echo fd$fd; done; "
                          "exec grep -E '^Sig(Blk|Ign)' /proc/self/status",
                          nullptr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    sigaction(SIGUSR2, &old, nullptr);
    close(200);
    close(held[1]);
    close(held[0]);
    ASSERT_NE(fb, nullptr);
    const std::vector<std::string> lines = all_lines(fb);
    int status = -1;
    fbuf_pclose(fb, &status);
    EXPECT_EQ(status, 0);
#ifdef CORVO_CROSS_TARGET
    // Under qemu-user the host state at exec is the emulator's: only descriptors count.
    ASSERT_EQ(lines.size(), 2u);
#else
    // All-zero masks mean that nothing is blocked or ignored in the child.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
#endif
    // rfind("fd", 0) tests for the prefix: no "fdN" line may appear.
    for (const std::string &l : lines) EXPECT_EQ(l.rfind("fd", 0), std::string::npos) << l;
}

TEST(FbufChild, StandardErrorReachesTheSideChannelHandler) {
    std::string &g_stderr = streamkit_test::side_channel_text();
    g_stderr.clear();
    const fbuf_side_handler_t handler = streamkit_test::collect_side_channel;
    // Without a handler, fbuf_popen2 refuses and returns null.
    EXPECT_EQ(fbuf_popen2(nullptr, "/bin/sh", "sh", "-c", "true", nullptr), nullptr);
    // More than a pipe holds goes to standard error after the last output line.
    fbuf *fb =
        fbuf_popen2(handler, "/bin/sh", "sh", "-c",
                    "echo out; echo warn >&2; head -c 200000 /dev/zero | tr '\\0' e >&2", nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_STREQ(fbuf_gets(fb), "out");
    int status = -1;
    fbuf_pclose(fb, &status);
    EXPECT_EQ(status, 0);
    // The handler must receive all of standard error, "warn\n" plus the 200000 bytes, and the
    // child must exit 0. This shows that the side channel is drained to the end.
    EXPECT_EQ(g_stderr.substr(0, 5), "warn\n");
    EXPECT_EQ(g_stderr.size(), 5u + 200000u);
}

TEST(FbufChild, PipelineRunsInOneGroupAndCloseWaitsForAll) {
    TempDir dir;
    const std::string src = dir.write("plain", "line of text\nsecond line\n");
    fbuf *fb =
        fbuf_pipe_popen(nullptr, "/bin/cat", "cat", src.c_str(), nullptr, "/usr/bin/gzip", "gzip",
                        "-c", nullptr, "/usr/bin/gunzip", "gunzip", "-c", nullptr, nullptr);
    ASSERT_NE(fb, nullptr);
    // A negative fb_pid goes with the stages sharing one process group.
    EXPECT_LT(fb->fb_pid, 0);
    EXPECT_EQ(all_lines(fb), (std::vector<std::string>{"line of text", "second line"}));
    int status = -1;
    fbuf_pclose(fb, &status);
    EXPECT_EQ(status, 0);
    // waitpid returning -1 with ECHILD means that fbuf_pclose reaped every stage.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind
    EXPECT_EQ(errno, ECHILD);
}

// Traced cases: an empty-element abort, with or without attributes, after close tags or after
// text, gives 1. "<abort>" without "/", an abort after an open "<rpc>", no tags, and the partial
// "<ab" give 0.
TEST(FbufLookAhead, AbortRequests) {
    struct Case {
        const char *input;
        int expect;
    } cases[] = {
        {"<abort/>", 1},
        {"<abort attr=\"x\"/>", 1},
        {"</rpc></reply>\n<abort/>", 1},
        {"text only <abort/>", 1},
        {"<abort>", 0},
        {"<rpc><abort/>", 0},
        {"no tags at all", 0},
        {"<ab", 0},
    };
    for (const Case &c : cases) {
        fbuf *fb = fbuf_fdopen(chunked_input({c.input}), FBUF_OWN_FD);
        EXPECT_EQ(fbuf_is_aborting(fb), c.expect) << c.input;
        fbuf_close(fb);
    }
    // The element arriving in two reads is still found.
    fbuf *fb = fbuf_fdopen(chunked_input({"</x><abo", "rt/>"}), FBUF_OWN_FD);
    EXPECT_EQ(fbuf_is_aborting(fb), 1);
    fbuf_close(fb);
}

TEST(FbufLookAhead, PendingLeadingAndDataLines) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fbuf *fb = fbuf_fdopen(sv[0], FBUF_OWN_FD);
    // Nothing has been written yet, so nothing is pending.
    EXPECT_EQ(fbuf_has_pending(fb), 0);
    ASSERT_EQ(write(sv[1], "warning: x\n<rpc-reply>", 22), 22);
    EXPECT_EQ(fbuf_has_pending(fb), 1);
    // All 22 written bytes count as outstanding after the look-ahead.
    EXPECT_EQ(fbuf_get_bytes_outstanding(fb), 22);
    // is_leading compares the start of the pending data: "warn" matches and "<rpc" does not.
    EXPECT_EQ(fbuf_is_leading(fb, "warn"), 1);
    EXPECT_EQ(fbuf_is_leading(fb, "<rpc"), 0);
    int len = -1;
    // Without FBUF_LEADING there is no data line: the current position comes back with length 0.
    EXPECT_EQ(fbuf_get_data_line(fb, &len), fb->fb_ptr);
    EXPECT_EQ(len, 0);
    fb->fb_flags |= FBUF_LEADING;
    // With the flag set, the leading line, including its newline, is returned and the flag is
    // cleared. A further call then returns null, and a null length pointer is accepted.
    char *run = fbuf_get_data_line(fb, &len);
    EXPECT_EQ(std::string(run, static_cast<size_t>(len)), "warning: x\n");
    EXPECT_FALSE(fb->fb_flags & FBUF_LEADING);
    EXPECT_EQ(fbuf_get_data_line(fb, nullptr), nullptr);
    close(sv[1]);
    fbuf_close(fb);
}

}  // namespace
