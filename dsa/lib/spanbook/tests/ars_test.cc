// Appending, finalisation shapes, searches and running out of memory.
#include <cerrno>

#include "ars_test_util.h"

using namespace ars_test;

namespace {

// The second, identical member is refused with EEXIST, and the count stays 1.
TEST_F(ArsTest, DuplicateAppendIsRefused) {
    EXPECT_EQ(add(100, 200, {{1, 2}}), 1);
    errno = 0;
    EXPECT_EQ(add(100, 200, {{1, 2}}), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(set->ars_member_count, 1u);
}

TEST_F(ArsTest, AppendValidatesItsArguments) {
    arsm *m = as_range_set_member_alloc();
    errno = 0;
    EXPECT_EQ(as_range_set_append(nullptr, m), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(as_range_set_append(set, nullptr), 0);
    // The cases in order: start 0, finish before start, no ranges, 129 ranges (more than
    // kMaxRanges), a range starting at 0, and a reversed second range. The allocated member has
    // room for two ranges, so writing arsm_ranges[1] stays inside it.
    struct Bad {
        uint32_t start, finish, count;
        arsm_rep r0, r1;
    } bad[] = {
        {0, 5, 1, {1, 1}, {}},   {6, 5, 1, {1, 1}, {}}, {1, 5, 0, {1, 1}, {}},
        {1, 5, 129, {1, 1}, {}}, {1, 5, 1, {0, 1}, {}}, {1, 5, 2, {1, 1}, {5, 4}},
    };
    for (const Bad &b : bad) {
        m->arsm_start = b.start;
        m->arsm_finish = b.finish;
        m->arsm_range_count = b.count;
        m->arsm_ranges[0] = b.r0;
        m->arsm_ranges[1] = b.r1;
        errno = 0;
        EXPECT_EQ(as_range_set_append(set, m), 0) << b.start << "-" << b.finish << " n" << b.count;
        EXPECT_EQ(errno, EINVAL);
    }
    // No refused append may leave a member behind.
    EXPECT_EQ(set->ars_member_count, 0u);
    as_range_set_member_free(m);

    arsm init{};
    // The cases in order: a null member, start 0, a reversed span, repetition start 0, a reversed
    // range, then a valid member.
    struct Init {
        arsm *m;
        uint32_t s, f;
        uint8_t rs, rf;
        int ok;
    } inits[] = {{nullptr, 1, 1, 1, 1, 0}, {&init, 0, 1, 1, 1, 0}, {&init, 2, 1, 1, 1, 0},
                 {&init, 1, 1, 0, 1, 0},   {&init, 1, 1, 2, 1, 0}, {&init, 1, 1, 1, 1, 1}};
    for (const Init &c : inits)
        EXPECT_EQ(as_range_set_member_init(c.m, c.s, c.f, c.rs, c.rf), c.ok);
}

// Each case finalises its members into text. Touching neighbours with equal lists join, and
// overlaps split at their bounds into pieces that carry the union of the lists. Touching
// repetition ranges such as 1-2 and 3-5 become 1-5, and the top AS 4294967295 keeps its own piece.
TEST_F(ArsTest, FinalisationShapes) {
    struct Case {
        struct M {
            uint32_t s, f;
            std::vector<std::pair<int, int>> reps;
        };
        std::vector<M> members;
        const char *result;
    } cases[] = {
        {{{100, 200, {{1, 2}}}, {201, 300, {{1, 2}}}}, "100-300 {1-2}"},
        {{{100, 200, {{1, 2}}}, {201, 300, {{3, 4}}}}, "100-200 {1-2} 201-300 {3-4}"},
        {{{100, 200, {{1, 1}}}, {150, 300, {{3, 3}}}},
         "100-149 {1-1} 150-200 {1-1,3-3} 201-300 {3-3}"},
        {{{100, 300, {{1, 1}}}, {150, 200, {{3, 3}}}},
         "100-149 {1-1} 150-200 {1-1,3-3} 201-300 {1-1}"},
        {{{100, 200, {{2, 2}}}, {100, 300, {{4, 4}}}}, "100-200 {2-2,4-4} 201-300 {4-4}"},
        {{{100, 300, {{2, 2}}}, {200, 300, {{4, 4}}}}, "100-199 {2-2} 200-300 {2-2,4-4}"},
        {{{100, 200, {{1, 2}}}, {100, 200, {{3, 5}}}}, "100-200 {1-5}"},
        {{{100, 200, {{1, 2}}}, {100, 200, {{4, 5}}}}, "100-200 {1-2,4-5}"},
        {{{100, 200, {{250, 255}}}, {150, 150, {{1, 1}, {254, 255}}}},
         "100-149 {250-255} 150-150 {1-1,250-255} 151-200 {250-255}"},
        // A later member starting inside a lower piece is compared again.
        {{{1, 9, {{5, 6}}}, {8, 20, {{4, 4}}}, {9, 22, {{6, 7}}}},
         "1-7 {5-6} 8-8 {4-6} 9-9 {4-7} 10-20 {4-4,6-7} 21-22 {6-7}"},
        {{{0xFFFFFFF0u, 0xFFFFFFFFu, {{1, 1}}}, {0xFFFFFFFFu, 0xFFFFFFFFu, {{2, 2}}}},
         "4294967280-4294967294 {1-1} 4294967295-4294967295 {1-2}"},
    };
    // own and set are swapped so that add() and text() act on this case's set. Swapping back
    // restores the fixture's set for TearDown to release.
    for (const Case &c : cases) {
        ars *own = as_range_set_alloc();
        std::swap(own, set);
        for (const auto &m : c.members) ASSERT_EQ(add(m.s, m.f, m.reps), 1);
        EXPECT_EQ(as_range_set_finalize(set), 1);
        EXPECT_EQ(set->ars_finalized, 1);
        EXPECT_EQ(text(), c.result);
        std::swap(own, set);
        as_range_set_free(own);
    }
}

// These finalise to 100-149 {1-1}, 150-200 {1-1,3-3} and 201-300 {3-3}.
TEST_F(ArsTest, SearchMinReps) {
    add(100, 200, {{1, 1}});
    add(150, 300, {{3, 3}});
    EXPECT_EQ(as_range_set_search_min_reps(set, 150, 1), 1);
    EXPECT_EQ(set->ars_finalized, 1) << "the first search finalises";
    // 250 falls in 201-300, whose smallest count is 3, so count 2 misses.
    EXPECT_EQ(as_range_set_search_min_reps(set, 250, 2), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(as_range_set_search_min_reps(set, 250, 9), 1) << "only the smallest count matters";
    errno = 0;
    EXPECT_EQ(as_range_set_search_min_reps(set, 150, 0), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(as_range_set_search_min_reps(nullptr, 150, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    // 99 lies before every member.
    EXPECT_EQ(as_range_set_search_min_reps(set, 99, 1), 0);
    EXPECT_EQ(errno, ENOENT);
    // The append clears the flag, so the next search finalises again and finds 400-500.
    add(400, 500, {{2, 2}});
    EXPECT_EQ(set->ars_finalized, 0);
    EXPECT_EQ(as_range_set_search_min_reps(set, 450, 2), 1);
}

TEST_F(ArsTest, FindsAndMembership) {
    add(100, 200, {{1, 2}});
    add(300, 400, {{3, 3}});
    as_range_set_finalize(set);
    arsm key{};
    // 120-130 lies inside 100-200.
    as_range_set_member_init(&key, 120, 130, 1, 1);
    arsm *in = as_range_set_find_in(set, &key);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->arsm_start, 100u);
    // 120-250 reaches past 100-200, so no member contains it. find_ge instead returns the next
    // member in member_order, which is 300-400.
    key.arsm_finish = 250;
    errno = 0;
    EXPECT_EQ(as_range_set_find_in(set, &key), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(as_range_set_find_ge(set, &key)->arsm_start, 300u);
    as_range_set_member_init(&key, 300, 400, 3, 3);
    EXPECT_EQ(as_range_set_find_exact(set, &key)->arsm_start, 300u);
    // Exact finds compare the lists too, so {3-4} misses 300-400 {3-3}.
    as_range_set_member_init(&key, 300, 400, 3, 4);
    EXPECT_EQ(as_range_set_find_exact(set, &key), nullptr);
    EXPECT_EQ(as_range_set_find_ge(nullptr, &key), nullptr);
    EXPECT_EQ(errno, EINVAL);

    // in is 100-200 {1-2}, so count 3 and AS 201 miss, while AS 0 and count 0 are invalid.
    EXPECT_EQ(as_range_set_member_is_in(in, 150, 2), 1);
    EXPECT_EQ(as_range_set_member_is_in(in, 150, 3), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(as_range_set_member_is_in(in, 201, 1), 0);
    EXPECT_EQ(as_range_set_member_is_in(in, 0, 1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(as_range_set_member_is_in(nullptr, 150, 1), 0);
    EXPECT_EQ(as_range_set_member_is_in(in, 150, 0), 0);
}

// Out of memory in the middle of a finalisation: no member lost, the set not
// finalised; with memory back the same set finalises as usual.
TEST_F(ArsTest, RunningOutOfMemoryLosesNothing) {
    add(1, 9, {{5, 6}});
    add(8, 20, {{4, 4}});
    add(9, 22, {{6, 7}});
    add(30, 40, {{1, 1}});
    add(35, 50, {{2, 2}});
    const Coverage before = coverage(set, 1, 50);
    // Budget n lets n allocations succeed before one fails. Each failed finalisation must keep the
    // coverage, report ENOMEM and leave the set unfinalised; the loop stops at the first budget
    // that suffices.
    for (long budget = 0; budget < 12; ++budget) {
        g_fail_after = budget;
        errno = 0;
        const int rc = as_range_set_finalize(set);
        g_fail_after = -1;
        ASSERT_EQ(coverage(set, 1, 50), before) << "budget " << budget;
        if (rc == 1) break;
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(set->ars_finalized, 0);
    }
    add(60, 70, {{1, 1}});
    add(65, 80, {{2, 2}});
    // With no allocation allowed, the finalisation inside the search fails, and the search reports
    // ENOMEM rather than a miss.
    g_fail_after = 0;
    errno = 0;
    EXPECT_EQ(as_range_set_search_min_reps(set, 66, 1), 0);
    EXPECT_EQ(errno, ENOMEM);
    g_fail_after = -1;
    EXPECT_EQ(as_range_set_finalize(set), 1);
    // The first three members give the same pieces as the matching shapes case, and each later
    // overlapping pair splits into three pieces.
    EXPECT_EQ(text(), "1-7 {5-6} 8-8 {4-6} 9-9 {4-7} 10-20 {4-4,6-7} 21-22 {6-7} "
                      "30-34 {1-1} 35-40 {1-2} 41-50 {2-2} 60-64 {1-1} 65-70 {1-2} 71-80 {2-2}");
}

}  // namespace
