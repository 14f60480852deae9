// Vector sort and binary search against std::vector with std::sort and
// std::lower_bound, on the same 100k random keys: StdSort with the comparison inlined,
// StdSortFn given the vector's comparison callback called through a pointer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "arraykit.h"

namespace {

// The key count: it sets the size of every input and, multiplied by the iterations, the items each
// sort benchmark reports; the search benchmarks probe only the first 4096 keys.
constexpr size_t kItems = 100000;

// Built once on first call as a function-local static, so every benchmark sees the same sequence
// from seed 3; it returns a const reference, so the sort benchmarks copy it before sorting.
const std::vector<uint32_t> &input() {
    static const std::vector<uint32_t> keys = [] {
        std::vector<uint32_t> k(kItems);
        std::mt19937 rng(3);
        for (uint32_t &x : k) x = rng();
        return k;
    }();
    return keys;
}

int cmp_u32(const void *a, const void *b) {
    const uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    // Compares instead of subtracting. For x = 0 and y = 3000000000, the unsigned difference
    // 1294967296 would read as a positive int, the wrong sign. Here x > y yields 0 or 1.
    return x < y ? -1 : x > y;
}

using CmpFn = int (*)(const void *, const void *);

// The callback as the compiler sees it at the call: opaque, so never inlined.
CmpFn opaque_cmp() {
    CmpFn fn = cmp_u32;
    benchmark::DoNotOptimize(fn);
    return fn;
}

// The lambda adapts free to a callback that also takes a size and ignores that size; with no
// captures it converts to a plain function pointer.
const vector_cb kCbs = {malloc, [](void *p, size_t) { free(p); }, realloc, cmp_u32};

// Appends the keys one at a time in input order, so the vector starts from the same unsorted
// sequence as the std::vector copies.
void fill(vector_t *v) {
    vector_create(v, sizeof(uint32_t), UINT32_MAX, &kCbs);
    for (uint32_t x : input()) vector_append(v, &x);
}

void BM_Ours_Sort(benchmark::State &state) {
    for (auto _ : state) {
        // Building and destroying the vector stay outside the timing, so only vector_sort is
        // measured.
        state.PauseTiming();
        vector_t v;
        fill(&v);
        state.ResumeTiming();
        vector_sort(&v);
        state.PauseTiming();
        vector_destroy(&v);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kItems));
}

void BM_PeerStdSort_Sort(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh unsorted copy for each iteration, made while the clock is stopped; sorting in
        // place would otherwise hand the next iteration already-sorted data.
        std::vector<uint32_t> v = input();
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kItems));
}

void BM_PeerStdSortFn_Sort(benchmark::State &state) {
    const CmpFn cmp = opaque_cmp();
    // Turns the three-way result into the strict less-than that std::sort needs, so every
    // comparison goes through the opaque pointer.
    const auto less = [cmp](const uint32_t &a, const uint32_t &b) { return cmp(&a, &b) < 0; };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint32_t> v = input();
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), less);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kItems));
}

void BM_Ours_Search(benchmark::State &state) {
    vector_t v;
    fill(&v);
    // Sorted once before the loop, so only the lookups are timed.
    vector_sort(&v);
    for (auto _ : state)
        for (size_t i = 0; i < 4096; ++i) {
            unsigned idx = 0;
            // Each probe is one of the first 4096 input keys, so every searched key is present;
            // idx is reset before each call.
            benchmark::DoNotOptimize(vector_bsearch(&v, &input()[i], &idx));
        }
    vector_destroy(&v);
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_PeerStdSort_Search(benchmark::State &state) {
    std::vector<uint32_t> v = input();
    std::sort(v.begin(), v.end());
    for (auto _ : state)
        for (size_t i = 0; i < 4096; ++i)
            benchmark::DoNotOptimize(std::lower_bound(v.begin(), v.end(), input()[i]));
    state.SetItemsProcessed(state.iterations() * 4096);
}

void BM_PeerStdSortFn_Search(benchmark::State &state) {
    const CmpFn cmp = opaque_cmp();
    const auto less = [cmp](const uint32_t &a, const uint32_t &b) { return cmp(&a, &b) < 0; };
    std::vector<uint32_t> v = input();
    std::sort(v.begin(), v.end());
    for (auto _ : state)
        for (size_t i = 0; i < 4096; ++i)
            benchmark::DoNotOptimize(std::lower_bound(v.begin(), v.end(), input()[i], less));
    state.SetItemsProcessed(state.iterations() * 4096);
}

BENCHMARK(BM_Ours_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerStdSort_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerStdSortFn_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Search);
BENCHMARK(BM_PeerStdSort_Search);
BENCHMARK(BM_PeerStdSortFn_Search);

}  // namespace

BENCHMARK_MAIN();
