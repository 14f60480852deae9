// Single-threaded behaviour: exact capacity, FIFO over many laps, counters, the
// reserved values, creation limits and the wrap of positions at 2^32.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "freerun.h"

namespace {

// Failed enqueues are not counted: the stats show 4 enqueues, the three first plus 13, and 1
// dequeue.
TEST(LfqTest, HoldsExactlyItsCapacity) {
    lfq *q = lfq_new(3);
    ASSERT_NE(q, nullptr);
    for (uint32_t v : {10u, 11u, 12u}) EXPECT_EQ(lfq_enqueue(q, v), 1);
    EXPECT_EQ(lfq_enqueue(q, 13), 0);
    uint32_t out = 0;
    EXPECT_EQ(lfq_dequeue(q, &out), 1);
    EXPECT_EQ(out, 10u);
    EXPECT_EQ(lfq_enqueue(q, 13), 1);
    EXPECT_EQ(lfq_enqueue(q, 14), 0);
    uint32_t enq = 0, deq = 0;
    lfq_stats(q, &enq, &deq);
    EXPECT_EQ(enq, 4u);
    EXPECT_EQ(deq, 1u);
    EXPECT_EQ(lfq_delete(q), 1);
}

// A failed dequeue overwrites the output with 0, here replacing 77.
TEST(LfqTest, EmptyQueueGivesZero) {
    lfq *q = lfq_new(1);
    uint32_t out = 77;
    EXPECT_EQ(lfq_dequeue(q, &out), 0);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(lfq_enqueue(q, 2), 1);
    EXPECT_EQ(lfq_enqueue(q, 3), 0) << "one slot, one value";
    EXPECT_EQ(lfq_dequeue(q, &out), 1);
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(lfq_dequeue(q, &out), 0);
    lfq_delete(q);
}

// lfq_new refuses any capacity at or above 2^29, so 1 << 29 is the first size too large; lfq_stats
// on a null queue leaves both outputs as they were.
TEST(LfqTest, CreationLimits) {
    for (int bad : {0, -1, -2, 1 << 29, 0x7FFFFFFF}) EXPECT_EQ(lfq_new(bad), nullptr) << bad;
    uint32_t enq = 5, deq = 6;
    lfq_stats(nullptr, &enq, &deq);
    EXPECT_EQ(enq, 5u);
    EXPECT_EQ(deq, 6u);
}

// Random enqueues and dequeues against std::deque, at least ten laps of the ring.
void run_model(lfq *q, uint32_t capacity, unsigned seed, int steps) {
    std::deque<uint32_t> model;
    std::mt19937 rng(seed);
    // Values start at 2 and wrap from 0xFFFFFFFF back to 2, so the reserved 0 and 1 are never
    // enqueued.
    uint32_t next = 2;
    for (int i = 0; i < steps; ++i) {
        if (rng() % 2) {
            const int ok = lfq_enqueue(q, next);
            // An enqueue must succeed exactly when the model holds fewer than capacity values, and
            // a dequeue exactly when the model is not empty.
            ASSERT_EQ(ok, model.size() < capacity ? 1 : 0);
            if (ok) model.push_back(next);
            next = next == 0xFFFFFFFFu ? 2 : next + 1;
        } else {
            uint32_t out = 0;
            const int ok = lfq_dequeue(q, &out);
            ASSERT_EQ(ok, model.empty() ? 0 : 1);
            ASSERT_EQ(out, model.empty() ? 0u : model.front());
            if (ok) model.pop_front();
        }
    }
}

TEST(LfqTest, FifoOverManyLaps) {
    for (uint32_t capacity : {1u, 2u, 3u, 4u, 5u, 64u, 100u}) {
        lfq *q = lfq_new(int(capacity));
        run_model(q, capacity, capacity, int(40 * (capacity + 2)));
        uint32_t enq = 0, deq = 0, out = 0;
        while (lfq_dequeue(q, &out))
            ;
        lfq_stats(q, &enq, &deq);
        EXPECT_EQ(enq, deq);
        lfq_delete(q);
    }
}

// Positions wrap at 2^32: start a queue just below it, as after years of traffic.
TEST(LfqTest, PositionsWrapAt2To32) {
    for (uint32_t capacity : {1u, 3u, 4u, 7u}) {
        lfq *q = lfq_new(int(capacity));
        // The same stride as the queue uses, the smallest power of two above the capacity: 3 gives
        // 4, and 4 or 7 give 8.
        uint32_t stride = 1;
        while (stride <= capacity) stride <<= 1;
        // For capacity 4 the stride is 8, so start is 2^32 - 16.
        const uint32_t start = 0u - 2 * stride;  // two laps before the wrap
        q->head = q->tail = start;
        // Writes each slot's empty state for the lap at start, as lfq_new writes s for lap 0.
        for (uint32_t s = 0; s < capacity; ++s) q->nodes[2 * s] = start + s;
        run_model(q, capacity, 7 + capacity, 2000);
        // The tail can only be below start once it has wrapped past 2^32.
        EXPECT_LT(q->tail, start) << "the run crossed the wrap";
        lfq_delete(q);
    }
}

TEST(LfqDeathTest, ReservedValues) {
    lfq *q = lfq_new(4);
    EXPECT_DEATH(lfq_enqueue(q, 0),
                 "Assertion `\\(newnode != NULL0\\) && \\(newnode != NULL1\\)' failed");
    EXPECT_DEATH(lfq_enqueue(q, 1), "newnode != NULL1");
    lfq_delete(q);
}

#if UINTPTR_MAX == 0xFFFFFFFF
TEST(LfqLayout, RecordIsSevenWordsOnTheTarget) { EXPECT_EQ(sizeof(lfq), 28u); }
#endif

}  // namespace
