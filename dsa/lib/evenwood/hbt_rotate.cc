// The two rotations of the top-down passes.
#include "hbt_internal.h"

namespace evenwood {

namespace {

// Moves the parent's link from `old_child` to `new_child`; no parent means `old_child`
// was the root, which the caller's path stack tracks.
void relink_parent(hbt_node *parent, const hbt_node *old_child, hbt_node *new_child) {
    if (parent) hbt_set_descendent(parent, hbt_desc_dir(parent, old_child), new_child);
}

// Gives `node` a right child, or a thread to `succ` when `child` is none.
void set_right_or_thread(hbt_node *node, hbt_node *child, const hbt_node *succ) {
    node->hbt_right = child ? reinterpret_cast<uintptr_t>(child) : thread_to(succ);
}

}  // namespace

// `p` goes down on side `dir`; its child on the other side rises. The signs are those
// of a rotation that keeps the subtree's height, the only kind the passes make.
void hbt_rotate_single(hbt_node *p, hbt_node *parent, unsigned dir) {
    const unsigned inv = hbt_sign_inv(dir);
    hbt_node *c = hbt_descendent(p, inv);
    relink_parent(parent, p, c);
    hbt_node *inner = hbt_descendent(c, dir);
    if (dir == HBT_MINUS)
        set_right_or_thread(p, inner, c);
    else
        set_left(p, inner);
    hbt_set_descendent(c, dir, p);
    const unsigned c_sign = hbt_sign(c);
    hbt_set_sign(p, hbt_sign_inv(c_sign));
    hbt_set_sign(c, dir);
}

// `p` goes down on side `dir`, its child `c` on the other side stays, and `c`'s inner
// child `g` rises above both.
void hbt_rotate_double(hbt_node *p, hbt_node *parent, unsigned dir) {
    const unsigned inv = hbt_sign_inv(dir);
    hbt_node *c = hbt_descendent(p, inv);
    hbt_node *g = hbt_descendent(c, dir);
    relink_parent(parent, p, g);
    hbt_node *g_dir = hbt_descendent(g, dir);
    hbt_node *g_inv = hbt_descendent(g, inv);
    const unsigned c_sign = hbt_sign(c);
    const unsigned g_sign = hbt_sign(g);
    if (dir == HBT_MINUS) {
        set_right_or_thread(p, g_dir, g);
        set_left(c, g_inv);
    } else {
        set_left(p, g_dir);
        set_right_or_thread(c, g_inv, g);
    }
    hbt_set_descendent(g, dir, p);
    hbt_set_descendent(g, inv, c);
    hbt_set_sign(p, hbt_descendent(p, dir) ? dir : HBT_EQUAL);
    hbt_set_sign(g, c_sign);
    hbt_set_sign(c, (g_sign == c_sign && hbt_descendent(c, inv)) ? inv : HBT_EQUAL);
}

}  // namespace evenwood

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(hbt_node) == 8, "a node is two 32-bit words on the target");
#endif
