/* The C caller of hbt_inline_c.c: records with the node first, ordered by key. */
#ifndef EVENWOOD_TESTS_HBT_INLINE_C_H
#define EVENWOOD_TESTS_HBT_INLINE_C_H

#include "evenwood.h"

#ifdef __cplusplus
extern "C" {
#endif

struct c_item {
    hbt_node node;
    int key;
};

/* hbt_lookup_inline with the C caller's comparison. */
hbt_node *c_lookup(hbt_node *root, int key);

#ifdef __cplusplus
}
#endif

#endif /* EVENWOOD_TESTS_HBT_INLINE_C_H */
