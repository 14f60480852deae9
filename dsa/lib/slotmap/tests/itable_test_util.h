// An allocator for the table tests that counts live units and fails on request.
#ifndef SLOTMAP_TESTS_ITABLE_TEST_UTIL_H
#define SLOTMAP_TESTS_ITABLE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "slotmap.h"

struct CountingHeap {
    long live = 0;
    long calls = 0;
    long fail_from = -1;  // the call number from which allocations fail; -1 never

    static void *alloc(void *arg, size_t size) {
        auto *h = static_cast<CountingHeap *>(arg);
        if (h->fail_from >= 0 && h->calls++ >= h->fail_from) return nullptr;
        ++h->live;
        return std::malloc(size);  // not zeroed: the tables must clear what they need
    }
    static void release(void *arg, void *mem) {
        --static_cast<CountingHeap *>(arg)->live;
        std::free(mem);
    }
};

// Distinct object pointers without real objects behind them.
inline void *obj(uintptr_t n) { return reinterpret_cast<void *>((n + 1) * 16); }

// Walks a table with its getnext from the start, checking each object against its
// index; the indices in the order visited.
template <typename Table, typename Index>
std::vector<Index> walk(Table *t, void *(*getnext)(Table *, const Index *, Index *)) {
    std::vector<Index> seen;
    Index at = 0;
    for (void *o = getnext(t, nullptr, &at); o; o = getnext(t, &at, &at)) {
        EXPECT_EQ(o, obj(at));
        seen.push_back(at);
    }
    return seen;
}

#endif  // SLOTMAP_TESTS_ITABLE_TEST_UTIL_H
