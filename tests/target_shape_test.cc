// The build's word size and byte order: the cross build must really be the
// target's shape, or every layout test under it proves nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/types.h>

namespace {

bool big_endian() {
    const uint32_t word = 0x01020304;
    unsigned char bytes[4];
    std::memcpy(bytes, &word, sizeof bytes);
    return bytes[0] == 0x01;
}

struct WithWide {
    char c;
    int64_t wide;
};

TEST(TargetShape, FileOffsetsAndTimesAre64Bit) {
    EXPECT_EQ(sizeof(off_t), 8u);
    EXPECT_EQ(sizeof(time_t), 8u);
}

TEST(TargetShape, CrossBuildIs32BitBigEndian) {
#ifdef CORVO_CROSS_TARGET
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_TRUE(big_endian());
    EXPECT_EQ(offsetof(WithWide, wide), 8u) << "64-bit members are 8-aligned on the target";
#else
    GTEST_SKIP() << "host build: pointer size " << sizeof(void *) << ", "
                 << (big_endian() ? "big" : "little") << "-endian";
#endif
}

}  // namespace
