// The threaded tree against boost::intrusive::avltree and std::map: insert, lookup,
// delete and an in-order walk over the same keys in the same shuffled order, at
// 1k, 100k and 1M records.
//
// Two kinds of boost peer: BoostAvl with its comparison inlined (what a C++ caller
// with a fixed key type gets), and BoostAvlFn given the same three-way comparison
// function called through a pointer, as the tree's callback is. Deleting from
// BoostAvl goes by iterator (no search); BoostAvlFn erases by key, a search from the
// root as hbt_delete makes, and BoostAvlFnFind finds the record and erases it by
// iterator.
//
// BM_OursInline_Lookup searches through the header's inline form, which lets the
// compiler inline the comparison (a function of this file).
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

// The comparison the BoostAvlFn peer calls through a pointer: the same three-way
// form as the tree's callback, key first. All three-way comparisons here are written
// (a > b) - (a < b), which compilers make without a jump.
using BoostCmpFn = int (*)(const void *key, const BoostRec *rec);

int cmp_boost_rec(const void *key, const BoostRec *rec) {
    const uint32_t a = static_cast<const BoostRec *>(key)->key;
    return (a > rec->key) - (a < rec->key);
}
int cmp_boost_key(const void *key, const BoostRec *rec) {
    const uint32_t a = *static_cast<const uint32_t *>(key);
    return (a > rec->key) - (a < rec->key);
}

// The pointer as the compiler sees it at the call: opaque, so never inlined.
BoostCmpFn opaque(BoostCmpFn fn) {
    benchmark::DoNotOptimize(fn);
    return fn;
}

struct FnLess {
    BoostCmpFn fn = opaque(cmp_boost_rec);
    bool operator()(const BoostRec &a, const BoostRec &b) const { return fn(&a, &b) < 0; }
};
using BoostFnTree = bi::avltree<BoostRec, bi::compare<FnLess>>;

struct FnKeyLess {
    BoostCmpFn fn = opaque(cmp_boost_key);
    bool operator()(uint32_t k, const BoostRec &r) const { return fn(&k, &r) < 0; }
    bool operator()(const BoostRec &r, uint32_t k) const { return fn(&k, &r) > 0; }
};

int cmp_rec(const void *key, const hbt_node *node) {
    const uint32_t a = static_cast<const OurRec *>(key)->key;
    const uint32_t b = reinterpret_cast<const OurRec *>(node)->key;
    return (a > b) - (a < b);
}
int cmp_key(const void *key, const hbt_node *node) {
    const uint32_t a = *static_cast<const uint32_t *>(key);
    const uint32_t b = reinterpret_cast<const OurRec *>(node)->key;
    return (a > b) - (a < b);
}

// Keys spread over 32 bits, key i belonging to record i. Each timed round inserts the
// records in a shuffled order and probes or deletes them in another. Small trees cycle
// through enough different orders (2^16 operations before one comes back) that the
// processor's branch predictor cannot learn the sequence: with one 1000-key round
// repeated it does, and a search whose every branch is then predicted runs several
// times faster than any daemon's searches would.
struct Keys {
    std::vector<uint32_t> key;
    std::vector<std::vector<uint32_t>> insert, probe;  // record numbers, one list per round
    explicit Keys(size_t n) : key(n) {
        for (size_t i = 0; i < n; ++i) key[i] = uint32_t(i * 2654435761u);
        std::mt19937 rng(42);
        const size_t rounds = std::max<size_t>(1, (size_t(1) << 16) / n);
        std::vector<uint32_t> order(n);
        std::iota(order.begin(), order.end(), 0u);
        for (size_t r = 0; r < rounds; ++r) {
            std::shuffle(order.begin(), order.end(), rng);
            insert.push_back(order);
            std::shuffle(order.begin(), order.end(), rng);
            probe.push_back(order);
        }
    }
    const std::vector<uint32_t> &insert_order(size_t round) const {
        return insert[round % insert.size()];
    }
    const std::vector<uint32_t> &probe_order(size_t round) const {
        return probe[round % probe.size()];
    }
};
const Keys &keys(size_t n) {
    static std::map<size_t, Keys> cache;
    return cache.try_emplace(n, n).first->second;
}

template <typename Rec> std::vector<Rec> records(const Keys &k) {
    std::vector<Rec> recs(k.key.size());
    for (size_t i = 0; i < recs.size(); ++i) recs[i].key = k.key[i];
    return recs;
}

void build(hbt_node **root, std::vector<OurRec> &recs, const std::vector<uint32_t> &order) {
    for (OurRec &r : recs) r.node = hbt_node{0, 0};
    for (uint32_t i : order) hbt_insert(root, &recs[i].node, cmp_rec);
}

template <typename Tree>
void build(Tree &tree, std::vector<BoostRec> &recs, const std::vector<uint32_t> &order) {
    for (uint32_t i : order) tree.insert_unique(recs[i]);
}

