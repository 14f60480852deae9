// The event library: descriptor watches and timers really fire, and entries
// removed from inside a callback are safe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "evlib.h"

// Every allocation of the test program is counted: a daemon's loop dispatches for
// ever, and a round must not go to the allocator once the context has its watches.
// The sanitizers own operator new themselves, so the count is kept without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EVLIB_COUNTS_ALLOCATIONS 0
#else
#define EVLIB_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

#if EVLIB_COUNTS_ALLOCATIONS
void *operator new(std::size_t size) {
    ++g_allocations;
    if (void *p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined: the compiler would see free() meet a pointer from new.
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

struct Seen {
    int reads = 0;
    int once = 0;
    int ticks = 0;
    evFileID file = nullptr;
    evTimerID tick = nullptr;
};

TEST(Evlib, WatchesAndTimers) {
    evContext ctx;
    ASSERT_EQ(evCreate(&ctx), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Seen seen;
    ASSERT_EQ(evSelectFD(
                  ctx, p[0], EV_READ,
                  [](evContext c, void *u, int fd, int mask) {
                      auto *s = static_cast<Seen *>(u);
                      char b;
                      EXPECT_EQ(mask, EV_READ);
                      EXPECT_EQ(read(fd, &b, 1), 1);
                      if (++s->reads == 2) {
                          EXPECT_EQ(evDeselectFD(c, s->file), 0);
                      }
                  },
                  &seen, &seen.file),
              0);
    EXPECT_EQ(evDispatchOnce(ctx, 0), 0);  // nothing ready
    ASSERT_EQ(write(p[1], "ab", 2), 2);
    EXPECT_EQ(evDispatchOnce(ctx, 100), 1);
    EXPECT_EQ(evDispatchOnce(ctx, 100), 1);
    ASSERT_EQ(write(p[1], "c", 1), 1);
    EXPECT_EQ(evDispatchOnce(ctx, 0), 0);  // deselected from its own callback
    EXPECT_EQ(seen.reads, 2);
    EXPECT_EQ(evDeselectFD(ctx, seen.file), -1);

    const timespec now = evNowTime();
    auto once = [](evContext, void *u, timespec, timespec) { ++static_cast<Seen *>(u)->once; };
    auto tick = [](evContext c, void *u, timespec, timespec) {
        auto *s = static_cast<Seen *>(u);
        if (++s->ticks == 3) {
            EXPECT_EQ(evClearTimer(c, s->tick), 0);
        }
    };
    ASSERT_EQ(evSetTimer(ctx, once, &seen, evAddTime(now, evConsTime(0, 20000000)),
                         evConsTime(0, 0), nullptr),
              0);
    ASSERT_EQ(evSetTimer(ctx, tick, &seen, now, evConsTime(0, 10000000), &seen.tick), 0);
    for (int i = 0; i < 50 && (seen.ticks < 3 || seen.once < 1); ++i) evDispatchOnce(ctx, -1);
    EXPECT_EQ(seen.once, 1);
    EXPECT_EQ(seen.ticks, 3);
    EXPECT_EQ(evDispatchOnce(ctx, 30), 0);  // both timers are gone
    EXPECT_EQ(evClearTimer(ctx, seen.tick), -1);
    const timespec sum = evAddTime(evConsTime(1, 600000000), evConsTime(2, 500000000));
    EXPECT_EQ(sum.tv_sec, 4);
    EXPECT_EQ(sum.tv_nsec, 100000000);
    EXPECT_EQ(get_ev_write_value(), EV_WRITE);
    close(p[0]);
    close(p[1]);
    evDestroy(ctx);
}

TEST(Evlib, DispatchRoundsAllocateNothingOnceWarm) {
    if (!EVLIB_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer replaces operator new";
    evContext ctx;
    ASSERT_EQ(evCreate(&ctx), 0);
    int pipes[3][2];
    int reads = 0;
    auto on_read = [](evContext, void *u, int fd, int) {
        char b;
        if (read(fd, &b, 1) == 1) ++*static_cast<int *>(u);
    };
    for (auto &p : pipes) {
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(evSelectFD(ctx, p[0], EV_READ, on_read, &reads, nullptr), 0);
    }
    EXPECT_EQ(evDispatchOnce(ctx, 0), 0);  // the first round sizes the poll list
    const long before = g_allocations;
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(write(pipes[round % 3][1], "x", 1), 1);
        ASSERT_EQ(evDispatchOnce(ctx, 100), 1);
    }
    EXPECT_EQ(g_allocations - before, 0);
    EXPECT_EQ(reads, 100);
    for (auto &p : pipes) {
        close(p[0]);
        close(p[1]);
    }
    evDestroy(ctx);
}

}  // namespace
