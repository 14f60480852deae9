// Growth and shrinking of the item storage through the array's callbacks.
#include <cstdint>

#include "vector_internal.h"

namespace arraykit {

namespace {

// The storage size of `count` items, or false when it does not fit a size_t.
bool bytes_for(const vector_t *vec, uint32_t count, size_t *bytes) {
    return !__builtin_mul_overflow(size_t(count), size_t(vec->item_size), bytes);
}

}  // namespace

bool vector_grow(vector_t *vec) {
    if (vec->capacity >= vec->max_count) return false;
    uint32_t want;
    if (vec->capacity == 0)
        want = vec->max_count <= 1 ? vec->max_count : 1;
    else if (__builtin_mul_overflow(vec->capacity, 2u, &want) || want > vec->max_count)
        want = vec->max_count;
    size_t bytes;
    if (!bytes_for(vec, want, &bytes)) return false;
    void *mem = vec->vector_cb.realloc_cb(vec->data, bytes);
    if (!mem) return false;
    vec->data = mem;
    vec->capacity = want;
    return true;
}

void vector_shrink(vector_t *vec) {
    const uint32_t half = vec->capacity / 2;
    if (vec->cur_count > half) return;
    if (half == 0) {
        vec->vector_cb.free_cb(vec->data, size_t(vec->capacity) * vec->item_size);
        vec->data = nullptr;
        vec->capacity = 0;
        return;
    }
    // The smaller size cannot overflow: the larger one was allocated.
    void *mem = vec->vector_cb.realloc_cb(vec->data, size_t(half) * vec->item_size);
    if (mem) {
        vec->data = mem;
        vec->capacity = half;
    }
}

}  // namespace arraykit
