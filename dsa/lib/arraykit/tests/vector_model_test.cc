// Random appends, inserts and deletions against std::vector, with the storage
// invariants checked after every step.
#include <gtest/gtest.h>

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

}  // namespace
