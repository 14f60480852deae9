// Every consistency check ends the process with its expression, whatever NDEBUG says.
// Trees are corrupted on purpose, some of them from inside the comparison callback
// to reach a check in the middle of a pass.
#include "hbt_test_util.h"

#include <deque>
#include <functional>
#include <regex>

using namespace hbt_test;

namespace {

std::string failed(const std::string &expr) {
    static const std::regex special(R"([()\[\]{}.*+?|^$\\])");
    return "Assertion `" + std::regex_replace(expr, special, R"(\$&)") + "' failed";
}

struct Tree {
    hbt_node *root = nullptr;
    std::deque<Item> items;

    explicit Tree(std::initializer_list<int> keys) {
        for (int k : keys) insert(k);
    }
    Item &insert(int key) {
        items.push_back(Item{key, {0, 0}});
        hbt_insert(&root, &items.back().node, cmp_node);
        return items.back();
    }
    hbt_node *node(int key) {
        hbt_node *n = hbt_lookup(root, &key, cmp_int);
        return n;
    }
};

void set_sign(hbt_node *n, unsigned sign) { n->hbt_left = (n->hbt_left & ~uintptr_t(3)) | sign; }

// A comparison that runs `hook` once, when it first compares with the node `at`.
std::function<void()> g_hook;
const hbt_node *g_hook_at = nullptr;
int cmp_with_hook(const void *key, const hbt_node *n) {
    if (n == g_hook_at && g_hook) {
        auto hook = std::move(g_hook);
        g_hook = nullptr;
        hook();
    }
    return cmp_node(key, n);
}

TEST(HbtDeathTest, DeletingANodeThatIsNotInTheTree) {
    Tree t{2, 1, 3};
    Item stranger{4, {0, 0}};
    EXPECT_DEATH(hbt_delete(&t.root, &stranger.node, cmp_node), failed("desc"));
    hbt_node *empty = nullptr;
    EXPECT_DEATH(hbt_delete(&empty, &stranger.node, cmp_node), failed("desc"));
}

TEST(HbtDeathTest, DeletingANodeWhoseTwinIsInTheTree) {
    Tree t{2, 1, 3};
    Item twin{3, {0, 0}};
    EXPECT_DEATH(hbt_delete(&t.root, &twin.node, cmp_node), failed("res"));
}

TEST(HbtDeathTest, ValidateRejectsWrongSigns) {
    struct Case {
        int key;
        unsigned sign;
        const char *expr;
    } cases[] = {
        {1, HBT_PLUS, "hbt_sign(node) == HBT_EQUAL"},   // a leaf
        {2, HBT_MINUS, "hbt_sign(node) == HBT_EQUAL"},  // equal heights
        {3, HBT_EQUAL, "hbt_sign(node) == HBT_PLUS"},
    };
    for (const Case &c : cases) {
        Tree t{2, 1, 3, 4};
        set_sign(t.node(c.key), c.sign);
        if (c.key == 2) set_sign(t.node(3), HBT_EQUAL), t.node(3)->hbt_right = 0;
        EXPECT_DEATH(hbt_validate(t.root), failed(c.expr)) << c.key;
    }
    Tree left{3, 2, 4, 1};
    set_sign(left.node(3), HBT_PLUS);
    EXPECT_DEATH(hbt_validate(left.root), failed("hbt_sign(node) == HBT_MINUS"));
    Tree lopsided{2, 1, 3, 4};
    lopsided.root->hbt_left &= uintptr_t(3);  // cut 1 off: 2+ over nothing and 3+ over 4
    EXPECT_DEATH(hbt_validate(lopsided.root), failed("FALSE"));
}

TEST(HbtDeathTest, InsertionFindsANodeLeaningTwice) {
    Tree t{1, 2};
    set_sign(t.node(2), HBT_PLUS);  // 2 claims a right subtree it does not have
    Item three{3, {0, 0}};
    EXPECT_DEATH(hbt_insert(&t.root, &three.node, cmp_node), failed("sign != dir"));
}

TEST(HbtDeathTest, InsertionFindsARecordedParentWithoutItsChild) {
    Tree t{2, 1, 3};
    g_hook_at = t.node(3);
    hbt_node *root = t.root;
    g_hook = [root] { root->hbt_right |= 1u; };  // 3 is now a thread, not a child
    Item four{4, {0, 0}};
    EXPECT_DEATH(hbt_insert(&t.root, &four.node, cmp_with_hook),
                 failed("hbt_descendent(node, HBT_PLUS) == desc"));
}

TEST(HbtDeathTest, DeletionFindsANodeLeaningTwice) {
    Tree t{2, 1, 3, 4};
    g_hook_at = t.node(3);
    hbt_node *root = t.root;
    g_hook = [root] { set_sign(root, HBT_MINUS); };
    EXPECT_DEATH(hbt_delete(&t.root, t.node(4), cmp_with_hook), failed("sign != invdir"));
}

TEST(HbtDeathTest, DeletionRebalancesOverAMissingGrandchild) {
    Tree t{3, 2, 4, 1};
    set_sign(t.node(2), HBT_PLUS);  // 2 claims a right child
    EXPECT_DEATH(hbt_delete(&t.root, t.node(4), cmp_node), failed("gchild"));
}

TEST(HbtDeathTest, ReplacementWithAChildButNoSide) {
    Tree t{2, 1, 3, 4};
    set_sign(t.node(3), HBT_EQUAL);  // 3 has a right child but says it is balanced
    EXPECT_DEATH(hbt_delete(&t.root, t.node(2), cmp_node), failed("FALSE"));
}

TEST(HbtDeathTest, MisalignedNode) {
    alignas(8) unsigned char raw[sizeof(hbt_node) + 8] = {};
    auto *odd = reinterpret_cast<hbt_node *>(raw + 2);
    Tree t{1};
    EXPECT_DEATH(hbt_insert(&t.root, odd, cmp_node), "Assertion");
}

}  // namespace
