// Records with an embedded node, their comparison, and a full structural check of a
// tree (order, signs, threads) for the tree tests.
#ifndef EVENWOOD_TESTS_HBT_TEST_UTIL_H
#define EVENWOOD_TESTS_HBT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "evenwood.h"

namespace hbt_test {

// The node deliberately not first, as callers may embed it anywhere.
struct Item {
    int key;
    hbt_node node;
};

inline Item *item_of(const hbt_node *n) {
    return reinterpret_cast<Item *>(reinterpret_cast<char *>(const_cast<hbt_node *>(n)) -
                                    offsetof(Item, node));
}

// Insert and delete pass the node itself as the key (cmp_node, which counts its
// calls); the searches here pass a plain int (cmp_int).
inline int g_compares = 0;
inline int cmp_node(const void *key, const hbt_node *n) {
    ++g_compares;
    const int a = item_of(static_cast<const hbt_node *>(key))->key;
    const int b = item_of(n)->key;
    return a < b ? -1 : a > b;
}
inline int cmp_int(const void *key, const hbt_node *n) {
    const int a = *static_cast<const int *>(key);
    const int b = item_of(n)->key;
    return a < b ? -1 : a > b;
}

inline unsigned sign_of(const hbt_node *n) { return unsigned(n->hbt_left & 3u); }
inline hbt_node *left_of(const hbt_node *n) {
    return reinterpret_cast<hbt_node *>(n->hbt_left & ~uintptr_t(3));
}
inline hbt_node *right_of(const hbt_node *n) {
    return (n->hbt_right & 1u) ? nullptr : reinterpret_cast<hbt_node *>(n->hbt_right);
}

// "4+ 2 1 3": keys in preorder, with '+' or '-' for a leaning node.
inline void preorder(const hbt_node *n, std::string &out) {
    if (!n) return;
    if (!out.empty()) out += ' ';
    out += std::to_string(item_of(n)->key);
    if (sign_of(n) == HBT_PLUS)
        out += '+';
    else if (sign_of(n) == HBT_MINUS)
        out += '-';
    preorder(left_of(n), out);
    preorder(right_of(n), out);
}
inline std::string shape(const hbt_node *root) {
    std::string s;
    preorder(root, s);
    return s;
}

// Collects the in-order sequence by recursion (independent of the threads).
inline void inorder(hbt_node *n, std::vector<hbt_node *> &out) {
    if (!n) return;
    inorder(left_of(n), out);
    out.push_back(n);
    inorder(right_of(n), out);
}

// Signs, order against the model, threads, and the threaded walk.
inline void expect_consistent(hbt_node *root, const std::set<int> &model) {
    hbt_validate(root);
    std::vector<hbt_node *> nodes;
    inorder(root, nodes);
    ASSERT_EQ(nodes.size(), model.size());
    auto it = model.begin();
    for (size_t i = 0; i < nodes.size(); ++i, ++it) {
        ASSERT_EQ(item_of(nodes[i])->key, *it);
        if (!right_of(nodes[i])) {
            const uintptr_t want =
                i + 1 < nodes.size() ? reinterpret_cast<uintptr_t>(nodes[i + 1]) | 1u : 0u;
            ASSERT_EQ(nodes[i]->hbt_right, want) << "thread of key " << *it;
        }
    }
    hbt_node *walk = nullptr;
    for (hbt_node *expected : nodes) {
        walk = hbt_iterate_next(root, walk);
        ASSERT_EQ(walk, expected);
    }
    ASSERT_EQ(hbt_iterate_next(root, walk), nullptr);
    ASSERT_EQ(hbt_max_element(root), nodes.empty() ? nullptr : nodes.back());
}

}  // namespace hbt_test

#endif  // EVENWOOD_TESTS_HBT_TEST_UTIL_H
