// Broken invariants end the process. Sets are corrupted on purpose through their
// members, as a caller writing into a linked member would.
#include <regex>

#include "ars_test_util.h"

using namespace ars_test;

namespace {

// Turns the assertion text into a regex, escaping its special characters so that the expression
// matches literally.
std::string failed(const std::string &expr) {
    static const std::regex special(R"([()\[\]{}.*+?|^$\\])");
    return "Assertion `" + std::regex_replace(expr, special, R"(\$&)") + "' failed";
}

// Finds the linked member with this span and single range, so the test can write into it in place.
arsm *linked(ars *set, uint32_t start, uint32_t finish, uint8_t rs, uint8_t rf) {
    arsm key{};
    as_range_set_member_init(&key, start, finish, rs, rf);
    return as_range_set_find_exact(set, &key);
}

using ArsDeath = ArsTest;

TEST_F(ArsDeath, MembersOutOfOrder) {
    add(100, 200, {{1, 1}});
    add(150, 300, {{2, 2}});
    // Start 160 places this member after 150-300 by value, while it stays first in the tree. Each
    // test restores its field so TearDown can walk and release the set.
    linked(set, 100, 200, 1, 1)->arsm_start = 160;
    EXPECT_DEATH(as_range_set_finalize(set), failed("m1->arsm_start <= m2->arsm_start"));
    linked(set, 160, 200, 1, 1)->arsm_start = 100;
}

TEST_F(ArsDeath, EqualNeighbours) {
    add(100, 200, {{1, 1}});
    add(100, 200, {{2, 2}});
    arsm *m = linked(set, 100, 200, 2, 2);
    // Gives both members the same span and the same list.
    m->arsm_ranges[0] = arsm_rep{1, 1};
    EXPECT_DEATH(as_range_set_finalize(set), failed("as_range_set_member_cmp(m1, m2)"));
    m->arsm_ranges[0] = arsm_rep{2, 2};
}

TEST_F(ArsDeath, MemberWithoutRanges) {
    add(100, 200, {{1, 1}});
    add(150, 300, {{2, 2}});
    arsm *m = linked(set, 100, 200, 1, 1);
    // An empty list trips the merge's count check during finalisation.
    m->arsm_range_count = 0;
    EXPECT_DEATH(as_range_set_finalize(set), failed("member->arsm_range_count"));
    m->arsm_range_count = 1;
}

TEST_F(ArsDeath, BadRepetitionRange) {
    add(100, 200, {{1, 1}});
    add(150, 300, {{2, 2}});
    arsm *m = linked(set, 150, 300, 2, 2);
    // A reversed range trips the merge's range check.
    m->arsm_ranges[0] = arsm_rep{3, 2};
    EXPECT_DEATH(as_range_set_finalize(set),
                 failed("rep->arsm_rep_start && (rep->arsm_rep_start <= rep->arsm_rep_finish)"));
    m->arsm_ranges[0] = arsm_rep{2, 2};
}

}  // namespace
