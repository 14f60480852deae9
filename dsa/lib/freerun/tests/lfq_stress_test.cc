// Several producers and consumers on one queue: every value comes out exactly once,
// and each consumer sees each producer's values in the order they were enqueued.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "freerun.h"

namespace {

// A value carries its producer in the top byte and its sequence number below it;
// sequence numbers start at 2 so that no value is 0 or 1.
constexpr uint32_t value_of(uint32_t producer, uint32_t seq) {
    return (producer << 24) | (seq + 2);
}

struct Load {
    int producers;
    int consumers;
    uint32_t per_producer;
};

void stress(int capacity, const Load &run) {
    lfq *q = lfq_new(capacity);
    ASSERT_NE(q, nullptr);
    const uint32_t total = uint32_t(run.producers) * run.per_producer;
    std::atomic<uint32_t> taken{0};
    // seen[p][i]: how often value i of producer p came out.
    std::vector<std::vector<std::atomic<uint8_t>>> seen(size_t(run.producers));
    for (auto &row : seen) row = std::vector<std::atomic<uint8_t>>(run.per_producer);
    std::atomic<bool> order_ok{true};

    std::vector<std::thread> threads;
    for (int p = 0; p < run.producers; ++p)
        threads.emplace_back([&, p] {
            for (uint32_t i = 0; i < run.per_producer;) {
                if (lfq_enqueue(q, value_of(uint32_t(p), i)))
                    ++i;
                else
                    std::this_thread::yield();
            }
        });
    for (int c = 0; c < run.consumers; ++c)
        threads.emplace_back([&] {
            std::vector<int64_t> last(size_t(run.producers), -1);
            while (taken.load(std::memory_order_relaxed) < total) {
                uint32_t v = 0;
                if (!lfq_dequeue(q, &v)) {
                    std::this_thread::yield();
                    continue;
                }
                taken.fetch_add(1, std::memory_order_relaxed);
                const uint32_t p = v >> 24, i = (v & 0xFFFFFF) - 2;
                if (p >= uint32_t(run.producers) || i >= run.per_producer ||
                    int64_t(i) <= last[p]) {
                    order_ok = false;
                    continue;
                }
                last[p] = i;
                seen[p][i].fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (auto &t : threads) t.join();

    EXPECT_TRUE(order_ok) << "a value out of range or out of its producer's order";
    for (int p = 0; p < run.producers; ++p)
        for (uint32_t i = 0; i < run.per_producer; ++i)
            ASSERT_EQ(seen[size_t(p)][i].load(), 1)
                << "capacity " << capacity << " producer " << p << " value " << i;
    uint32_t enq = 0, deq = 0, out = 0;
    EXPECT_EQ(lfq_dequeue(q, &out), 0);
    lfq_stats(q, &enq, &deq);
    EXPECT_EQ(enq, total);
    EXPECT_EQ(deq, total);
    lfq_delete(q);
}

TEST(LfqStress, SmallQueuesManyThreads) {
    for (int capacity : {1, 2, 4, 64}) stress(capacity, Load{4, 4, 20000});
}

TEST(LfqStress, LargeQueues) {
    for (int capacity : {1000, 65536}) stress(capacity, Load{3, 2, 30000});
}

TEST(LfqStress, TwoProducersTwoConsumers100000Each) { stress(16, Load{2, 2, 100000}); }

}  // namespace
