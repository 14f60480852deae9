// The in-memory trace ring: sizes, restarts, resizing, clearing, over-long lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quillkit.h"

namespace {

// A ring of exactly `bytes` bytes (set_mem_trace counts in KiB).
memtrace_buf *ring_of(uint32_t bytes) {
    // set_mem_trace counts only in KiB, so the size is set directly afterwards; prev_size is moved
    // first so that in_memtrace_init sees a changed size and reallocates.
    memtrace_buf *mt = set_mem_trace(nullptr, 1);
    mt->prev_size = mt->size;
    mt->size = bytes;
    in_memtrace_init(mt);
    return mt;
}

void free_ring(memtrace_buf *mt) {
    clear_mem_trace(mt);
    std::free(mt);
}

// 0 KiB selects the 5 MiB default (5242880 bytes); -1 and 4194304, which is above the 1048576 KiB
// cap, are refused.
TEST(MemTrace, SizesInKibWithFiveMibDefaultAndRefusals) {
    struct Case {
        int kib;
        uint32_t bytes;  // 0: refused
    } cases[] = {{0, 5242880}, {4, 4096}, {1, 1024}, {-1, 0}, {4194304, 0}};
    for (const Case &c : cases) {
        memtrace_buf *mt = set_mem_trace(nullptr, c.kib);
        if (c.bytes == 0) {
            EXPECT_EQ(mt, nullptr) << c.kib;
            continue;
        }
        ASSERT_NE(mt, nullptr) << c.kib;
        EXPECT_EQ(mt->size, c.bytes);
        // A new ring is zero-filled, so prev_size starts at 0.
        EXPECT_EQ(mt->prev_size, 0u);
        EXPECT_EQ(mt->cursor, mt->start);
        free_ring(mt);
    }
}

// In 16 bytes: "abcdef" takes 7 and "ghijklm" 8, which puts the cursor at 15; "xy" needs 3 but
// only 1 is left, so the ring restarts and the count is reset.
TEST(MemTrace, RestartsAtTheStartWhenTheNextLineDoesNotFit) {
    memtrace_buf *mt = ring_of(16);
    EXPECT_EQ(memtrace(mt, "abcdef"), 1u);
    EXPECT_EQ(memtrace(mt, "ghijklm"), 2u);
    EXPECT_EQ(mt->cursor - mt->start, 15);
    EXPECT_EQ(memtrace(mt, "xy"), 1u);
    EXPECT_EQ(mt->wrap_count, 1);
    EXPECT_EQ(mt->lines_since_wrap, 1u);
    EXPECT_STREQ(mt->start, "xy");
    // The older line beyond the cursor survives until overwritten.
    EXPECT_STREQ(mt->start + 7, "ghijklm");
    free_ring(mt);
}

// In 8 bytes: "ab" takes 3, the 17-byte line finds 5 left and restarts, then it is cut to 7
// characters plus the NUL and fills the ring.
TEST(MemTrace, LineLongerThanTheRingIsCutAfterARestart) {
    memtrace_buf *mt = ring_of(8);
    memtrace(mt, "ab");
    EXPECT_EQ(memtrace(mt, "0123456789abcdef"), 1u);
    EXPECT_EQ(mt->wrap_count, 1);
    EXPECT_EQ(std::string(mt->start), "0123456");
    EXPECT_EQ(mt->cursor, mt->start + 8);
    EXPECT_EQ(memtrace(mt, "z"), 1u);  // a full ring restarts again
    EXPECT_EQ(mt->wrap_count, 2);
    free_ring(mt);
}

// 99 'a' plus the NUL take 100 bytes; growing keeps that offset and the line count, and shrinking
// to 64 puts the offset past the end, so the cursor restarts at the start.
TEST(MemTrace, GrowingKeepsTheCursorAndShrinkingBelowItRestarts) {
    memtrace_buf *mt = set_mem_trace(nullptr, 1);
    memtrace(mt, std::string(99, 'a').c_str());  // cursor at 100
    mt = set_mem_trace(mt, 2);
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->size, 2048u);
    EXPECT_EQ(mt->prev_size, 1024u);
    EXPECT_EQ(mt->cursor - mt->start, 100);
    EXPECT_EQ(mt->lines_since_wrap, 1u);
    EXPECT_EQ(std::string(mt->start), std::string(99, 'a'));

    mt->prev_size = mt->size;
    mt->size = 64;
    in_memtrace_init(mt);
    EXPECT_EQ(mt->cursor, mt->start);
    EXPECT_EQ(mt->lines_since_wrap, 0u);
    EXPECT_EQ(mt->start[63], '\0') << "a cut line keeps a terminator";
    free_ring(mt);
}

// Clearing frees the buffer but keeps size, so memtrace stores nothing and returns 0 until
// in_memtrace_init allocates again.
TEST(MemTrace, ClearedRingStoresNothingUntilReallocated) {
    memtrace_buf *mt = set_mem_trace(nullptr, 1);
    memtrace(mt, "one");
    clear_mem_trace(mt);
    EXPECT_EQ(mt->start, nullptr);
    EXPECT_EQ(mt->size, 1024u);
    EXPECT_EQ(memtrace(mt, "two"), 0u);
    ASSERT_NE(in_memtrace_init(mt), nullptr);
    EXPECT_EQ(memtrace(mt, "three"), 1u);
    EXPECT_STREQ(mt->start, "three");
    free_ring(mt);
}

TEST(MemTrace, NullArgumentsAreIgnored) {
    EXPECT_EQ(memtrace(nullptr, "x"), 0u);
    EXPECT_EQ(memtrace_wrap(nullptr), 0);
    EXPECT_EQ(in_memtrace_init(nullptr), nullptr);
    clear_mem_trace(nullptr);
    set_memtrace_time(5, nullptr);
    memtrace_buf *mt = set_mem_trace(nullptr, 1);
    set_memtrace_time(77, mt);
    EXPECT_EQ(mt->time, 77u);
    free_ring(mt);
}

// size follows the first pointer, and cursor comes 8 bytes after it; on 32-bit targets the whole
// struct is 28 bytes.
TEST(MemTrace, LayoutOfTheTarget) {
#if UINTPTR_MAX == 0xFFFFFFFF
    static_assert(sizeof(memtrace_buf) == 28, "memtrace_buf is 28 bytes on the target");
#endif
    EXPECT_EQ(offsetof(memtrace_buf, size), sizeof(void *));
    EXPECT_EQ(offsetof(memtrace_buf, cursor), sizeof(void *) + 8);
}

}  // namespace
