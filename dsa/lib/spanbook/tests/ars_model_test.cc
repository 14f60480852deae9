// Random sets against a plain model of AS number to allowed repetition counts: after
// finalisation the members are disjoint, their lists normalised, every AS keeps
// exactly its input coverage, and the searches agree with the model.
#include <random>

#include "ars_test_util.h"

using namespace ars_test;

namespace {

constexpr uint32_t kTop = 0xFFFFFFFFu;

// AS numbers drawn from two small windows: the bottom and the very top.
uint32_t draw_asn(std::mt19937 &rng) {
    // off is 0..39, so three draws in four land in 1..40 and the rest land in kTop-39..kTop.
    const uint32_t off = rng() % 40;
    return rng() % 4 ? 1 + off : kTop - off;
}

void expect_finalised(ars *set, const Coverage &model) {
    uint64_t prev_finish = 0;
    bool first = true;
    for (hbt_node *n = hbt_iterate_next(set->ars_hmembers, nullptr); n;
         n = hbt_iterate_next(set->ars_hmembers, n)) {
        auto *m = reinterpret_cast<arsm *>(n);
        // Members must ascend without overlapping.
        ASSERT_TRUE(first || m->arsm_start > prev_finish) << "members overlap at " << m->arsm_start;
        first = false;
        prev_finish = m->arsm_finish;
        const auto *r = reinterpret_cast<const arsm_rep *>(reinterpret_cast<const char *>(m) +
                                                           offsetof(arsm, arsm_ranges));
        // Each range must start at least two past the end of the one before; ranges that touch
        // should have been merged.
        for (uint32_t i = 1; i < m->arsm_range_count; ++i)
            ASSERT_GT(int(r[i].arsm_rep_start), int(r[i - 1].arsm_rep_finish) + 1)
                << "ranges sorted, disjoint, not adjacent";
    }
    // Coverage is compared per window, with 41 and kTop-39 as the window bounds.
    ASSERT_EQ(coverage(set, 1, 40), Coverage(model.begin(), model.lower_bound(41)));
    ASSERT_EQ(coverage(set, kTop - 39, kTop), Coverage(model.lower_bound(kTop - 39), model.end()));
    for (const auto &[asn, reps] : model) {
        int smallest = 1;
        while (!reps.test(size_t(smallest))) ++smallest;
        // Probes count 1, one below the smallest allowed count, that count itself, and 12. A 1 is
        // expected exactly from the smallest count up; 12 is always at or above it, since r1 is at
        // most 10.
        for (int rep : {1, smallest - 1, smallest, 12}) {
            if (rep >= 1) {
                ASSERT_EQ(as_range_set_search_min_reps(set, asn, uint8_t(rep)),
                          rep >= smallest ? 1 : 0)
                    << "AS " << asn << " rep " << rep;
            }
        }
    }
    // These points lie outside both windows and are never in the model, so each must miss.
    for (uint32_t asn : {41u, 100u, kTop - 40}) {
        if (!model.count(asn)) {
            ASSERT_EQ(as_range_set_search_min_reps(set, asn, 12), 0);
        }
    }
}

TEST_F(ArsTest, RandomSetsAgainstACoverageModel) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 150; ++round) {
        as_range_set_free(set);
        set = as_range_set_alloc();
        Coverage model;
        const int members = 1 + int(rng() % 12);
        for (int i = 0; i < members; ++i) {
            uint32_t a = draw_asn(rng), b = draw_asn(rng);
            // A span across both windows would cover billions of AS numbers, so it shrinks to the
            // single AS a.
            if ((a <= 40) != (b <= 40)) b = a;
            if (a > b) std::swap(a, b);
            // r1 is 1..10 and r2 is at most r1+2. r3 is two or three past r2, so the two ranges
            // never touch.
            const int r1 = 1 + int(rng() % 10), r2 = r1 + int(rng() % 3);
            const std::vector<std::pair<int, int>> one = {{r1, r2}};
            const int r3 = r2 + 2 + int(rng() % 2);
            const std::vector<std::pair<int, int>> two = {{r1, r2}, {r3, r3}};
            const bool pair = rng() % 4 == 0;
            // A refused append, such as a duplicate, leaves the model unchanged.
            if (add(a, b, pair ? two : one) != 1) continue;
            // asn is 64-bit so the loop can end when b is kTop.
            for (uint64_t asn = a; asn <= b; ++asn) {
                for (int k = r1; k <= r2; ++k) model[uint32_t(asn)].set(size_t(k));
                if (pair) model[uint32_t(asn)].set(size_t(r3));
            }
            if (rng() % 5 == 0) {  // finalise part-way, then keep appending
                ASSERT_EQ(as_range_set_finalize(set), 1);
            }
        }
        ASSERT_EQ(as_range_set_finalize(set), 1);
        ASSERT_NO_FATAL_FAILURE(expect_finalised(set, model)) << "round " << round;
    }
}

}  // namespace
