// Random appends, inserts and deletions against std::vector, with the storage
// invariants checked after every step.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "arraykit.h"

namespace {

struct Wide {
    uint32_t key;
    uint8_t pad[9];
};

TEST(VectorModel, RandomOperationsAgainstStdVector) {
    std::mt19937 rng(424242);
    for (unsigned max_count : {3u, 64u, 100000u}) {
        vector_t vec;
        vector_create(&vec, sizeof(Wide), max_count, nullptr);
        std::vector<Wide> model;
        for (int step = 0; step < 4000; ++step) {
            const unsigned op = rng() % 3;
            Wide w{uint32_t(rng()), {}};
            w.pad[8] = uint8_t(step);
            if (op == 0) {
                const int ok = vector_append(&vec, &w);
                ASSERT_EQ(ok, model.size() < max_count ? 1 : 0);
                if (ok) model.push_back(w);
            } else if (op == 1) {
                const unsigned idx = unsigned(rng() % (model.size() + 1));
                const int ok = vector_insert(&vec, idx, &w);
                ASSERT_EQ(ok, idx < model.size() && model.size() < max_count ? 1 : 0);
                if (ok) model.insert(model.begin() + idx, w);
            } else {
                const unsigned idx = unsigned(rng() % (model.size() + 1));
                ASSERT_EQ(vector_del(&vec, idx), idx < model.size() ? 1 : 0);
                if (idx < model.size()) model.erase(model.begin() + idx);
            }
            ASSERT_EQ(vector_count(&vec), model.size());
            ASSERT_LE(vec.cur_count, vec.capacity);
            ASSERT_LE(vec.capacity, max_count);
            ASSERT_TRUE(vec.cur_count > vec.capacity / 2 || vec.capacity <= 1 || op == 0 || op == 1)
                << "a deletion leaves the storage at most twice the count";
            ASSERT_EQ(vec.data == nullptr, vec.capacity == 0);
            for (size_t i = 0; i < model.size(); ++i) {
                Wide got;
                ASSERT_EQ(vector_get(&vec, unsigned(i), &got), 1);
                ASSERT_EQ(got.key, model[i].key);
                ASSERT_EQ(got.pad[8], model[i].pad[8]);
            }
        }
        vector_destroy(&vec);
    }
}

// Items ordered by their first byte only, so that many compare equal while their
// other bytes differ: the order among equals shows.
int by_first_byte(const void *a, const void *b) {
    return int(*static_cast<const uint8_t *>(a)) - int(*static_cast<const uint8_t *>(b));
}

// Sorting keeps equal items in their order, as a stable sort (the C library's merge
// sort here) does, byte for byte; the search finds the very item that the C library's
// bsearch finds among equals.
TEST(VectorModel, SortAndSearchMatchTheCLibrary) {
    const vector_cb cbs = {malloc, [](void *p, size_t) { free(p); }, realloc, by_first_byte};
    std::mt19937 rng(77);
    for (size_t size : {1u, 3u, 4u, 8u, 12u, 16u, 40u}) {
        for (unsigned count : {1u, 2u, 3u, 5u, 17u, 64u, 257u, 5000u}) {
            vector_t vec;
            vector_create(&vec, size, UINT32_MAX, &cbs);
            std::vector<uint8_t> raw(size * count);
            for (size_t i = 0; i < raw.size(); ++i)
                raw[i] = uint8_t(i % size == 0 ? rng() % (count / 4 + 2) : rng());
            for (unsigned i = 0; i < count; ++i) ASSERT_EQ(vector_append(&vec, &raw[i * size]), 1);
            std::vector<uint8_t> want = raw;
            // Equals in their original order: what a stable sort gives.
            std::vector<unsigned> order(count);
            for (unsigned i = 0; i < count; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
                return by_first_byte(&raw[a * size], &raw[b * size]) < 0;
            });
            for (unsigned i = 0; i < count; ++i)
                std::memcpy(&want[i * size], &raw[order[i] * size], size);
            ASSERT_EQ(vector_sort(&vec), 1);
            ASSERT_EQ(std::memcmp(vector_data(&vec), want.data(), want.size()), 0)
                << size << " x " << count;
            for (unsigned key = 0; key < count / 4 + 3; ++key) {
                uint8_t probe[40] = {uint8_t(key)};
                const void *hit = std::bsearch(probe, want.data(), count, size, by_first_byte);
                unsigned idx = 0;
                ASSERT_EQ(vector_bsearch(&vec, probe, &idx), hit ? 1 : 0) << key;
                if (hit) {
                    const auto at = size_t(static_cast<const uint8_t *>(hit) - want.data());
                    ASSERT_EQ(idx * size, at) << key;
                }
            }
            vector_destroy(&vec);
        }
    }
}

}  // namespace
