// Copies are independent heap blocks with the same bytes, freed with free().
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snmpmem.h"

namespace {

TEST(Snmpmem, CopyHoldsTheSameBytesInItsOwnBlock) {
    const uint32_t oid[] = {1, 3, 6, 1, 4294967295u};
    void *copy = snmpmem_dup(oid, sizeof oid);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, static_cast<const void *>(oid));
    EXPECT_EQ(std::memcmp(copy, oid, sizeof oid), 0);
    std::free(copy);
}

}  // namespace
