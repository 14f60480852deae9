// The lock-free queue against boost::lockfree::queue (bounded, fixed capacity) and
// moodycamel::ConcurrentQueue: one thread enqueueing and dequeueing, and 2 or 4
// producers with as many consumers moving the same number of values through a
// queue of 1024 slots.
#include <benchmark/benchmark.h>

#include <boost/lockfree/queue.hpp>
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "freerun.h"

namespace {

constexpr int kCapacity = 1024;
constexpr uint32_t kValues = 400000;  // moved per contended run

// Each instance owns a fresh queue from lfq_new, freed in the destructor. The contended runs build
// one per iteration, so they never share state.
struct Ours {
    lfq *q = lfq_new(kCapacity);
    ~Ours() { lfq_delete(q); }
    bool push(uint32_t v) { return lfq_enqueue(q, v); }
    bool pop(uint32_t &v) { return lfq_dequeue(q, &v); }
};

struct BoostQueue {
    // The capacity is fixed at compile time, and bounded_push returns false when the queue is full
    // instead of growing it.
    boost::lockfree::queue<uint32_t, boost::lockfree::capacity<kCapacity>> q;
    bool push(uint32_t v) { return q.bounded_push(v); }
    bool pop(uint32_t &v) { return q.pop(v); }
};

struct Moody {
    // The argument is the initial capacity, and try_enqueue reports failure rather than blocking.
    moodycamel::ConcurrentQueue<uint32_t> q{kCapacity};
    bool push(uint32_t v) { return q.try_enqueue(v); }
    bool pop(uint32_t &v) { return q.try_dequeue(v); }
};

// One push followed by one pop, so the queue holds at most one value. The results of push and pop
// are ignored.
template <typename Q> void single_thread(benchmark::State &state) {
    Q q;
    uint32_t v = 2, out = 0;
    for (auto _ : state) {
        q.push(v);
        q.pop(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

// `threads` producers and as many consumers move kValues values; the time is the
// whole run's, from the start of the threads to the last value taken.
template <typename Q> void contended(benchmark::State &state) {
    const int threads = int(state.range(0));
    for (auto _ : state) {
        Q q;
        std::atomic<uint32_t> taken{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> pool;
        // With 2 threads each producer sends 200000 values, and with 4 threads 100000. Both divide
        // kValues exactly, so consumers can stop at kValues.
        const uint32_t each = kValues / uint32_t(threads);
        for (int p = 0; p < threads; ++p)
            pool.emplace_back([&] {
                // Spinning on go lets every thread be created before any work starts, which keeps
                // thread creation out of the timed span.
                while (!go.load(std::memory_order_acquire))
                    ;
                for (uint32_t i = 0; i < each;)
                    if (q.push(i + 2)) ++i;
            });
        for (int c = 0; c < threads; ++c)
            pool.emplace_back([&] {
                while (!go.load(std::memory_order_acquire))
                    ;
                uint32_t v;
                // All consumers share one count and stop once it reaches the total. A consumer
                // that finds the queue empty keeps polling until then.
                while (taken.load(std::memory_order_relaxed) < each * uint32_t(threads))
                    if (q.pop(v)) taken.fetch_add(1, std::memory_order_relaxed);
            });
        // The timer starts just before go is released and stops after the last join. It is
        // reported by SetIterationTime, because the benchmarks use manual time.
        const auto start = std::chrono::steady_clock::now();
        go.store(true, std::memory_order_release);
        for (auto &t : pool) t.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Ours_SingleThread(benchmark::State &s) { single_thread<Ours>(s); }
void BM_PeerBoostLockfree_SingleThread(benchmark::State &s) { single_thread<BoostQueue>(s); }
void BM_PeerMoodycamel_SingleThread(benchmark::State &s) { single_thread<Moody>(s); }
void BM_Ours_Contended(benchmark::State &s) { contended<Ours>(s); }
void BM_PeerBoostLockfree_Contended(benchmark::State &s) { contended<BoostQueue>(s); }
void BM_PeerMoodycamel_Contended(benchmark::State &s) { contended<Moody>(s); }

BENCHMARK(BM_Ours_SingleThread);
BENCHMARK(BM_PeerBoostLockfree_SingleThread);
BENCHMARK(BM_PeerMoodycamel_SingleThread);
// Runs each contended benchmark with 2 and then 4 producer and consumer pairs, timed manually and
// reported in milliseconds.
#define CONTENDED ->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.3)
BENCHMARK(BM_Ours_Contended) CONTENDED;
BENCHMARK(BM_PeerBoostLockfree_Contended) CONTENDED;
BENCHMARK(BM_PeerMoodycamel_Contended) CONTENDED;

}  // namespace

BENCHMARK_MAIN();
