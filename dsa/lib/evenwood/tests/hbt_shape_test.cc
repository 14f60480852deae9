// Exact tree shapes and the results of each call on small trees.
#include "hbt_test_util.h"

#include <deque>

using namespace hbt_test;

namespace {

// Keeps every record in a std::deque, because push_back on a deque never moves existing elements,
// and the tree holds pointers to the nodes embedded in those records.
class Tree {
public:
    hbt_node *root = nullptr;
    std::deque<Item> items;

    // Appends a record whose two node words are zero and returns it by reference; the reference
    // stays valid while more records are added.
    Item &make(int key) {
        items.push_back(Item{key, {0, 0}});
        return items.back();
    }
    // Passes the record's own node as the search key, compared with cmp_node; the tests take 1 as
    // inserted and 0 as a refused duplicate.
    int insert(int key) { return hbt_insert(&root, &make(key).node, cmp_node); }
    void insert_all(std::initializer_list<int> keys) {
        // Streams the key into the failure message; an ASSERT here leaves only insert_all, not the
        // calling test.
        for (int k : keys) ASSERT_EQ(insert(k), 1) << k;
    }
    // Searches with a plain int through cmp_int and maps the found node back to its record with
    // item_of; returns null when the key is absent.
    Item *find(int key) {
        hbt_node *n = hbt_lookup(root, &key, cmp_int);
        return n ? item_of(n) : nullptr;
    }
    // The key must be present; afterwards both node words must be zero again, so a removed node is
    // left unlinked and could be inserted again.
    void erase(int key) {
        Item *it = find(key);
        ASSERT_NE(it, nullptr);
        hbt_delete(&root, &it->node, cmp_node);
        EXPECT_EQ(it->node.hbt_left, 0u);
        EXPECT_EQ(it->node.hbt_right, 0u);
    }
    // Maps a missing node to -1 so that the neighbour tables can spell "no node" as -1.
    int key_of(hbt_node *n) { return n ? item_of(n)->key : -1; }
};

// hbt_validate gives the height: 0 for the empty tree, 1 for a single node.
TEST(HbtShape, FirstNodeBecomesTheRootWithZeroWords) {
    Tree t;
    EXPECT_TRUE(hbt_tree_empty(t.root));
    EXPECT_EQ(hbt_validate(t.root), 0);
    ASSERT_EQ(t.insert(5), 1);
    EXPECT_EQ(t.root, &t.items[0].node);
    EXPECT_EQ(t.root->hbt_left, 0u);
    EXPECT_EQ(t.root->hbt_right, 0u);
    EXPECT_EQ(hbt_validate(t.root), 1);
    EXPECT_TRUE(hbt_node_on_thread(t.root, t.root));
    // Never inserted, so it is not on the tree's thread even though its words are zero like the
    // root's.
    Item loose{9, {0, 0}};
    EXPECT_FALSE(hbt_node_on_thread(t.root, &loose.node));
}

// Each case lists its keys in insertion order, the expected preorder shape and the height: 7 keys
// give height 3 and 15 give 4, so both runs end as perfect trees with no leaning node.
TEST(HbtShape, AscendingAndDescendingRunsGivePerfectTrees) {
    struct Case {
        std::vector<int> keys;
        const char *shape;
        int height;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, "4 2 1 3 6 5 7", 3},
        {{7, 6, 5, 4, 3, 2, 1}, "4 2 1 3 6 5 7", 3},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "8 4 2 1 3 6 5 7 12 10 9 11 14 13 15",
         4},
    };
    // Checks the whole tree against a std::set after every insertion, not only at the end.
    for (const Case &c : cases) {
        Tree t;
        std::set<int> model;
        for (int k : c.keys) {
            ASSERT_EQ(t.insert(k), 1);
            model.insert(k);
            expect_consistent(t.root, model);
        }
        EXPECT_EQ(shape(t.root), c.shape);
        EXPECT_EQ(hbt_validate(t.root), c.height);
    }
}

// The look-ahead at the root rotates before descending although the subtree below
// would have kept its height: a bottom-up tree would keep 7 at the root.
TEST(HbtShape, LookAheadRotatesOnTheWayDown) {
    // '+' and '-' in the shape mark right- and left-leaning nodes; the result has 9 keys at height
    // 4.
    Tree t;
    t.insert_all({7, 9, 4, 1, 8, 5, 6, 3, 2});
    EXPECT_EQ(shape(t.root), "4+ 2 1 3 7 5+ 6 9- 8");
    EXPECT_EQ(hbt_validate(t.root), 4);
}

