// A crit-bit (PATRICIA) tree over caller-owned nodes.
//
// Keys of different lengths are made prefix-free by reading each key byte as nine
// bits, a 1 ("a byte is here") followed by its eight bits, and every bit past the
// end as 0. Two distinct keys then always differ in some bit, and the tree's
// left-to-right order is bytewise order with a prefix before its extensions.
// Branches record the first bit in which their two sides differ; leaves are the
// callers' nodes, so only branches are allocated.
#include "patricia.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace patricia {
namespace {

struct Branch {
    void *child[2];
    uint32_t bit;
};

constexpr uintptr_t kBranchTag = 1;

bool is_branch(const void *p) { return (reinterpret_cast<uintptr_t>(p) & kBranchTag) != 0; }
Branch *as_branch(const void *p) {
    return reinterpret_cast<Branch *>(reinterpret_cast<uintptr_t>(p) & ~kBranchTag);
}
void *tagged(Branch *b) {
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(b) | kBranchTag);
}

struct Key {
    const uint8_t *bytes;
    size_t length;
};

// Bit `b` of the nine-bits-per-byte reading of the key.
unsigned bit_at(Key k, uint32_t b) {
    const size_t byte = b / 9;
    const unsigned pos = b % 9;
    if (byte >= k.length) return 0;
    if (pos == 0) return 1;
    return (k.bytes[byte] >> (8 - pos)) & 1u;
}

// First bit in which two keys differ, or -1 when they are equal.
int64_t first_difference(Key a, Key b) {
    const size_t common = a.length < b.length ? a.length : b.length;
    for (size_t i = 0; i < common; ++i) {
        const unsigned x = a.bytes[i] ^ b.bytes[i];
        if (x != 0) return static_cast<int64_t>(i * 9 + 1) + (__builtin_clz(x) - 24);
    }
    if (a.length == b.length) return -1;
    return static_cast<int64_t>(common * 9);
}

Key key_of(const patroot *root, const patnode *node) {
    return {patricia_key(root, node), node->pn_length};
}

patnode *leaf_for(const patroot *root, Key k) {
    const void *p = root->pr_top;
    while (is_branch(p)) {
        const Branch *b = as_branch(p);
        p = b->child[bit_at(k, b->bit)];
    }
    return static_cast<patnode *>(const_cast<void *>(p));
}

patnode *leftmost(const void *p) {
    while (p != nullptr && is_branch(p)) p = as_branch(p)->child[0];
    return static_cast<patnode *>(const_cast<void *>(p));
}

// The leftmost node of the subtree right of the last branch where the walk for
// `k` goes left, looking only at branches testing bits below `limit`.
patnode *next_after_walk(const patroot *root, Key k, uint64_t limit, const void **stop) {
    const void *p = root->pr_top;
    const void *right_of_last_left = nullptr;
    while (is_branch(p) && as_branch(p)->bit < limit) {
        const Branch *b = as_branch(p);
        const unsigned dir = bit_at(k, b->bit);
        if (dir == 0) right_of_last_left = b->child[1];
        p = b->child[dir];
    }
    if (stop != nullptr) *stop = p;
    return leftmost(right_of_last_left);
}

}  // namespace
}  // namespace patricia

using namespace patricia;

