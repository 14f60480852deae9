/* A C caller of the inline search, its comparison a function of its own named at the
 * call: the form the compiler can inline. Built as C to keep the header's inline code
 * plain C. */
#include "hbt_inline_c.h"

static int by_key(const void *key, const hbt_node *n) {
    const int a = *(const int *)key;
    const int b = ((const struct c_item *)(const void *)n)->key;
    return (a > b) - (a < b);
}

hbt_node *c_lookup(hbt_node *root, int key) { return hbt_lookup_inline(root, &key, by_key); }
