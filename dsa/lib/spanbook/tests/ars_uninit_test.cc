// Use before as_range_set_initialize. A program of its own: nothing in it ever
// initialises the library, which no test of the other program can undo.
#include <gtest/gtest.h>

#include "spanbook.h"

namespace {

TEST(ArsUninitDeathTest, UseBeforeInitialisation) {
    EXPECT_DEATH(as_range_set_alloc(), "Assertion `ars_initialized' failed");
    EXPECT_DEATH(as_range_set_member_alloc(), "Assertion `ars_initialized' failed");
    EXPECT_DEATH(as_range_set_append(nullptr, nullptr), "Assertion `ars_initialized' failed");
}

}  // namespace
