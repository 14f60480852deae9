// Non-blocking streams driven by the event library, over pipes, socket pairs
// and a descriptor write that takes only part of the data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "evlib.h"
#include "streamkit.h"
#include "sysio.h"

namespace {

int g_fake_fd = -1;
// Once this reaches 0, every write to the fake descriptor fails with EAGAIN.
ssize_t g_fake_budget;  // bytes the fake descriptor takes before it would block
ssize_t (*g_real_write)(int, const void *, size_t);

// Other descriptors pass straight through. On the fake one a write takes at most the remaining
// budget: with 3000 left, a 10000-byte call writes 3000 and the next call gets EAGAIN.
ssize_t fake_write(int fd, const void *buf, size_t n) {
    if (fd != g_fake_fd) return g_real_write(fd, buf, n);
    if (g_fake_budget == 0) {
        errno = EAGAIN;
        return -1;
    }
    const ssize_t take =
        static_cast<ssize_t>(n) < g_fake_budget ? static_cast<ssize_t>(n) : g_fake_budget;
    g_fake_budget -= take;
    return g_real_write(fd, buf, static_cast<size_t>(take));
}

class Noblock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(evCreate(&ctx_), 0);
        // The real write is saved before any test swaps the hook, so fake_write can forward to it
        // and TearDown can restore it.
        g_real_write = sysio_ops.write;
    }
    void TearDown() override {
        sysio_ops.write = g_real_write;
        // Clearing the fake descriptor lets later writes pass through unchanged.
        g_fake_fd = -1;
        evDestroy(ctx_);
    }
    // An unbuffered stream on a pipe whose write end takes `budget` bytes
    // before it would block; p receives the pipe.
    FILE *fake_stream(int p[2], const char *name, ssize_t budget) {
        if (pipe2(p, O_NONBLOCK) != 0) return nullptr;
        g_fake_fd = p[1];
        g_fake_budget = budget;
        // The hook is in place before the stream exists, so every write the stream makes goes
        // through it.
        sysio_ops.write = fake_write;
        FILE *s = noblock_fdopen(p[1], name, ctx_);
        // Unbuffered, so each fwrite reaches the stream's write at once and noblock_outstanding
        // can be checked right after.
        if (s != nullptr) setvbuf(s, nullptr, _IONBF, 0);
        return s;
    }
    // Runs the event loop until cond holds (at most about two seconds).
    template <typename F> bool run_until(F cond) {
        for (int i = 0; i < 200 && !cond(); ++i) evDispatchOnce(ctx_, 10);
        return cond();
    }
    evContext ctx_ = nullptr;
};

std::string drain(int fd) {
    std::string out;
    char buf[65536];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

TEST_F(Noblock, WhatTheDescriptorRefusesIsQueuedInChunks) {
    int p[2];
    FILE *s = fake_stream(p, "fake", 3000);
    ASSERT_NE(s, nullptr);
    const std::string data(10000, 'n');
    // fwrite reports all 10000 bytes; the 7000 the descriptor refused wait in the stream's queue.
    EXPECT_EQ(fwrite(data.data(), 1, data.size(), s), 10000u);
    EXPECT_EQ(noblock_outstanding(s), 7000);
    std::string got = drain(p[0]);
    EXPECT_EQ(got.size(), 3000u);
    // Writable again: one chunk per readiness until the queue is empty.
    g_fake_budget = 1 << 30;
    int rounds = 0;
    EXPECT_TRUE(run_until([&] {
        ++rounds;
        return noblock_outstanding(s) == 0;
    }));
    EXPECT_GE(rounds, 4);  // one chunk per readiness
    got += drain(p[0]);
    EXPECT_EQ(got, data);
    EXPECT_EQ(fclose(s), 0);
    close(p[0]);
}

TEST_F(Noblock, CloseWithQueuedOutputFinishesLater) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int size = 4096;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    FILE *s = noblock_fdopen(sv[0], "client", ctx_);
    const std::string data(300000, 'c');
    // The 4096-byte send buffer takes only part of 300000 bytes, yet fclose returns 0. The event
    // loop keeps sending while the reader drains between dispatches.
    EXPECT_EQ(fwrite(data.data(), 1, data.size(), s), data.size());
    EXPECT_EQ(fclose(s), 0);
    std::string got;
    for (int i = 0; i < 2000 && got.size() < data.size(); ++i) {
        got += drain(sv[1]);
        evDispatchOnce(ctx_, 10);
    }
    EXPECT_EQ(got.size(), data.size());
    char c;
    for (int i = 0; i < 10; ++i) evDispatchOnce(ctx_, 10);
    EXPECT_EQ(read(sv[1], &c, 1), 0);       // the descriptor was closed after the queue drained
    EXPECT_EQ(evDispatchOnce(ctx_, 0), 0);  // nothing is registered any more
    close(sv[1]);
}