void BM_Ours_Insert(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<OurRec>(k);
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (OurRec &r : recs) r.node = hbt_node{0, 0};
        hbt_node *root = nullptr;
        const std::vector<uint32_t> &order = k.insert_order(round++);
        state.ResumeTiming();
        for (uint32_t i : order) hbt_insert(&root, &recs[i].node, cmp_rec);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename Tree> void boost_insert(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<BoostRec>(k);
    size_t round = 0;
    for (auto _ : state) {
        Tree tree;
        build(tree, recs, k.insert_order(round++));
        benchmark::DoNotOptimize(tree.root());
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Insert(benchmark::State &state) { boost_insert<BoostTree>(state); }
void BM_PeerBoostAvlFn_Insert(benchmark::State &state) { boost_insert<BoostFnTree>(state); }

void BM_PeerStdMap_Insert(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    size_t round = 0;
    for (auto _ : state) {
        std::map<uint32_t, uint32_t> map;
        for (uint32_t i : k.insert_order(round++)) map.emplace(k.key[i], i);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// `search(root, key)` is hbt_lookup or its inline form.
template <typename Search> void ours_lookup(benchmark::State &state, Search search) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<OurRec>(k);
    hbt_node *root = nullptr;
    build(&root, recs, k.insert_order(0));
    size_t round = 0;
    for (auto _ : state)
        for (uint32_t i : k.probe_order(round++)) benchmark::DoNotOptimize(search(root, &k.key[i]));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ours_Lookup(benchmark::State &state) {
    ours_lookup(state,
                [](hbt_node *root, const uint32_t *key) { return hbt_lookup(root, key, cmp_key); });
}

void BM_OursInline_Lookup(benchmark::State &state) {
    ours_lookup(state, [](hbt_node *root, const uint32_t *key) {
        return hbt_lookup_inline(root, key, cmp_key);
    });
}

template <typename Tree, typename Less> void boost_lookup(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<BoostRec>(k);
    Tree tree;
    build(tree, recs, k.insert_order(0));
    const Less less;
    size_t round = 0;
    for (auto _ : state)
        for (uint32_t i : k.probe_order(round++))
            benchmark::DoNotOptimize(tree.find(k.key[i], less));
    tree.clear();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Lookup(benchmark::State &state) { boost_lookup<BoostTree, KeyLess>(state); }
void BM_PeerBoostAvlFn_Lookup(benchmark::State &state) {
    boost_lookup<BoostFnTree, FnKeyLess>(state);
}

void BM_PeerStdMap_Lookup(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    std::map<uint32_t, uint32_t> map;
    for (uint32_t i : k.insert_order(0)) map.emplace(k.key[i], i);
    size_t round = 0;
    for (auto _ : state)
        for (uint32_t i : k.probe_order(round++)) benchmark::DoNotOptimize(map.find(k.key[i]));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Deletes every record, in the probe order, from a full tree built untimed.
void BM_Ours_Delete(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<OurRec>(k);
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        hbt_node *root = nullptr;
        build(&root, recs, k.insert_order(round));
        const std::vector<uint32_t> &order = k.probe_order(round++);
        state.ResumeTiming();
        for (uint32_t i : order) hbt_delete(&root, &recs[i].node, cmp_rec);
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// `erase` removes one record from the tree: by iterator, by key, or found then erased.
template <typename Tree, typename Erase> void boost_delete(benchmark::State &state, Erase erase) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<BoostRec>(k);
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Tree tree;
        build(tree, recs, k.insert_order(round));
        const std::vector<uint32_t> &order = k.probe_order(round++);
        state.ResumeTiming();
        for (uint32_t i : order) erase(tree, recs[i]);
        benchmark::DoNotOptimize(tree.root());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Delete(benchmark::State &state) {
    boost_delete<BoostTree>(state, [](BoostTree &t, BoostRec &r) { t.erase(t.iterator_to(r)); });
}
void BM_PeerBoostAvlFn_Delete(benchmark::State &state) {
    boost_delete<BoostFnTree>(state, [](BoostFnTree &t, BoostRec &r) { t.erase(r); });
}
void BM_PeerBoostAvlFnFind_Delete(benchmark::State &state) {
    boost_delete<BoostFnTree>(state, [](BoostFnTree &t, BoostRec &r) { t.erase(t.find(r)); });
}

void BM_PeerStdMap_Delete(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::map<uint32_t, uint32_t> map;
        for (uint32_t i : k.insert_order(round)) map.emplace(k.key[i], i);
        const std::vector<uint32_t> &order = k.probe_order(round++);
        state.ResumeTiming();
        for (uint32_t i : order) map.erase(k.key[i]);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Ours_Walk(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<OurRec>(k);
    hbt_node *root = nullptr;
    build(&root, recs, k.insert_order(0));
    for (auto _ : state) {
        uint32_t sum = 0;
        for (hbt_node *n = hbt_iterate_next(root, nullptr); n; n = hbt_iterate_next(root, n))
            sum += reinterpret_cast<OurRec *>(n)->key;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PeerBoostAvl_Walk(benchmark::State &state) {
    const Keys &k = keys(size_t(state.range(0)));
    auto recs = records<BoostRec>(k);
    BoostTree tree;
    build(tree, recs, k.insert_order(0));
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
    for (uint32_t i : k.insert_order(0)) map.emplace(k.key[i], k.key[i]);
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
BENCHMARK(BM_PeerBoostAvlFn_Insert) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Insert) TREE_SIZES;
BENCHMARK(BM_Ours_Lookup) TREE_SIZES;
BENCHMARK(BM_OursInline_Lookup) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Lookup) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvlFn_Lookup) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Lookup) TREE_SIZES;
BENCHMARK(BM_Ours_Delete) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Delete) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvlFn_Delete) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvlFnFind_Delete) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Delete) TREE_SIZES;
BENCHMARK(BM_Ours_Walk) TREE_SIZES;
BENCHMARK(BM_PeerBoostAvl_Walk) TREE_SIZES;
BENCHMARK(BM_PeerStdMap_Walk) TREE_SIZES;

}  // namespace

BENCHMARK_MAIN();
