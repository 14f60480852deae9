// Searches, neighbour searches, the threaded walk and validation. None of them
// changes the tree.
#include "hbt_internal.h"

using namespace evenwood;

namespace {

// Descends toward `key`; `turned` is the last node where the path went the way that
// leads to the neighbour asked for (left for a successor, right for a predecessor).
hbt_node *neighbour(hbt_node *root, const void *key, hbt_compare_fn cmp, bool next, bool or_equal) {
    // The last node where the path went toward the neighbour asked for: left for a successor,
    // right for a predecessor. It stays null while the path never turns that way, and then no
    // neighbour exists.
    hbt_node *turned = nullptr;
    hbt_node *node = root;
    while (node) {
        const int c = cmp(key, node);
        if (c == 0) {
            if (or_equal) return node;
            // With a right subtree, the successor is that subtree's leftmost node. Without one, it
            // is the last node whose left subtree the path entered.
            if (next) return has_right(node) ? leftmost(right_of(node)) : turned;
            // This mirrors the successor case: the rightmost node of the left subtree, else the
            // last node where the path went right.
            return left_of(node) ? rightmost(left_of(node)) : turned;
        }
        // For a successor (next true), a node counts when the key lies before it (c < 0). For a
        // predecessor, it counts when the key lies after it.
        turned = ((c < 0) == next) ? node : turned;
        node = child_toward(node, c);
    }
    return turned;
}

// Returns the subtree's height, with 0 for empty and 1 for a leaf. Any sign that disagrees with
// the child heights ends the process through DSA_CHECK. For example, left height 2 and right
// height 3 require HBT_PLUS and return 4.
int validate(const hbt_node *node) {
    if (!node) return 0;
    if (is_leaf(node)) {
        DSA_CHECK(hbt_sign(node) == HBT_EQUAL);
        return 1;
    }
    const int lh = validate(left_of(node));
    // right_of gives null for a thread, so threads are never followed as children.
    const int rh = validate(right_of(node));
    if (lh == rh)
        DSA_CHECK(hbt_sign(node) == HBT_EQUAL);
    else if (rh == lh + 1)
        DSA_CHECK(hbt_sign(node) == HBT_PLUS);
    else if (lh == rh + 1)
        DSA_CHECK(hbt_sign(node) == HBT_MINUS);
    else
        DSA_CHECK(FALSE);
    return 1 + (lh > rh ? lh : rh);
}

}  // namespace

// The header's search, with the comparison called through the pointer.
extern "C" CORVO_EXPORT hbt_node *hbt_lookup(hbt_node *root, const void *key,
                                             hbt_compare_fn cmp) noexcept {
    return hbt_lookup_inline(root, key, cmp);
}

extern "C" CORVO_EXPORT hbt_node *hbt_getnext(hbt_node *root, const void *key,
                                              hbt_compare_fn cmp) noexcept {
    return neighbour(root, key, cmp, true, false);
}

extern "C" CORVO_EXPORT hbt_node *hbt_getnext_or_equal(hbt_node *root, const void *key,
                                                       hbt_compare_fn cmp) noexcept {
    return neighbour(root, key, cmp, true, true);
}

extern "C" CORVO_EXPORT hbt_node *hbt_getprev(hbt_node *root, const void *key,
                                              hbt_compare_fn cmp) noexcept {
    return neighbour(root, key, cmp, false, false);
}

extern "C" CORVO_EXPORT hbt_node *hbt_getprev_or_equal(hbt_node *root, const void *key,
                                                       hbt_compare_fn cmp) noexcept {
    return neighbour(root, key, cmp, false, true);
}

extern "C" CORVO_EXPORT hbt_node *hbt_iterate_next(hbt_node *root, hbt_node *node) noexcept {
    // A null node starts the walk at the smallest node.
    if (!node) return root ? leftmost(root) : nullptr;
    // A thread word carries the in-order successor directly, with only the thread bit to clear.
    if (node->hbt_right & kThreadBit)
        return reinterpret_cast<hbt_node *>(node->hbt_right & ~kThreadBit);
    // A right word of 0 marks the largest node: thread_to(nullptr) leaves 0.
    if (!node->hbt_right) return nullptr;
    return leftmost(right_of(node));
}

extern "C" CORVO_EXPORT hbt_node *hbt_max_element(hbt_node *root) noexcept {
    return root ? rightmost(root) : nullptr;
}

// Passes the height back, so callers can check it against a bound.
extern "C" CORVO_EXPORT int hbt_validate(hbt_node *root) noexcept { return validate(root); }
