// Randomised operations against std::set, with the whole tree checked after each step.
#include "hbt_test_util.h"

#include "hbt_inline_c.h"

#include <algorithm>
#include <random>

using namespace hbt_test;

namespace {

// One record per possible key; a key is in the tree when its record is linked.
class ModelRun {
public:
    // Each record starts unlinked with both node words zero, keyed by its index.
    explicit ModelRun(int keys) : items_(size_t(keys)), linked_(size_t(keys), false) {
        for (int k = 0; k < keys; ++k) items_[size_t(k)] = Item{k, {0, 0}};
    }

    void step(std::mt19937 &rng) {
        // A coin flip chooses insertion or deletion of a random key. A deletion is made only when
        // the key is linked, since deleting an unlinked node ends the process.
        const int k = int(rng() % items_.size());
        Item &it = items_[size_t(k)];
        if (rng() % 2) {
            // The height is taken before the insertion. The comparisons that insertion makes may
            // exceed it by at most two.
            g_compares = 0;
            const int height = hbt_validate(root_);
            const int got = hbt_insert(&root_, &it.node, cmp_node);
            // Inserting a record that is already linked finds itself and must report 0.
            ASSERT_EQ(got, linked_[size_t(k)] ? 0 : 1) << "insert " << k;
            ASSERT_LE(g_compares, height + 2) << "insert " << k;
            linked_[size_t(k)] = true;
            model_.insert(k);
        } else if (linked_[size_t(k)]) {
            hbt_delete(&root_, &it.node, cmp_node);
            // hbt_delete clears both words of the removed node.
            ASSERT_EQ(it.node.hbt_left | it.node.hbt_right, 0u);
            linked_[size_t(k)] = false;
            model_.erase(k);
        }
        // Probe keys span from -1 to the key count, one past each end. For example, with 8 keys,
        // rng() % 10 - 1 gives -1 through 8, so both absent extremes are tried.
        probe(int(rng() % (items_.size() + 2)) - 1);
    }

    void probe(int key) {
        // lower_bound (first key not below) matches getnext_or_equal. upper_bound (first key
        // above) matches getnext.
        auto at_or_after = model_.lower_bound(key);
        auto after = model_.upper_bound(key);
        // -1 stands for no node, as every key is at least 0.
        auto want = [this](std::set<int>::iterator i) { return i == model_.end() ? -1 : *i; };
        auto got = [](hbt_node *n) { return n ? item_of(n)->key : -1; };
        const auto found = model_.find(key);
        ASSERT_EQ(got(hbt_lookup(root_, &key, cmp_int)), found == model_.end() ? -1 : key);
        ASSERT_EQ(hbt_lookup_inline(root_, &key, cmp_int), hbt_lookup(root_, &key, cmp_int));
        ASSERT_EQ(got(hbt_getnext_or_equal(root_, &key, cmp_int)), want(at_or_after));
        ASSERT_EQ(got(hbt_getnext(root_, &key, cmp_int)), want(after));
        // The key before lower_bound is the largest key below; the key before upper_bound is the
        // largest key not above.
        const int prev = at_or_after == model_.begin() ? -1 : *std::prev(at_or_after);
        const int prev_eq = after == model_.begin() ? -1 : *std::prev(after);
        ASSERT_EQ(got(hbt_getprev(root_, &key, cmp_int)), prev);
        ASSERT_EQ(got(hbt_getprev_or_equal(root_, &key, cmp_int)), prev_eq);
    }

    hbt_node *root_ = nullptr;
    // The vector is sized once and never grows, so node addresses stay fixed while linked.
    std::vector<Item> items_;
    std::vector<bool> linked_;
    std::set<int> model_;
};

TEST(HbtModel, RandomInsertDeleteAgainstStdSet) {
    for (int keys : {8, 64, 600}) {
        // The seed is fixed per size, so any failing step repeats exactly.
        std::mt19937 rng(20260u + unsigned(keys));
        ModelRun run(keys);
        for (int i = 0; i < 3000; ++i) {
            ASSERT_NO_FATAL_FAILURE(run.step(rng)) << "step " << i;
            ASSERT_NO_FATAL_FAILURE(expect_consistent(run.root_, run.model_)) << "step " << i;
        }
    }
}

// Every insertion order of seven keys, each tree then emptied in three orders.
TEST(HbtModel, AllSmallPermutations) {
    // This covers all 5040 orders, each emptied forward, reversed, and rotated. For the identity
    // order, the rotation deletes 3, 4, 5, 6, 0, 1, 2.
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6};
    do {
        for (int way = 0; way < 3; ++way) {
            ModelRun run(7);
            for (int k : order) {
                hbt_insert(&run.root_, &run.items_[size_t(k)].node, cmp_node);
                run.model_.insert(k);
                ASSERT_NO_FATAL_FAILURE(expect_consistent(run.root_, run.model_));
            }
            std::vector<int> del = order;
            if (way == 1) std::reverse(del.begin(), del.end());
            if (way == 2) std::rotate(del.begin(), del.begin() + 3, del.end());
            for (int k : del) {
                hbt_delete(&run.root_, &run.items_[size_t(k)].node, cmp_node);
                run.model_.erase(k);
                ASSERT_NO_FATAL_FAILURE(expect_consistent(run.root_, run.model_));
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(HbtModel, LargeTreeEmptiedInRandomOrder) {
    const int n = 20000;
    ModelRun run(n);
    std::vector<int> keys(n);
    for (int i = 0; i < n; ++i) keys[size_t(i)] = i;
    std::mt19937 rng(7);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int k : keys) ASSERT_EQ(hbt_insert(&run.root_, &run.items_[size_t(k)].node, cmp_node), 1);
    // For 20000 keys, 1.44 × log2(20000) is about 20.6, so 21 is the AVL height limit.
    EXPECT_LE(hbt_validate(run.root_), 21);  // 1.44 log2(n)
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int i = 0; i < n; ++i) {
        hbt_delete(&run.root_, &run.items_[size_t(keys[size_t(i)])].node, cmp_node);
        // The returned height is ignored here: a broken tree ends the process inside the call.
        if (i % 500 == 0) hbt_validate(run.root_);
    }
    EXPECT_TRUE(hbt_tree_empty(run.root_));
}

// The inline search called from C, against the plain one, on a tree of C records.
TEST(HbtModel, InlineSearchFromC) {
    std::vector<c_item> items(300);
    hbt_node *root = nullptr;
    // Both arguments are read as c_item, because the insertion passes the new node as the key and
    // the node is the record's first member.
    auto cmp = [](const void *key, const hbt_node *n) {
        const int a = reinterpret_cast<const c_item *>(key)->key;
        const int b = reinterpret_cast<const c_item *>(n)->key;
        return (a > b) - (a < b);
    };
    for (size_t i = 0; i < items.size(); ++i) {
        // The keys are distinct for these 300 indices, which is why every insertion must return 1.
        items[i] = c_item{{0, 0}, int((i * 7919) % 600)};
        ASSERT_EQ(hbt_insert(&root, &items[i].node, cmp), 1);
    }
    // The range includes absent keys, where the expected result is null.
    for (int key = -1; key <= 600; ++key) {
        hbt_node *want = nullptr;
        for (c_item &it : items)
            if (it.key == key) want = &it.node;
        ASSERT_EQ(c_lookup(root, key), want) << key;
    }
}

}  // namespace
