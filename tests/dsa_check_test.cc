// DSA_CHECK stays on in release builds and reports through the assertion routine.
#include <gtest/gtest.h>

#include "dsa_check.h"

namespace {

int evaluations = 0;
bool counted(bool value) {
    ++evaluations;
    return value;
}

TEST(DsaCheck, PassingCheckEvaluatesItsExpressionOnce) {
    evaluations = 0;
    DSA_CHECK(counted(true));
    EXPECT_EQ(evaluations, 1);
}

TEST(DsaCheckDeathTest, FailedCheckAbortsEvenWithNdebug) {
#ifdef NDEBUG
    SUCCEED() << "built with NDEBUG: the check must still fire";
#endif
    int depth = 3;
    EXPECT_DEATH(DSA_CHECK(depth < 2), "dsa_check_test.cc.*depth < 2");
}

}  // namespace
