// Sorting, binary search and the comparison of two arrays through cmp_cb.
#include <cstdlib>

#include "vector_internal.h"

using namespace arraykit;

extern "C" CORVO_EXPORT int vector_sort(vector_t *vec) noexcept {
    if (!vec->vector_cb.cmp_cb || vec->cur_count == 0) return 0;
    // Without memory for the merge, the C library's sort works in place.
    if (!vector_merge_sort(vec))
        std::qsort(vec->data, vec->cur_count, vec->item_size, vec->vector_cb.cmp_cb);
    return 1;
}

// The binary search of the C library's bsearch, probe for probe, so that among equal
// items the same one is found; inline here, and with the bounds moved without a jump.
extern "C" CORVO_EXPORT int vector_bsearch(vector_t *vec, const void *key, unsigned *idx) noexcept {
    const auto cmp = vec->vector_cb.cmp_cb;
    if (!cmp || vec->cur_count == 0) return 0;
    const auto *base = static_cast<const unsigned char *>(vec->data);
    const size_t sz = vec->item_size;
    size_t lo = 0, hi = vec->cur_count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = cmp(key, base + mid * sz);
        if (c == 0) {
            *idx = unsigned(mid);
            return 1;
        }
        lo = c > 0 ? mid + 1 : lo;
        hi = c < 0 ? mid : hi;
    }
    return 0;
}

extern "C" CORVO_EXPORT int vector_cmp(const vector_t *left, const vector_t *right) noexcept {
    const vector_t *vec_left = left;
    const vector_t *vec_right = right;
    if (vec_left) DSA_CHECK(vec_left->vector_cb.cmp_cb);
    if (vec_right) DSA_CHECK(vec_right->vector_cb.cmp_cb);
    if (vec_left == vec_right) return 0;
    if (!vec_left) return -1;
    if (!vec_right) return 1;
    if (vec_left->vector_cb.cmp_cb != vec_right->vector_cb.cmp_cb ||
        vec_left->item_size != vec_right->item_size)
        DSA_CHECK(0);
    if (vec_left->cur_count != vec_right->cur_count)
        return vec_left->cur_count < vec_right->cur_count ? -1 : 1;
    const auto *a = static_cast<const unsigned char *>(vec_left->data);
    const auto *b = static_cast<const unsigned char *>(vec_right->data);
    for (uint32_t i = 0; i < vec_left->cur_count; ++i) {
        const size_t at = size_t(i) * vec_left->item_size;
        if (const int c = vec_left->vector_cb.cmp_cb(a + at, b + at)) return c;
    }
    return 0;
}
