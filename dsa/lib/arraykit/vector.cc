// Creation, access, and the operations that add and remove items.
#include <cstdlib>
#include <cstring>

#include "vector_internal.h"

using namespace arraykit;

namespace {

// free_cb receives the block size for allocators that need it; free does not, so it is ignored.
void default_free(void *mem, size_t) { std::free(mem); }

// Where `item` lies inside the stored items, so that it can be found again after the
// storage moved; -1 when it lies elsewhere.
ptrdiff_t offset_in(const vector_t *vec, const void *item) {
    const auto *base = static_cast<const unsigned char *>(vec->data);
    const auto *p = static_cast<const unsigned char *>(item);
    // Counts only stored items, so a pointer into spare capacity beyond cur_count is treated as
    // outside.
    const size_t used = size_t(vec->cur_count) * vec->item_size;
    if (!base || p < base || p >= base + used) return -1;
    return p - base;
}

}  // namespace

// No comparison: arrays made with these callbacks cannot be sorted or searched, and vector_cmp's
// check fails on them.
extern "C" CORVO_EXPORT const vector_cb vector_default_mem_handler = {std::malloc, default_free,
                                                                      std::realloc, nullptr};

extern "C" CORVO_EXPORT void vector_create(vector_t *vec, size_t item_size, unsigned max_count,
                                           const vector_cb *cbs) noexcept {
    DSA_CHECK(item_size > 0);
    DSA_CHECK(item_size <= UINT32_MAX);
    vec->max_count = max_count;
    vec->capacity = 0;
    vec->cur_count = 0;
    vec->item_size = uint32_t(item_size);
    // The callbacks are copied, so the caller's struct need not outlive the array.
    vec->vector_cb = cbs ? *cbs : vector_default_mem_handler;
    // No storage until the first append; data stays null exactly when capacity is 0.
    vec->data = nullptr;
}

extern "C" CORVO_EXPORT void vector_destroy(vector_t *vec) noexcept {
    // The size given is the whole block, capacity times item size, not only the used part.
    if (vec->data) vec->vector_cb.free_cb(vec->data, size_t(vec->capacity) * vec->item_size);
    std::memset(static_cast<void *>(vec), 0, sizeof *vec);
}

extern "C" CORVO_EXPORT int vector_size(void) noexcept { return int(sizeof(vector_t)); }

extern "C" CORVO_EXPORT void *vector_data(vector_t *vec) noexcept { return vec->data; }

extern "C" CORVO_EXPORT unsigned vector_count(vector_t *vec) noexcept { return vec->cur_count; }

extern "C" CORVO_EXPORT const vector_cb *vector_default_cbs(void) noexcept {
    return &vector_default_mem_handler;
}

extern "C" CORVO_EXPORT int vector_append(vector_t *vec, const void *item) noexcept {
    // Taken before the growth, because a realloc can move the storage and leave item pointing at
    // freed memory.
    const ptrdiff_t inside = offset_in(vec, item);
    if (vec->cur_count == vec->capacity && !vector_grow(vec)) return 0;
    const void *src = inside < 0 ? item : static_cast<unsigned char *>(vec->data) + inside;
    // Raised first because vector_item_ptr checks its index against cur_count.
    ++vec->cur_count;
    std::memmove(vector_item_ptr(vec, vec->cur_count - 1), src, vec->item_size);
    return 1;
}

extern "C" CORVO_EXPORT int vector_insert(vector_t *vec, unsigned idx, const void *item) noexcept {
    // idx equal to the count is refused; adding at the end goes through vector_append only.
    if (idx >= vec->cur_count) return 0;
    ptrdiff_t inside = offset_in(vec, item);
    if (vec->cur_count == vec->capacity && !vector_grow(vec)) return 0;
    unsigned char *at = vector_item_ptr(vec, idx);
    const size_t tail = size_t(vec->cur_count - idx) * vec->item_size;
    // memmove because the tail overlaps its destination one slot up.
    std::memmove(at + vec->item_size, at, tail);
    ++vec->cur_count;
    // An item among those just moved up is now one slot further on.
    if (inside >= ptrdiff_t(size_t(idx) * vec->item_size)) inside += vec->item_size;
    const void *src = inside < 0 ? item : static_cast<unsigned char *>(vec->data) + inside;
    std::memmove(at, src, vec->item_size);
    return 1;
}

extern "C" CORVO_EXPORT int vector_get(vector_t *vec, unsigned idx, void *out) noexcept {
    if (idx >= vec->cur_count) return 0;
    std::memcpy(out, vector_item_ptr(vec, idx), vec->item_size);
    return 1;
}

extern "C" CORVO_EXPORT int vector_del(vector_t *vec, unsigned idx) noexcept {
    if (idx >= vec->cur_count) return 0;
    unsigned char *at = vector_item_ptr(vec, idx);
    const size_t tail = size_t(vec->cur_count - idx - 1) * vec->item_size;
    std::memmove(at, at + vec->item_size, tail);
    --vec->cur_count;
    // Runs after the count drops, so the halving test sees the new count, as the shrink test's
    // 4-in-8 case needs.
    vector_shrink(vec);
    return 1;
}

#if UINTPTR_MAX == 0xFFFFFFFF
// Same nine-word layout that the layout test checks from the outside.
static_assert(sizeof(vector_t) == 36, "the header is nine 32-bit words on the target");
#endif
