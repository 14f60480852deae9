/*
 * hbt_internal.h - node words, directions, the path stack and the rotations
 * shared by the insertion and deletion passes.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsa_check.h"
#include "evenwood.h"

namespace evenwood {

// Named so that a failed direction check reads "FALSE".
inline constexpr bool FALSE = false;

inline constexpr uintptr_t kSignBits = 3;
inline constexpr uintptr_t kThreadBit = 1;

inline unsigned hbt_sign(const hbt_node *node) { return unsigned(node->hbt_left & kSignBits); }
inline void hbt_set_sign(hbt_node *node, unsigned sign) {
    node->hbt_left = (node->hbt_left & ~kSignBits) | sign;
}
inline unsigned hbt_sign_inv(unsigned sign) { return (4u - sign) & 3u; }

inline hbt_node *left_of(const hbt_node *node) {
    return reinterpret_cast<hbt_node *>(node->hbt_left & ~kSignBits);
}
// The real right child; a thread or 0 gives none.
inline hbt_node *right_of(const hbt_node *node) {
    return (node->hbt_right & kThreadBit) ? nullptr : reinterpret_cast<hbt_node *>(node->hbt_right);
}
inline bool has_right(const hbt_node *node) { return right_of(node) != nullptr; }
inline bool is_leaf(const hbt_node *node) { return !left_of(node) && !has_right(node); }
inline uintptr_t thread_to(const hbt_node *succ) {
    return succ ? reinterpret_cast<uintptr_t>(succ) | kThreadBit : 0;
}
inline void set_left(hbt_node *node, hbt_node *child) {
    node->hbt_left = reinterpret_cast<uintptr_t>(child) | (node->hbt_left & kSignBits);
}

// The child on the side a comparison result points to (left for negative), or null at
// the end of the path. Chosen without a branch: the side is as good as random, and a
// mispredicted jump per level would cost more than the comparison itself.
inline hbt_node *child_toward(const hbt_node *node, int c) {
    const uintptr_t mask = uintptr_t(0) - uintptr_t(c < 0);
    const uintptr_t next = ((node->hbt_left & ~kSignBits) & mask) | (node->hbt_right & ~mask);
    return (next & kThreadBit) ? nullptr : reinterpret_cast<hbt_node *>(next);
}

// Child access by direction: inline, as every pass calls them at each level.
inline hbt_node *hbt_descendent(const hbt_node *node, unsigned dir) {
    if (dir == HBT_PLUS) return right_of(node);
    if (dir == HBT_MINUS) return left_of(node);
    DSA_CHECK(FALSE);
    return nullptr;
}

// A null right child leaves the word 0; the caller threads it where needed.
inline void hbt_set_descendent(hbt_node *node, unsigned dir, hbt_node *child) {
    if (dir == HBT_PLUS)
        node->hbt_right = reinterpret_cast<uintptr_t>(child);
    else if (dir == HBT_MINUS)
        set_left(node, child);
    else
        DSA_CHECK(FALSE);
}

inline unsigned hbt_desc_dir(const hbt_node *node, const hbt_node *desc) {
    if (left_of(node) == desc) return HBT_MINUS;
    DSA_CHECK(hbt_descendent(node, HBT_PLUS) == desc);
    return HBT_PLUS;
}

// The leftmost node of a subtree.
inline hbt_node *leftmost(hbt_node *node) {
    while (hbt_node *l = left_of(node)) node = l;
    return node;
}

// The rightmost node of a subtree.
inline hbt_node *rightmost(hbt_node *node) {
    while (hbt_node *r = right_of(node)) node = r;
    return node;
}

// Nodes recorded on the way down, above a null bottom marker. The entry right above
// the marker is always the current root of the whole tree. An AVL tree of height h
// holds at least Fib(h + 2) - 1 nodes, so 128 entries cover every tree that fits in
// a 64-bit address space, markers included.
class PathStack {
public:
    static constexpr size_t kDepth = 128;

    void push(hbt_node *node) {
        DSA_CHECK(top_ + 1 < kDepth);
        entries_[++top_] = node;
    }
    // The marker at the bottom stops every walk back up.
    hbt_node *pop() { return top_ ? entries_[top_--] : nullptr; }
    hbt_node *top() const { return entries_[top_]; }
    hbt_node *below_top() const { return entries_[top_ - 1]; }
    size_t depth() const { return top_; }
    hbt_node *&at(size_t i) { return entries_[i]; }
    // The tree's root after the pass: the entry above the marker.
    hbt_node *bottom() const { return entries_[1]; }

    PathStack() { entries_[0] = entries_[1] = nullptr; }

private:
    hbt_node *entries_[kDepth];
    size_t top_ = 0;
};

void hbt_rotate_single(hbt_node *p, hbt_node *parent, unsigned dir);
void hbt_rotate_double(hbt_node *p, hbt_node *parent, unsigned dir);

}  // namespace evenwood
