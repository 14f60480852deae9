// The vector's sort: a stable merge sort through the comparison callback.
//
// The sort calls the caller's comparison for every step, through a pointer, so what it
// costs is mostly the number of calls: a merge sort needs fewer than the quicksorts
// (about n log2 n - n against 1.2 to 1.4 n log2 n), and moving an item of a known small
// size is one load and one store. It keeps items that compare equal in their order,
// as the C library's merge sort that vector_sort used before did.
#include <cstdlib>
#include <cstring>

#include "vector_internal.h"

namespace arraykit {

namespace {

using Compare = int (*)(const void *, const void *);

// Moves one item; Size 0 means the size known only at run time.
template <size_t Size> struct Mover {
    size_t size;
    void operator()(unsigned char *to, const unsigned char *from) const {
        if constexpr (Size == 0)
            std::memcpy(to, from, size);
        else
            std::memcpy(to, from, Size);
    }
    size_t bytes() const { return Size == 0 ? size : Size; }
};

// Runs this short are sorted by insertion (by moving each item down past the larger
// ones before it); longer ones are split and merged.
constexpr size_t kShortRun = 4;

// Sorts the `n` items at `a` in place by insertion; `hold` has room for one item.
template <typename Move>
void insertion_sort(unsigned char *a, size_t n, Compare cmp, Move move, unsigned char *hold) {
    const size_t sz = move.bytes();
    for (size_t i = 1; i < n; ++i) {
        unsigned char *at = a + i * sz;
        if (cmp(at - sz, at) <= 0) continue;
        move(hold, at);
        do {
            move(at, at - sz);
            at -= sz;
        } while (at > a && cmp(at - sz, hold) > 0);
        move(at, hold);
    }
}

// Merges the sorted runs src[0, mid) and src[mid, n) into dst; on equal items the one
// of the first run goes first. The choice is a plain jump: with the comparison's own
// jumps just before it, the processor predicts it well, and a jump-free choice would
// chain every call to the one before.
template <typename Move>
void merge(const unsigned char *src, size_t mid, size_t n, unsigned char *dst, Compare cmp,
           Move move) {
    const size_t sz = move.bytes();
    const unsigned char *l = src, *l_end = src + mid * sz;
    const unsigned char *r = l_end, *r_end = src + n * sz;
    while (l < l_end && r < r_end) {
        if (cmp(l, r) <= 0) {
            move(dst, l);
            l += sz;
        } else {
            move(dst, r);
            r += sz;
        }
        dst += sz;
    }
    if (l < l_end) std::memcpy(dst, l, size_t(l_end - l));
    if (r < r_end) std::memcpy(dst, r, size_t(r_end - r));
}

// Sorts the n items of `src` into `dst`; both hold the same items on entry, and `src`
// is scratch space afterwards. Each half is sorted from dst into src, then merged back.
template <typename Move>
void sort_into(unsigned char *src, unsigned char *dst, size_t n, Compare cmp, Move move,
               unsigned char *hold) {
    if (n <= kShortRun) {
        insertion_sort(dst, n, cmp, move, hold);
        return;
    }
    const size_t sz = move.bytes();
    const size_t mid = n / 2;
    sort_into(dst, src, mid, cmp, move, hold);
    sort_into(dst + mid * sz, src + mid * sz, n - mid, cmp, move, hold);
    merge(src, mid, n, dst, cmp, move);
}

template <typename Move>
void merge_sort(unsigned char *items, unsigned char *tmp, size_t n, Compare cmp, Move move) {
    std::memcpy(tmp, items, n * move.bytes());
    unsigned char *hold = tmp + n * move.bytes();
    sort_into(tmp, items, n, cmp, move, hold);
}

}  // namespace

bool vector_merge_sort(vector_t *vec) {
    const size_t n = vec->cur_count, sz = vec->item_size;
    // Room for a copy of the items plus one held item; the items themselves fit in
    // memory, so only the doubled size can overflow.
    size_t bytes;
    if (__builtin_mul_overflow(n + 1, sz, &bytes)) return false;
    auto *tmp = static_cast<unsigned char *>(std::malloc(bytes));
    if (!tmp) return false;
    auto *items = static_cast<unsigned char *>(vec->data);
    const Compare cmp = vec->vector_cb.cmp_cb;
    switch (sz) {
    case 4:
        merge_sort(items, tmp, n, cmp, Mover<4>{4});
        break;
    case 8:
        merge_sort(items, tmp, n, cmp, Mover<8>{8});
        break;
    case 16:
        merge_sort(items, tmp, n, cmp, Mover<16>{16});
        break;
    default:
        merge_sort(items, tmp, n, cmp, Mover<0>{sz});
        break;
    }
    std::free(tmp);
    return true;
}

}  // namespace arraykit
