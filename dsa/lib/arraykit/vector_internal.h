// Item addressing and the storage policy shared by the vector operations.
#pragma once

#include <cstddef>

#include "arraykit.h"
#include "dsa_check.h"

namespace arraykit {

inline unsigned char *vector_item_ptr(vector_t *vec, unsigned idx) {
    DSA_CHECK(idx < vec->cur_count);
    return static_cast<unsigned char *>(vec->data) + size_t(idx) * vec->item_size;
}

// Makes room for one more item; false when the array cannot grow (bound reached,
// size overflow or no memory), leaving it unchanged.
bool vector_grow(vector_t *vec);

// Halves the storage when the count is at most half the capacity.
void vector_shrink(vector_t *vec);

// Sorts the items stably through cmp_cb; false, with the items untouched, when there
// is no memory for the merge.
bool vector_merge_sort(vector_t *vec);

}  // namespace arraykit
