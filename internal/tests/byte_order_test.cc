// Byte-order stores and loads: the bytes each one writes, whatever the host.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "corvo/byte_order.h"

namespace {

using Bytes = std::array<unsigned char, 10>;

// The stores write exactly their width at an unaligned offset; the bytes around
// them stay untouched.
TEST(ByteOrder, BigEndianStoresWriteMostSignificantFirst) {
    // A store takes void * so that one function-pointer type can hold a lambda for each width with
    // its own constant; name labels the failing case in the output.
    struct Case {
        const char *name;
        void (*store)(void *);
        Bytes expected;
    } cases[] = {
        {"be16",
         [](void *p) { corvo::store_be16(p, 0x0102); },
         {0xee, 0x01, 0x02, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee}},
        {"be32",
         [](void *p) { corvo::store_be32(p, 0x01020304u); },
         {0xee, 0x01, 0x02, 0x03, 0x04, 0xee, 0xee, 0xee, 0xee, 0xee}},
        {"be64",
         [](void *p) { corvo::store_be64(p, 0x0102030405060708ull); },
         {0xee, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xee}},
    };
    // Ten bytes of 0xee with the store at offset 1 put every width at an odd address, and the
    // widest ends at index 8, so index 9 and index 0 must keep 0xee.
    for (const Case &c : cases) {
        Bytes b;
        b.fill(0xee);
        c.store(b.data() + 1);
        EXPECT_EQ(b, c.expected) << c.name;
    }
}

// Loads start at offset 1, so be16 reads 0xdc 0xba and be64 reads up to the trailing 0x00; the
// leading bytes have their high bit set, so any sign spreading from a byte would show in the upper
// bits.
TEST(ByteOrder, BigEndianLoadsRoundTripTheHighBit) {
    const unsigned char b[] = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10, 0x00};
    EXPECT_EQ(corvo::load_be16(b + 1), 0xdcbau);
    EXPECT_EQ(corvo::load_be32(b + 1), 0xdcba9876u);
    EXPECT_EQ(corvo::load_be64(b + 1), 0xdcba987654321000ull);
    unsigned char out[8];
    // 0x80000001 sets only the top and bottom bits, so a store followed by a load checks that both
    // ends of the word survive.
    corvo::store_be32(out, 0x80000001u);
    EXPECT_EQ(corvo::load_be32(out), 0x80000001u);
}

// Native order is the machine's: big-endian on the target, little on the build host.
TEST(ByteOrder, NativeStoresUseTheMachinesOrder) {
    // Only the 32-bit store is checked byte by byte; the 64- and 16-bit ones below are checked
    // only by reading back what they wrote.
    unsigned char b[4];
    corvo::store_native32(b, 0x01020304u);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const unsigned char expected[] = {0x01, 0x02, 0x03, 0x04};
#else
    const unsigned char expected[] = {0x04, 0x03, 0x02, 0x01};
#endif
    EXPECT_EQ(0, std::memcmp(b, expected, 4));
    EXPECT_EQ(corvo::load_native32(b), 0x01020304u);
    unsigned char w[8];
    corvo::store_native64(w, 0x1122334455667788ull);
    EXPECT_EQ(corvo::load_native64(w), 0x1122334455667788ull);
    corvo::store_native16(w, 0xabcd);
    EXPECT_EQ(corvo::load_native16(w), 0xabcdu);
}

#ifdef CORVO_CROSS_TARGET
// Built only with CORVO_CROSS_TARGET defined; it fails if the target is not the 32-bit big-endian
// machine the native-order test expects.
TEST(ByteOrder, TargetIsBigEndianWith32BitPointers) {
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(__BYTE_ORDER__, __ORDER_BIG_ENDIAN__);
}
#endif

}  // namespace
