// Insertion in one pass down. Where the current node already leans toward the side
// the path takes and the child there is balanced, the insertion below could make the
// node lean twice; the pass looks one or two levels ahead and rotates first, so the
// walk back up only adjusts signs of the nodes recorded since the last rotation.
#include "hbt_internal.h"

using namespace evenwood;

namespace {

bool same_way(int c, unsigned dir) { return (c < 0) == (dir == HBT_MINUS); }

// Raises the signs from the new leaf upward until a subtree kept its height.
void hbt_signal_increase(PathStack &stack, const hbt_node *from) {
    while (hbt_node *entry = stack.pop()) {
        const unsigned dir = hbt_desc_dir(entry, from, stack.popped_side());
        const unsigned sign = hbt_sign(entry);
        DSA_CHECK(sign != dir);
        const unsigned now = (sign + dir) & 3u;
        hbt_set_sign(entry, now);
        if (now == HBT_EQUAL) return;
        from = entry;
    }
}

struct Descent {
    PathStack stack;
    hbt_node *succ = nullptr;  // last node where the path turned left
    bool duplicate = false;
};

// Links `node` below `parent` on side `dir` when that side is free; false otherwise.
bool link_if_free(hbt_node *parent, unsigned dir, hbt_node *node, hbt_node **next) {
    *next = hbt_descendent(parent, dir);
    if (*next) return false;
    hbt_set_descendent(parent, dir, node);
    return true;
}

// `r` leans toward `d` over a balanced `child` and `node` goes below `child` on the
// inner side: rotate `r` so that the inner grandchild rises. False when linked.
bool inner_case(Descent &w, hbt_node *&r, hbt_node *child, unsigned d, int c2, hbt_node *node,
                hbt_compare_fn cmp) {
    const unsigned inv = hbt_sign_inv(d);
    hbt_node *g = hbt_descendent(child, inv);
    if (!g) {
        // The new node itself rises into r's place; the marker ends the sign walk.
        hbt_set_descendent(child, inv, node);
        w.stack.push(nullptr);
        hbt_rotate_double(r, w.stack.below_top(), inv);
        return false;
    }
    if (hbt_sign(g) != HBT_EQUAL) {
        w.stack.push(r, d);
        w.stack.push(child, inv);
        if (c2 < 0) w.succ = child;
        r = g;
        return true;
    }
    w.stack.push(g);
    hbt_rotate_double(r, w.stack.below_top(), inv);
    const int c3 = cmp(node, g);
    if (c3 == 0) {
        w.duplicate = true;
        return false;
    }
    hbt_node *next = same_way(c3, d) ? child : r;
    const unsigned ndir = same_way(c3, d) ? inv : d;
    // g now holds the child on its side d and r on the other.
    w.stack.note_side(same_way(c3, d) ? d : inv);
    w.succ = c3 < 0 ? g : (d == HBT_MINUS ? r : child);
    w.stack.push(next, ndir);
    return !link_if_free(next, ndir, node, &r);
}

// Walks down from the root, restructuring ahead; links `node` unless a duplicate.
void descend(Descent &w, hbt_node *r, hbt_node *node, hbt_compare_fn cmp) {
    for (;;) {
        const int c = cmp(node, r);
        if (c == 0) {
            w.duplicate = true;
            return;
        }
        const unsigned d = side_of(c);
        w.succ = pick_if_before(c, r, w.succ);
        hbt_node *child = child_toward(r, c);
        if (!child) {
            hbt_set_descendent(r, d, node);
            w.stack.push(r, d);
            return;
        }
        // Look ahead only where r leans toward d over a balanced child. One test of
        // both signs: each alone is as good as random, the two together are rare.
        if (((hbt_sign(r) ^ d) | hbt_sign(child)) != 0) {
            w.stack.push(r, d);
            r = child;
            continue;
        }
        const int c2 = cmp(node, child);
        if (c2 == 0) {
            w.duplicate = true;
            return;
        }
        if (same_way(c2, d)) {
            hbt_rotate_single(r, w.stack.top(), hbt_sign_inv(d));
            w.stack.push(child, d);
            if (d == HBT_MINUS) w.succ = child;
            if (link_if_free(child, d, node, &r)) return;
            continue;
        }
        if (!inner_case(w, r, child, d, c2, node, cmp)) return;
    }
}

}  // namespace

extern "C" CORVO_EXPORT int hbt_insert(hbt_node **root, hbt_node *node,
                                       hbt_compare_fn cmp) noexcept {
    DSA_CHECK((reinterpret_cast<uintptr_t>(node) & kSignBits) == 0);
    if (!*root) {
        *root = node;
        return 1;
    }
    Descent w;
    descend(w, *root, node, cmp);
    if (w.duplicate && w.stack.depth() == 0) return 0;
    if (!w.duplicate) hbt_signal_increase(w.stack, node);
    hbt_node *bottom = w.stack.bottom();
    *root = bottom ? bottom : node;
    if (!w.duplicate && !has_right(node)) node->hbt_right = thread_to(w.succ);
    return w.duplicate ? 0 : 1;
}
