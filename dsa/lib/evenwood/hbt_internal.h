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
// the end of the path: the public header's choice without a branch.
inline hbt_node *child_toward(const hbt_node *node, int c) { return hbt_child_toward(node, c); }

// The side a comparison result points to, computed rather than chosen by a jump.
inline unsigned side_of(int c) { return HBT_PLUS | (unsigned(c >> 31) & 2u); }

// `a` where `c` is negative, else `b`; without a jump, like the side itself.
inline hbt_node *pick_if_before(int c, hbt_node *a, hbt_node *b) {
    const uintptr_t m = uintptr_t(0) - uintptr_t(c < 0);
    return reinterpret_cast<hbt_node *>((reinterpret_cast<uintptr_t>(a) & m) |
                                        (reinterpret_cast<uintptr_t>(b) & ~m));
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

// hbt_desc_dir with the side the pass went down from `node`, when it knows it: a
// right guess is confirmed without a branch on the side itself; anything else goes
// through the full check.
inline unsigned hbt_desc_dir(const hbt_node *node, const hbt_node *desc, unsigned side) {
    const uintptr_t left = uintptr_t(0) - uintptr_t(side == HBT_MINUS);
    const uintptr_t held = (node->hbt_left & ~kSignBits & left) | (node->hbt_right & ~left);
    if (held == reinterpret_cast<uintptr_t>(desc) && side != HBT_EQUAL) return side;
    return hbt_desc_dir(node, desc);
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

// Nodes recorded on the way down, above a null bottom marker, each with the side the
// pass went down from it (HBT_EQUAL where it did not note one). The entry right above
// the marker is always the current root of the whole tree. An AVL tree of height h
// holds at least Fib(h + 2) - 1 nodes, so 128 entries cover every tree that fits in
// a 64-bit address space, markers included.
class PathStack {
public:
    static constexpr size_t kDepth = 128;

    void push(hbt_node *node, unsigned side = HBT_EQUAL) {
        DSA_CHECK(top_ + 1 < kDepth);
        ++top_;
        entries_[top_] = node;
        sides_[top_] = static_cast<unsigned char>(side);
    }
    // Notes the side the pass goes down from the top entry.
    void note_side(unsigned side) { sides_[top_] = static_cast<unsigned char>(side); }
    // The marker at the bottom stops every walk back up.
    hbt_node *pop() { return top_ ? entries_[top_--] : nullptr; }
    // The side noted with the entry that the last pop() returned.
    unsigned popped_side() const { return sides_[top_ + 1]; }
    hbt_node *top() const { return entries_[top_]; }
    unsigned side_at(size_t i) const { return sides_[i]; }
    hbt_node *below_top() const { return entries_[top_ - 1]; }
    size_t depth() const { return top_; }
    hbt_node *&at(size_t i) { return entries_[i]; }
    // The tree's root after the pass: the entry above the marker.
    hbt_node *bottom() const { return entries_[1]; }

    PathStack() { entries_[0] = entries_[1] = nullptr; }

private:
    hbt_node *entries_[kDepth];
    unsigned char sides_[kDepth];
    size_t top_ = 0;
};

void hbt_rotate_single(hbt_node *p, hbt_node *parent, unsigned dir);
void hbt_rotate_double(hbt_node *p, hbt_node *parent, unsigned dir);

}  // namespace evenwood
