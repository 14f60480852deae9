// Index table lookups against std::vector indexing and std::unordered_map, over the
// same stored indices and the same random probes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "slotmap.h"

namespace {

// Gives each index a distinct non-null pointer that is a multiple of 16: index 0 maps to 16 and
// index 3 to 64, so a found entry never reads as null.
void *obj(uint32_t i) { return reinterpret_cast<void *>(uintptr_t(i + 1) * 16); }

// A dense 16-bit table (every index) and a sparse 32-bit one (one index in 8 of
// the first 8M).
struct Data {
    std::vector<uint32_t> stored, probes;
    // The narrow table stores 0 to 65535. The wide one stores 0, 8, …, 8388600, which is 1048576
    // entries. The 4096 probes are drawn from the stored indices with the fixed seed 7, so every
    // probe hits and every structure sees the same sequence.
    explicit Data(bool wide) {
        std::mt19937 rng(7);
        const uint32_t span = wide ? (1u << 23) : 65536;
        for (uint32_t i = 0; i < span; i += wide ? 8 : 1) stored.push_back(i);
        for (int i = 0; i < 4096; ++i) probes.push_back(stored[rng() % stored.size()]);
    }
};
const Data &data(bool wide) {
    // Both tables are built together the first time any benchmark calls this, then shared by all
    // benchmarks of either width.
    static const Data narrow(false), big(true);
    return wide ? big : narrow;
}

void BM_Ours_Lookup16(benchmark::State &state) {
    const Data &d = data(false);
    itable16 *t = itable16_create();
    for (uint32_t i : d.stored) {
        // Truncating to 16 bits loses nothing, because the narrow span stays below 65536.
        const uint16_t x = uint16_t(i);
        itable16_insert(t, obj(i), &x);
    }
    for (auto _ : state)
        for (uint32_t i : d.probes) {
            const uint16_t x = uint16_t(i);
            benchmark::DoNotOptimize(itable16_lookup(t, &x));
        }
    itable16_destroy(t);
    // Counting items as iterations times 4096 makes the reported rate per lookup for every
    // structure.
    state.SetItemsProcessed(state.iterations() * int64_t(d.probes.size()));
}

void BM_Ours_Lookup32(benchmark::State &state) {
    const Data &d = data(true);
    itable32 *t = itable32_create();
    for (uint32_t i : d.stored) itable32_insert(t, obj(i), &i);
    for (auto _ : state)
        for (uint32_t i : d.probes) benchmark::DoNotOptimize(itable32_lookup(t, &i));
    itable32_destroy(t);
    state.SetItemsProcessed(state.iterations() * int64_t(d.probes.size()));
}

template <bool Wide> void vector_lookup(benchmark::State &state) {
    const Data &d = data(Wide);
    // The vector is sized to the largest stored index plus one. In the wide case that is 8388601
    // slots, and the seven in eight between stored indices stay null.
    std::vector<void *> v(d.stored.back() + 1);
    for (uint32_t i : d.stored) v[i] = obj(i);
    for (auto _ : state)
        for (uint32_t i : d.probes) benchmark::DoNotOptimize(v[i]);
    state.SetItemsProcessed(state.iterations() * int64_t(d.probes.size()));
}

template <bool Wide> void hash_lookup(benchmark::State &state) {
    const Data &d = data(Wide);
    std::unordered_map<uint32_t, void *> m;
    for (uint32_t i : d.stored) m.emplace(i, obj(i));
    for (auto _ : state)
        for (uint32_t i : d.probes) benchmark::DoNotOptimize(m.find(i));
    state.SetItemsProcessed(state.iterations() * int64_t(d.probes.size()));
}

void BM_PeerStdVector_Lookup16(benchmark::State &s) { vector_lookup<false>(s); }
void BM_PeerStdVector_Lookup32(benchmark::State &s) { vector_lookup<true>(s); }
void BM_PeerUnorderedMap_Lookup16(benchmark::State &s) { hash_lookup<false>(s); }
void BM_PeerUnorderedMap_Lookup32(benchmark::State &s) { hash_lookup<true>(s); }

BENCHMARK(BM_Ours_Lookup16);
BENCHMARK(BM_PeerStdVector_Lookup16);
BENCHMARK(BM_PeerUnorderedMap_Lookup16);
BENCHMARK(BM_Ours_Lookup32);
BENCHMARK(BM_PeerStdVector_Lookup32);
BENCHMARK(BM_PeerUnorderedMap_Lookup32);

}  // namespace

BENCHMARK_MAIN();
