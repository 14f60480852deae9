// The threaded tree against boost::intrusive::avltree and std::map: insert, lookup,
// delete and an in-order walk over the same keys in the same shuffled order, at
// 1k, 100k and 1M records.
#include <benchmark/benchmark.h>

#include <boost/intrusive/avltree.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "evenwood.h"

namespace bi = boost::intrusive;

namespace {

struct OurRec {
    hbt_node node;
    uint32_t key;
};

struct BoostRec : bi::avl_set_base_hook<bi::link_mode<bi::normal_link>, bi::optimize_size<true>> {
    uint32_t key;
    friend bool operator<(const BoostRec &a, const BoostRec &b) { return a.key < b.key; }
};
using BoostTree = bi::avltree<BoostRec>;

struct KeyLess {
    bool operator()(uint32_t k, const BoostRec &r) const { return k < r.key; }
    bool operator()(const BoostRec &r, uint32_t k) const { return r.key < k; }
};

int cmp_rec(const void *key, const hbt_node *node) {
    const uint32_t a = static_cast<const OurRec *>(key)->key;
    const uint32_t b = reinterpret_cast<const OurRec *>(node)->key;
    return a < b ? -1 : a > b;
}
int cmp_key(const void *key, const hbt_node *node) {
    const uint32_t a = *static_cast<const uint32_t *>(key);
    const uint32_t b = reinterpret_cast<const OurRec *>(node)->key;
    return a < b ? -1 : a > b;
}

// Keys spread over 32 bits, inserted in one shuffled order and probed in another.
struct Keys {
    std::vector<uint32_t> insert_order, probe_order;
    explicit Keys(size_t n) {
        insert_order.resize(n);
        for (size_t i = 0; i < n; ++i) insert_order[i] = uint32_t(i * 2654435761u);
        std::mt19937 rng(42);
        std::shuffle(insert_order.begin(), insert_order.end(), rng);
        probe_order = insert_order;
        std::shuffle(probe_order.begin(), probe_order.end(), rng);
    }
};
const Keys &keys(size_t n) {
    static std::map<size_t, Keys> cache;
    return cache.try_emplace(n, n).first->second;
}

template <typename Rec> std::vector<Rec> records(const Keys &k) {
    std::vector<Rec> recs(k.insert_order.size());
    for (size_t i = 0; i < recs.size(); ++i) recs[i].key = k.insert_order[i];
    return recs;
}

// The records in the probe order, for deleting them one by one.
template <typename Rec> std::vector<Rec *> in_probe_order(std::vector<Rec> &recs, const Keys &k) {
    std::map<uint32_t, Rec *> by_key;
    for (Rec &r : recs) by_key[r.key] = &r;
    std::vector<Rec *> order(recs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = by_key[k.probe_order[i]];
    return order;
}

void build(hbt_node **root, std::vector<OurRec> &recs) {
    for (OurRec &r : recs) {
        r.node = hbt_node{0, 0};
        hbt_insert(root, &r.node, cmp_rec);
    }
}

void BM_Ours_Insert(benchmark::State &state) {
    auto recs = records<OurRec>(keys(size_t(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        for (OurRec &r : recs) r.node = hbt_node{0, 0};
        hbt_node *root = nullptr;
        state.ResumeTiming();
        for (OurRec &r : recs) hbt_insert(&root, &r.node, cmp_rec);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Insert(benchmark::State &state) {
    auto recs = records<BoostRec>(keys(size_t(state.range(0))));
    for (auto _ : state) {
        BoostTree tree;
        for (BoostRec &r : recs) tree.insert_unique(r);
        benchmark::DoNotOptimize(tree.root());
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerStdMap_Insert(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    for (auto _ : state) {
        std::map<uint32_t, uint32_t> map;
        for (uint32_t key : k.insert_order) map.emplace(key, key);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ours_Lookup(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<OurRec>(k);
    hbt_node *root = nullptr;
    build(&root, recs);
    for (auto _ : state)
        for (uint32_t key : k.probe_order)
            benchmark::DoNotOptimize(hbt_lookup(root, &key, cmp_key));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Lookup(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<BoostRec>(k);
    BoostTree tree;
    for (BoostRec &r : recs) tree.insert_unique(r);
    for (auto _ : state)
        for (uint32_t key : k.probe_order) benchmark::DoNotOptimize(tree.find(key, KeyLess()));
    tree.clear();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerStdMap_Lookup(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    std::map<uint32_t, uint32_t> map;
    for (uint32_t key : k.insert_order) map.emplace(key, key);
    for (auto _ : state)
        for (uint32_t key : k.probe_order) benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Deletes every record, in the probe order, from a full tree built untimed.
void BM_Ours_Delete(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<OurRec>(k);
    const std::vector<OurRec *> order = in_probe_order(recs, k);
    for (auto _ : state) {
        state.PauseTiming();
        hbt_node *root = nullptr;
        build(&root, recs);
        state.ResumeTiming();
        for (OurRec *r : order) hbt_delete(&root, &r->node, cmp_rec);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Delete(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<BoostRec>(k);
    const std::vector<BoostRec *> order = in_probe_order(recs, k);
    for (auto _ : state) {
        state.PauseTiming();
        BoostTree tree;
        for (BoostRec &r : recs) tree.insert_unique(r);
        state.ResumeTiming();
        for (BoostRec *r : order) tree.erase(tree.iterator_to(*r));
        benchmark::DoNotOptimize(tree.root());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerStdMap_Delete(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::map<uint32_t, uint32_t> map;
        for (uint32_t key : k.insert_order) map.emplace(key, key);
        state.ResumeTiming();
        for (uint32_t key : k.probe_order) map.erase(key);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ours_Walk(benchmark::State &state) {
    auto recs = records<OurRec>(keys(size_t(state.range(0))));
    hbt_node *root = nullptr;
    build(&root, recs);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (hbt_node *n = hbt_iterate_next(root, nullptr); n; n = hbt_iterate_next(root, n))
            sum += reinterpret_cast<OurRec *>(n)->key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Walk(benchmark::State &state) {
    auto recs = records<BoostRec>(keys(size_t(state.range(0))));
    BoostTree tree;
    for (BoostRec &r : recs) tree.insert_unique(r);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const BoostRec &r : tree) sum += r.key;
        benchmark::DoNotOptimize(sum);
    }
    tree.clear();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerStdMap_Walk(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    std::map<uint32_t, uint32_t> map;
    for (uint32_t key : k.insert_order) map.emplace(key, key);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const auto &kv : map) sum += kv.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define TREE_SIZES ->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Ours_Insert) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Insert) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Insert) TREE_SIZES;
BENCHMARK(BM_Ours_Lookup) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Lookup) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Lookup) TREE_SIZES;
BENCHMARK(BM_Ours_Delete) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Delete) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Delete) TREE_SIZES;
BENCHMARK(BM_Ours_Walk) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Walk) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Walk) TREE_SIZES;

}  // namespace

BENCHMARK_MAIN();
