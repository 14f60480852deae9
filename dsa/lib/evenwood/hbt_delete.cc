// Deletion in one pass down. Whenever the path enters the shorter side of a node,
// that node is rotated first so that the removal below cannot make it lean twice;
// the walk back up then only adjusts the signs of the nodes recorded on the way.
#include "hbt_internal.h"

using namespace evenwood;

namespace {

// Lowers the signs from the side `dir` of the stack top upward until a subtree kept
// its height.
void hbt_signal_decrease(PathStack &stack, unsigned dir) {
    hbt_node *entry = stack.pop();
    if (!entry) return;
    unsigned sign = hbt_sign(entry);
    DSA_CHECK(sign != hbt_sign_inv(dir));
    unsigned now = (sign - dir) & 3u;
    hbt_set_sign(entry, now);
    while (now == HBT_EQUAL) {
        hbt_node *prev = entry;
        entry = stack.pop();
        if (!entry) return;
        const unsigned up = hbt_desc_dir(entry, prev, stack.popped_side());
        const unsigned invdir = hbt_sign_inv(up);
        sign = hbt_sign(entry);
        DSA_CHECK(sign != invdir);
        now = (sign - up) & 3u;
        hbt_set_sign(entry, now);
    }
}

// `s` leans toward `d` and its child `g` on side `d` leans back: rotating `p` now would
// unbalance the result. Straightens the zig-zag path below `p` from its far end up, so
// that afterwards p's child on the other side no longer leans toward `d`.
void straighten_zigzag(hbt_node *p, hbt_node *s, hbt_node *g, unsigned d) {
    const unsigned h = hbt_sign_inv(d);
    auto leave = [d, h](size_t k) { return (k % 2 == 0) ? d : h; };
    hbt_node *path[PathStack::kDepth];
    size_t n = 0;
    path[n++] = s;
    path[n++] = g;
    for (;;) {
        hbt_node *next = hbt_descendent(path[n - 1], leave(n - 1));
        if (!next || hbt_sign(next) != leave(n)) break;
        DSA_CHECK(n < PathStack::kDepth);
        path[n++] = next;
    }
    for (size_t k = n; k-- > 0;) {
        const unsigned rot = hbt_sign_inv(leave(k));
        hbt_node *child = hbt_descendent(path[k], leave(k));
        hbt_node *parent = k ? path[k - 1] : p;
        if (hbt_sign(child) == rot)
            hbt_rotate_double(path[k], parent, rot);
        else
            hbt_rotate_single(path[k], parent, rot);
    }
}

// `p` leans away from `d`, the side the deletion continues on: rotate it down on that
// side so that it leans no more. Pushes the risen node, then `p`.
void hbt_delete_balance(PathStack &stack, hbt_node *p, unsigned d) {
    const unsigned h = hbt_sign_inv(d);
    for (;;) {
        hbt_node *s = hbt_descendent(p, h);
        if (hbt_sign(s) != d) {
            hbt_rotate_single(p, stack.top(), d);
            stack.push(s, d);
            stack.push(p, d);
            return;
        }
        hbt_node *gchild = hbt_descendent(s, d);
        DSA_CHECK(gchild);
        if (hbt_sign(gchild) != h) {
            hbt_rotate_double(p, stack.top(), d);
            stack.push(gchild, d);
            stack.push(p, d);
            return;
        }
        straighten_zigzag(p, s, gchild, d);
    }
}

// Walks from the root `r` to `node`, rebalancing ahead; the stack top ends as node's parent.
void descend_to(PathStack &stack, hbt_node *r, const hbt_node *node, hbt_compare_fn cmp) {
    for (;;) {
        const int res = cmp(node, r);
        DSA_CHECK(res);
        const unsigned d = res < 0 ? HBT_MINUS : HBT_PLUS;
        hbt_node *desc = child_toward(r, res);
        DSA_CHECK(desc);
        const bool short_side = d == hbt_sign_inv(hbt_sign(r));
        if (short_side && (hbt_sign(desc) != HBT_EQUAL || (desc == node && is_leaf(node))))
            hbt_delete_balance(stack, r, d);
        else
            stack.push(r, d);
        if (desc == node) return;
        r = desc;
    }
}

void remove_leaf(PathStack &stack, hbt_node *parent, const hbt_node *node) {
    const unsigned dir = hbt_desc_dir(parent, node, stack.side_at(stack.depth()));
    if (dir == HBT_MINUS)
        set_left(parent, nullptr);
    else
        parent->hbt_right = node->hbt_right;
    hbt_signal_decrease(stack, dir);
}

// Replaces `node` (which has a child) by its neighbour on its taller side.
void remove_inner(PathStack &stack, hbt_node *parent, hbt_node *node) {
    const unsigned first = hbt_sign(node) == HBT_PLUS ? HBT_PLUS : HBT_MINUS;
    const unsigned second = hbt_sign_inv(first);
    stack.push(node, first);
    const size_t node_at = stack.depth();
    hbt_node *x = hbt_descendent(node, first);
    while (hbt_node *next = hbt_descendent(x, second)) {
        if (second == hbt_sign_inv(hbt_sign(x)))
            hbt_delete_balance(stack, x, second);
        else
            stack.push(x, second);
        x = next;
    }
    hbt_node *repl = x;
    if (first == HBT_PLUS && left_of(node)) rightmost(left_of(node))->hbt_right = thread_to(repl);
    stack.at(node_at) = repl;
    const bool direct = stack.depth() == node_at;
    const unsigned removal = direct ? first : second;
    if (parent)
        hbt_set_descendent(parent, hbt_desc_dir(parent, node, stack.side_at(node_at - 1)), repl);
    hbt_node *former = direct ? node : stack.top();
    if (is_leaf(repl)) {
        if (repl->hbt_right == thread_to(node)) repl->hbt_right = thread_to(repl);
        if (removal == HBT_PLUS)
            former->hbt_right = repl->hbt_right;
        else
            set_left(former, nullptr);
    } else {
        hbt_node *child = hbt_descendent(repl, hbt_sign(repl));
        if (removal == HBT_PLUS) {
            former->hbt_right = reinterpret_cast<uintptr_t>(child);
        } else {
            set_left(former, child);
            child->hbt_right = thread_to(former == node ? repl : former);
        }
    }
    repl->hbt_left = node->hbt_left;
    repl->hbt_right = node->hbt_right;
    hbt_signal_decrease(stack, removal);
}

}  // namespace

extern "C" CORVO_EXPORT void hbt_delete(hbt_node **root, hbt_node *node,
                                        hbt_compare_fn cmp) noexcept {
    hbt_node *desc = *root;
    DSA_CHECK(desc);
    PathStack stack;
    if (node != desc) descend_to(stack, desc, node, cmp);
    hbt_node *parent = stack.top();
    if (is_leaf(node)) {
        if (!parent) {
            *root = nullptr;
        } else {
            remove_leaf(stack, parent, node);
            *root = stack.bottom();
        }
    } else {
        remove_inner(stack, parent, node);
        *root = stack.bottom();
    }
    node->hbt_left = 0;
    node->hbt_right = 0;
}