TEST_F(Noblock, ClosedPeerFailsEveryLaterWrite) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    close(sv[1]);
    FILE *s = noblock_fdopen(sv[0], "gone", ctx_);
    setvbuf(s, nullptr, _IONBF, 0);
    // The peer was closed before the stream was opened, so each write fails with ECONNRESET, and
    // so does the close.
    EXPECT_LT(fputs("hello\n", s), 0);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_LT(fputs("again\n", s), 0);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(fclose(s), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_EQ(fcntl(sv[0], F_GETFD), -1);  // the descriptor was not leaked
}

TEST_F(Noblock, AbortDropsQueuedOutput) {
    int p[2];
    // A budget of 0 keeps all six bytes queued.
    FILE *s = fake_stream(p, "slow", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fwrite("abcdef", 1, 6, s), 6u);
    EXPECT_EQ(noblock_outstanding(s), 6);
    // The abort reports ECONNABORTED, closes the descriptor and drops the queue, so the reader
    // gets nothing.
    EXPECT_EQ(noblock_abort(s), -1);
    EXPECT_EQ(errno, ECONNABORTED);
    EXPECT_EQ(fcntl(p[1], F_GETFD), -1);
    EXPECT_EQ(drain(p[0]), "");
    close(p[0]);
}

// The callbacks are captureless lambdas, so they report through globals.
int g_generated, g_released;

TEST_F(Noblock, GeneratorRunsOnReadinessWhileOutputIsQueued) {
    int p[2];
    FILE *s = fake_stream(p, "gen", 0);
    ASSERT_NE(s, nullptr);
    g_generated = g_released = 0;
    // The generator runs with argument 5 on readiness while output is queued. The release function
    // runs when the generator is cleared.
    EXPECT_EQ(noblock_assign_generator(
                  s, [](int, uintptr_t arg) { g_generated += static_cast<int>(arg); },
                  [](int, uintptr_t) { ++g_released; }, 5),
              0);
    EXPECT_EQ(noblock_generator_registered(s), 1);
    fwrite("x", 1, 1, s);
    g_fake_budget = 100;
    EXPECT_TRUE(run_until([&] { return noblock_outstanding(s) == 0; }));
    // The generator added its argument once, so it ran exactly once.
    EXPECT_EQ(g_generated, 5);
    noblock_clear_generator(s);
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(noblock_generator_registered(s), 0);
    EXPECT_EQ(fclose(s), 0);
    close(p[0]);
}

TEST_F(Noblock, ReadingLines) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    FILE *s = noblock_fdopen(sv[0], "reader", ctx_);
    char line[64];
    // With nothing to read the call returns 0. After the peer closes it returns -1.
    EXPECT_EQ(noblock_fgets(line, sizeof line, s), 0);  // nothing yet
    ASSERT_EQ(write(sv[1], "one\n", 4), 4);
    EXPECT_EQ(noblock_fgets(line, sizeof line, s), 0);
    EXPECT_STREQ(line, "one\n");
    close(sv[1]);
    EXPECT_EQ(noblock_fgets(line, sizeof line, s), -1);
    EXPECT_EQ(fclose(s), 0);
}

TEST(NoblockDeath, SecondGeneratorAborts) {
    // The body runs in a child process with its own event context, since it is outside the
    // fixture. A second generator without a clear trips the check named in the expected message.
    EXPECT_DEATH(
        {
            evContext ctx;
            evCreate(&ctx);
            int p[2];
            if (pipe(p) != 0) abort();
            FILE *s = noblock_fdopen(p[1], "twice", ctx);
            auto gen = [](int, uintptr_t) {};
            noblock_assign_generator(s, gen, nullptr, 0);
            noblock_assign_generator(s, gen, nullptr, 0);
        },
        "insist 'cookie->co_genfunc == NULL' failed");
}

}  // namespace
