/*
 * patricia.h - an ordered tree of caller-owned nodes keyed by byte strings.
 *
 * Contract:
 * - The caller embeds a `patnode` at the start of each record, records the key's
 *   length with patricia_node_init_length, and keeps the key where the root says:
 *   right after the node header plus `offset` bytes, either the key bytes
 *   themselves or (key_is_ptr) a pointer to them. The key must not change while
 *   the node is in a tree.
 * - Keys are 1 to `maxlen` bytes; two keys are equal when length and bytes agree.
 *   Order is bytewise, a key before every longer key it is a prefix of (as with
 *   memcmp followed by the lengths).
 * - The tree never owns or frees records. It allocates one small branch per node
 *   beyond the first; adding fails (0) when that allocation fails.
 * - Costs: add, delete, get, lookup, getnext and find_next walk one path of the
 *   tree, O(key bits) and never more than O(number of nodes).
 * - No locking: callers serialise.
 */
#ifndef CORVO_PLATFORM_PATRICIA_H
#define CORVO_PLATFORM_PATRICIA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Node header; 8 bytes, so a key pointer right after it is aligned on every ABI. */
typedef struct patnode {
    uint16_t pn_length; /* key length in bytes; 0 until initialised */
    uint16_t pn_spare;
    uint32_t pn_spare2;
} patnode;

typedef struct patroot {
    void *pr_top;       /* internal: a node or a branch */
    uint32_t pr_count;  /* nodes in the tree */
    uint16_t pr_maxlen; /* longest key accepted */
    uint8_t pr_key_is_ptr;
    uint8_t pr_offset; /* key position after the node header */
} patroot;

/* Makes `root` an empty tree; returns root. A maxlen of 0 or above 65535 makes a tree that refuses
 * every key. */
patroot *patricia_root_init(patroot *root, int key_is_ptr, unsigned maxlen, unsigned offset);
/* Records the key length of a node not in a tree; a length above 65535 is recorded as 0 (refused).
 */
void patricia_node_init_length(patnode *node, size_t length);
/* Adds a node; 1 when added, 0 when refused (bad length, duplicate key, no memory). */
int patricia_add(patroot *root, patnode *node);
/* Removes a node; 1 when removed, 0 when it is not in this tree. */
int patricia_delete(patroot *root, patnode *node);
/* The node whose key is exactly these `length` bytes, or NULL. */
patnode *patricia_get(const patroot *root, size_t length, const void *key);
/* patricia_get with the tree's maximum length, for trees of fixed-length keys. */
patnode *patricia_lookup(const patroot *root, const void *key);
/* The node with the smallest key above `key` (or equal to it when `inclusive`), or NULL. */
patnode *patricia_getnext(const patroot *root, size_t length, const void *key, int inclusive);
/* The node after `node` in key order, the first for NULL; NULL after the last. */
patnode *patricia_find_next(const patroot *root, const patnode *node);
/* The key bytes of a node of this tree. */
const uint8_t *patricia_key(const patroot *root, const patnode *node);

#ifdef __cplusplus
}
#endif

#endif /* CORVO_PLATFORM_PATRICIA_H */
