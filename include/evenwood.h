/*
 * evenwood.h - threaded height-balanced tree.
 *
 * An intrusive ordered container: an AVL tree whose nodes live inside the
 * caller's records and whose empty right links are threaded to the in-order
 * successor, so that a full walk needs no stack and no parent pointers.
 *
 * Contract:
 * - The caller owns every node and the root pointer; the library allocates
 *   nothing and keeps no state between calls. Calls on one tree are serialised
 *   by the caller; different trees are independent.
 * - A node is two pointer-sized words. Word 0 is the left child with the node's
 *   sign in its two low bits; word 1 is the right child, or a thread to the
 *   successor with bit 0 set, or 0 for the maximum. Nodes must therefore be at
 *   least 4-byte aligned. A node outside every tree has both words zero.
 * - Invariants: in-order sequence strictly ascending under the comparison
 *   callback; every sign is the right subtree's height minus the left's
 *   (-1, 0 or +1); every node without a right child carries the thread.
 * - Rebalancing happens on the single way down (insertion looks one or two
 *   levels ahead, deletion restructures the short side before it descends), so
 *   the tree shapes are fixed by the sequence of calls.
 * - Costs: insert, delete and searches O(log n) with one comparison per level
 *   (insertion at most two more); iteration O(1) amortised per step.
 * - Broken invariants and misuse (deleting a node that is not in the tree) end
 *   the process through the platform's assertion routine.
 * - Inline form: a caller whose comparison function is a constant at the call (a
 *   function of its own, named there) can search with hbt_lookup_inline instead of
 *   hbt_lookup, and the compiler can then inline the comparison, as in a tree
 *   generated for one key type. The result is the same. Written without jumps, as
 *   (a > b) - (a < b) is, such a comparison costs a few instructions per level.
 */
#ifndef CORVO_EVENWOOD_H
#define CORVO_EVENWOOD_H

#include <stdint.h>

#include "version_stamp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Signs and directions share their values: HBT_PLUS is the right side. */
#define HBT_EQUAL 0u
#define HBT_PLUS 1u
#define HBT_MINUS 3u

/* The tree node, embedded anywhere in the caller's record. */
typedef struct hbt_node {
    uintptr_t hbt_left;  /* left child, or 0; bits 0-1: the node's sign */
    uintptr_t hbt_right; /* right child; thread to the successor | 1; or 0 */
} hbt_node;

/* Orders `key` against `node`: negative before, 0 equal, positive after.
 * Insertion and deletion pass the node being inserted or removed as the key. */
typedef int (*hbt_compare_fn)(const void *key, const hbt_node *node);

/* Links `node` (both words zero); 1 when linked, 0 when an equal node is present. */
CORVO_EXPORT int hbt_insert(hbt_node **root, hbt_node *node, hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* Unlinks `node`, which must be in the tree, and zeroes its two words. */
CORVO_EXPORT void hbt_delete(hbt_node **root, hbt_node *node, hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* The node equal to `key`, or NULL. */
CORVO_EXPORT hbt_node *hbt_lookup(hbt_node *root, const void *key,
                                  hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* The smallest node strictly after `key`, or NULL. */
CORVO_EXPORT hbt_node *hbt_getnext(hbt_node *root, const void *key,
                                   hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* The node equal to `key`, else the smallest node after it, or NULL. */
CORVO_EXPORT hbt_node *hbt_getnext_or_equal(hbt_node *root, const void *key,
                                            hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* The largest node strictly before `key`, or NULL. */
CORVO_EXPORT hbt_node *hbt_getprev(hbt_node *root, const void *key,
                                   hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* The node equal to `key`, else the largest node before it, or NULL. */
CORVO_EXPORT hbt_node *hbt_getprev_or_equal(hbt_node *root, const void *key,
                                            hbt_compare_fn cmp) CORVO_NOEXCEPT;

/* The first node for a NULL `node`, else the successor of `node`; NULL at the end. */
CORVO_EXPORT hbt_node *hbt_iterate_next(hbt_node *root, hbt_node *node) CORVO_NOEXCEPT;

/* The largest node, or NULL for an empty tree. */
CORVO_EXPORT hbt_node *hbt_max_element(hbt_node *root) CORVO_NOEXCEPT;

/* Checks every sign against the subtree heights; the tree's height (0 when empty). */
CORVO_EXPORT int hbt_validate(hbt_node *root) CORVO_NOEXCEPT;

#if defined(__GNUC__)
#define HBT_INLINE static inline __attribute__((always_inline))
#else
#define HBT_INLINE static inline
#endif

/* The child of `node` on the side a comparison result points to (left for negative),
 * or NULL where the path ends (no left child, a thread or 0 on the right). */
HBT_INLINE hbt_node *hbt_child_toward(const hbt_node *node, int c) {
    /* A mask rather than a conditional, so that no compiler turns the choice of side,
     * as good as random, into a jump that the processor mispredicts half the time. */
    const uintptr_t left = (uintptr_t)0 - (uintptr_t)(c < 0);
    const uintptr_t next = (node->hbt_left & ~(uintptr_t)3 & left) | (node->hbt_right & ~left);
    return (next & 1u) ? (hbt_node *)0 : (hbt_node *)next;
}

/* hbt_lookup, for a comparison the compiler can inline: the same search. */
HBT_INLINE hbt_node *hbt_lookup_inline(hbt_node *root, const void *key, hbt_compare_fn cmp) {
    hbt_node *node = root;
    while (node) {
        const int c = cmp(key, node);
        if (c == 0) break;
        node = hbt_child_toward(node, c);
    }
    return node;
}

/* True when the tree is empty. */
static inline int hbt_tree_empty(const hbt_node *root) { return root == 0; }

/* True when `node` is linked into the tree: a non-zero word, or the tree's maximum
 * (the maximum of a one-node subtree has both words zero while linked). */
static inline int hbt_node_on_thread(hbt_node *root, hbt_node *node) {
    return node->hbt_left != 0 || node->hbt_right != 0 || node == hbt_max_element(root);
}

#ifdef __cplusplus
}
#endif

#endif /* CORVO_EVENWOOD_H */