extern "C" {

patroot *patricia_root_init(patroot *root, int key_is_ptr, unsigned maxlen, unsigned offset) {
    root->pr_top = nullptr;
    root->pr_count = 0;
    root->pr_maxlen = maxlen > UINT16_MAX ? 0 : static_cast<uint16_t>(maxlen);
    root->pr_key_is_ptr = key_is_ptr != 0;
    root->pr_offset = offset > UINT8_MAX ? 0 : static_cast<uint8_t>(offset);
    if (offset > UINT8_MAX) root->pr_maxlen = 0;
    return root;
}

void patricia_node_init_length(patnode *node, size_t length) {
    node->pn_length = length > UINT16_MAX ? 0 : static_cast<uint16_t>(length);
}

const uint8_t *patricia_key(const patroot *root, const patnode *node) {
    const uint8_t *at = reinterpret_cast<const uint8_t *>(node) + sizeof(patnode) + root->pr_offset;
    if (!root->pr_key_is_ptr) return at;
    const uint8_t *key;
    std::memcpy(&key, at, sizeof key);
    return key;
}

int patricia_add(patroot *root, patnode *node) {
    if (node->pn_length == 0 || node->pn_length > root->pr_maxlen) return 0;
    const Key k = key_of(root, node);
    if (root->pr_top == nullptr) {
        root->pr_top = node;
        root->pr_count = 1;
        return 1;
    }
    const int64_t d = first_difference(k, key_of(root, leaf_for(root, k)));
    if (d < 0) return 0;
    auto *branch = static_cast<Branch *>(std::malloc(sizeof(Branch)));
    if (branch == nullptr) return 0;
    const unsigned dir = bit_at(k, static_cast<uint32_t>(d));
    // Branches test increasing bits downwards: the new one goes above the first
    // branch on the key's path that tests a later bit.
    void **slot = &root->pr_top;
    while (is_branch(*slot) && as_branch(*slot)->bit < d) {
        Branch *b = as_branch(*slot);
        slot = &b->child[bit_at(k, b->bit)];
    }
    branch->bit = static_cast<uint32_t>(d);
    branch->child[dir] = node;
    branch->child[1 - dir] = *slot;
    *slot = tagged(branch);
    ++root->pr_count;
    return 1;
}

int patricia_delete(patroot *root, patnode *node) {
    if (root->pr_top == nullptr || node->pn_length == 0) return 0;
    const Key k = key_of(root, node);
    void **slot = &root->pr_top;
    void **parent_slot = nullptr;
    unsigned dir = 0;
    while (is_branch(*slot)) {
        parent_slot = slot;
        Branch *b = as_branch(*slot);
        dir = bit_at(k, b->bit);
        slot = &b->child[dir];
    }
    if (*slot != node) return 0;
    if (parent_slot == nullptr) {
        root->pr_top = nullptr;
    } else {
        Branch *parent = as_branch(*parent_slot);
        *parent_slot = parent->child[1 - dir];
        std::free(parent);
    }
    --root->pr_count;
    return 1;
}

patnode *patricia_get(const patroot *root, size_t length, const void *key) {
    if (root->pr_top == nullptr || length == 0 || length > root->pr_maxlen || key == nullptr)
        return nullptr;
    const Key k = {static_cast<const uint8_t *>(key), length};
    patnode *leaf = leaf_for(root, k);
    return first_difference(k, key_of(root, leaf)) < 0 ? leaf : nullptr;
}

patnode *patricia_lookup(const patroot *root, const void *key) {
    return patricia_get(root, root->pr_maxlen, key);
}

patnode *patricia_getnext(const patroot *root, size_t length, const void *key, int inclusive) {
    if (root->pr_top == nullptr) return nullptr;
    if (key == nullptr) length = 0;
    const Key k = {static_cast<const uint8_t *>(key), length};
    patnode *leaf = leaf_for(root, k);
    const int64_t d = first_difference(k, key_of(root, leaf));
    if (d < 0) return inclusive ? leaf : patricia_find_next(root, leaf);
    // Every node under the subtree reached at bit d agrees with the key before d
    // and with the leaf at d, so the key sorts before all of them or after all.
    const void *subtree = nullptr;
    patnode *after = next_after_walk(root, k, static_cast<uint64_t>(d), &subtree);
    return bit_at(k, static_cast<uint32_t>(d)) == 0 ? leftmost(subtree) : after;
}

patnode *patricia_find_next(const patroot *root, const patnode *node) {
    if (node == nullptr) return leftmost(root->pr_top);
    if (root->pr_top == nullptr) return nullptr;
    const Key k = key_of(root, node);
    if (leaf_for(root, k) != node) return nullptr;
    return next_after_walk(root, k, UINT64_MAX, nullptr);
}

}  // extern "C"
