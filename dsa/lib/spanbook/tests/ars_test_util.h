// Shared set-up of the range set tests: memory operations that can be made to fail,
// building members, and reading a set back as text.
#ifndef SPANBOOK_TESTS_ARS_TEST_UTIL_H
#define SPANBOOK_TESTS_ARS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "spanbook.h"

namespace ars_test {

// Counts live blocks; allocations fail once `fail_after` more have succeeded.
inline long g_live = 0;
inline long g_fail_after = -1;
inline void *test_calloc(size_t n, size_t size) {
    if (g_fail_after == 0) return nullptr;
    if (g_fail_after > 0) --g_fail_after;
    ++g_live;
    return std::calloc(n, size);
}
inline void test_free(void *mem) {
    if (mem) --g_live;
    std::free(mem);
}
inline const ars_memops kOps = {test_free, test_calloc};

// Each test initialises the library (the first call wins) and checks that its set
// and members are all released.
class ArsTest : public ::testing::Test {
protected:
    void SetUp() override {
        as_range_set_initialize(&kOps);
        g_fail_after = -1;
        live_before = g_live;
        set = as_range_set_alloc();
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override {
        g_fail_after = -1;
        as_range_set_free(set);
        EXPECT_EQ(g_live, live_before) << "every member and the set released";
    }
    // Appends start-finish with the given repetition ranges (at most two). Not
    // inlined: g++ 12 misjudges the vector's bounds at call sites with one range.
    __attribute__((noinline)) int add(uint32_t start, uint32_t finish,
                                      const std::vector<std::pair<int, int>> &reps) {
        arsm *m = as_range_set_member_alloc();
        as_range_set_member_init(m, start, finish, uint8_t(reps.at(0).first),
                                 uint8_t(reps.at(0).second));
        for (size_t i = 1; i < reps.size() && i < 2; ++i) {
            m->arsm_ranges[i] = arsm_rep{uint8_t(reps.at(i).first), uint8_t(reps.at(i).second)};
            m->arsm_range_count = uint32_t(i + 1);
        }
        const int rc = as_range_set_append(set, m);
        as_range_set_member_free(m);
        return rc;
    }
    // "100-149 {1-1} 150-200 {1-1,3-3}"
    std::string text() {
        std::string out;
        for (hbt_node *n = hbt_iterate_next(set->ars_hmembers, nullptr); n;
             n = hbt_iterate_next(set->ars_hmembers, n)) {
            auto *m = reinterpret_cast<arsm *>(n);
            const arsm_rep *r = reinterpret_cast<const arsm_rep *>(
                reinterpret_cast<const char *>(m) + offsetof(arsm, arsm_ranges));
            out += (out.empty() ? "" : " ") + std::to_string(m->arsm_start) + "-" +
                   std::to_string(m->arsm_finish) + " {";
            for (uint32_t i = 0; i < m->arsm_range_count; ++i)
                out += (i ? "," : "") + std::to_string(r[i].arsm_rep_start) + "-" +
                       std::to_string(r[i].arsm_rep_finish);
            out += "}";
        }
        return out;
    }

    ars *set = nullptr;
    long live_before = 0;
};

using Coverage = std::map<uint32_t, std::bitset<256>>;

// The repetition counts allowed at each AS number of [lo, hi], over all members.
inline Coverage coverage(ars *set, uint32_t lo, uint32_t hi) {
    Coverage cov;
    for (hbt_node *n = hbt_iterate_next(set->ars_hmembers, nullptr); n;
         n = hbt_iterate_next(set->ars_hmembers, n)) {
        auto *m = reinterpret_cast<arsm *>(n);
        const arsm_rep *r = reinterpret_cast<const arsm_rep *>(reinterpret_cast<const char *>(m) +
                                                               offsetof(arsm, arsm_ranges));
        for (uint64_t asn = std::max(lo, m->arsm_start); asn <= std::min(hi, m->arsm_finish); ++asn)
            for (uint32_t i = 0; i < m->arsm_range_count; ++i)
                for (int k = r[i].arsm_rep_start; k <= r[i].arsm_rep_finish; ++k)
                    cov[uint32_t(asn)].set(size_t(k));
    }
    return cov;
}

}  // namespace ars_test

#endif  // SPANBOOK_TESTS_ARS_TEST_UTIL_H