// Each duplicate is a fresh record with the same key, so the tree compares against a node it does
// not hold.
TEST(HbtShape, DuplicateIsRefusedAndLeftUnlinked) {
    Tree t;
    t.insert_all({7, 9, 4, 1, 8, 5, 6, 3});
    const std::string before = shape(t.root);
    for (int k : {7, 4, 3, 9}) {
        Item &dup = t.make(k);
        EXPECT_EQ(hbt_insert(&t.root, &dup.node, cmp_node), 0);
        EXPECT_EQ(dup.node.hbt_left, 0u);
        EXPECT_EQ(dup.node.hbt_right, 0u);
        expect_consistent(t.root, {1, 3, 4, 5, 6, 7, 8, 9});
    }
    EXPECT_EQ(shape(t.root).size(), before.size());
}

// next is the smallest key strictly above, next_eq the smallest at or above; prev and prev_eq
// mirror them below. For 25 that gives 30, 30, 20, 20, and for 30 it gives 40, 30, 20, 30.
TEST(HbtShape, NeighbourSearches) {
    Tree t;
    t.insert_all({10, 20, 30, 40, 50});
    struct Case {
        int key, next, next_eq, prev, prev_eq;
    } cases[] = {
        {5, 10, 10, -1, -1},  {10, 20, 10, -1, 10}, {25, 30, 30, 20, 20},
        {30, 40, 30, 20, 30}, {50, -1, 50, 40, 50}, {55, -1, -1, 50, 50},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(t.key_of(hbt_getnext(t.root, &c.key, cmp_int)), c.next) << c.key;
        EXPECT_EQ(t.key_of(hbt_getnext_or_equal(t.root, &c.key, cmp_int)), c.next_eq) << c.key;
        EXPECT_EQ(t.key_of(hbt_getprev(t.root, &c.key, cmp_int)), c.prev) << c.key;
        EXPECT_EQ(t.key_of(hbt_getprev_or_equal(t.root, &c.key, cmp_int)), c.prev_eq) << c.key;
    }
    const int k = 40;
    EXPECT_EQ(t.key_of(hbt_lookup(t.root, &k, cmp_int)), 40);
    const int missing = 41;
    EXPECT_EQ(hbt_lookup(t.root, &missing, cmp_int), nullptr);
    // Every search, the iterator and the maximum return null on an empty tree.
    EXPECT_EQ(hbt_lookup(nullptr, &k, cmp_int), nullptr);
    EXPECT_EQ(hbt_getnext(nullptr, &k, cmp_int), nullptr);
    EXPECT_EQ(hbt_iterate_next(nullptr, nullptr), nullptr);
    EXPECT_EQ(hbt_max_element(nullptr), nullptr);
}

TEST(HbtShape, DeletingTheOnlyNodeEmptiesTheTree) {
    Tree t;
    t.insert(1);
    t.erase(1);
    EXPECT_TRUE(hbt_tree_empty(t.root));
}

// A balanced or left-leaning node is replaced by its predecessor, a right-leaning one
// by its successor.
TEST(HbtShape, InnerNodeIsReplacedFromItsTallerSide) {
    {
        // Root 4 is balanced, so its predecessor 3 takes its place, and 2 is left leaning toward
        // 1.
        Tree t;
        t.insert_all({4, 2, 6, 1, 3, 5, 7});
        t.erase(4);
        EXPECT_EQ(shape(t.root), "3 2- 1 6 5 7");
        expect_consistent(t.root, {1, 2, 3, 5, 6, 7});
    }
    {
        // Key 8 makes 6 lean right, so its successor 7 replaces it and 5 and 8 become 7's
        // children.
        Tree t;
        t.insert_all({4, 2, 6, 1, 3, 5, 7, 8});
        t.erase(6);
        EXPECT_EQ(shape(t.root), "4 2 1 3 7 5 8");
        expect_consistent(t.root, {1, 2, 3, 4, 5, 7, 8});
    }
    {
        // Root 4 leans right here too, so 5 replaces it, and the 6 subtree rebalances around 7.
        Tree t;
        t.insert_all({4, 2, 6, 1, 3, 5, 7, 8});
        t.erase(4);
        EXPECT_EQ(shape(t.root), "5 2 1 3 7 6 8");
        expect_consistent(t.root, {1, 2, 3, 5, 6, 7, 8});
    }
}

// The next node is fetched before the current one is deleted, since deletion unlinks the current
// node and zeroes its words; keys must come out as 1 to 100 in order.
TEST(HbtShape, TraversalMayDeleteTheVisitedNode) {
    Tree t;
    for (int k = 1; k <= 100; ++k) t.insert(k);
    int seen = 0;
    for (hbt_node *n = hbt_iterate_next(t.root, nullptr); n;) {
        hbt_node *next = hbt_iterate_next(t.root, n);
        EXPECT_EQ(item_of(n)->key, ++seen);
        hbt_delete(&t.root, n, cmp_node);
        hbt_validate(t.root);
        n = next;
    }
    EXPECT_EQ(seen, 100);
    EXPECT_TRUE(hbt_tree_empty(t.root));
}

}  // namespace
