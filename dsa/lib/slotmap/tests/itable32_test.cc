// 32-bit tables: chunks, the inclusive limit, end tracking across chunks, the top
// index, allocation across chunks and the periodic sweep.
#include <gtest/gtest.h>

#include "itable_test_util.h"

namespace {

class Itable32Test : public ::testing::Test {
protected:
    void SetUp() override {
        t = itable32_create_ext(CountingHeap::alloc, CountingHeap::release, &heap);
    }
    void TearDown() override {
        if (t) itable32_destroy(t);
        EXPECT_EQ(heap.live, 0);
    }
    int put(uint32_t i, uintptr_t n) { return itable32_insert(t, obj(n), &i); }
    void *get(uint32_t i) { return itable32_lookup(t, &i); }
    void del(uint32_t i) { itable32_remove(t, &i); }
    // has_chunk checks the chunk table directly, without going through the 32-bit interface.
    bool has_chunk(uint16_t high) { return itable16_lookup(t->it32_chunks, &high) != nullptr; }

    CountingHeap heap;
    itable32 *t = nullptr;
};

TEST_F(Itable32Test, InsertCreatesTheChunk) {
    EXPECT_EQ(t->it32_maxindex, 0xFFFFFFFFu);
    // 70000 has high half 1 and low half 4464, so only chunk 1 is made and it32_end becomes 70001.
    EXPECT_EQ(put(70000, 1), 0);
    EXPECT_TRUE(has_chunk(1));
    EXPECT_FALSE(has_chunk(0));
    EXPECT_EQ(t->it32_end, 70001u);
    EXPECT_EQ(get(70000), obj(1));
    EXPECT_EQ(get(70001), nullptr);
    // A null table returns null before the index pointer is read.
    EXPECT_EQ(itable32_lookup(nullptr, nullptr), nullptr);
}

TEST_F(Itable32Test, EndAcrossTheChunkBorder) {
    put(65534, 1);
    put(65535, 2);
    del(65535);
    EXPECT_EQ(t->it32_end, 65535u);
    put(65535, 2);
    put(65536, 3);
    // Removing 65536 leaves chunk 1 empty but still allocated. end_of skips it, so the end is
    // chunk 0's 65536.
    del(65536);
    EXPECT_EQ(t->it32_end, 65536u);
    del(65535);
    del(65534);
    EXPECT_EQ(t->it32_end, 0u);
}

TEST_F(Itable32Test, LimitOnAnExistingChunk) {
    put(0x10000, 1);
    // Chunk 1 already exists, so its limit drops to 6 at once. Allocation then fills 0x10001 to
    // 0x10005, and an insert at 0x10006 is refused with 22.
    itable32_set_maxindex(t, 0x10005);
    uint32_t out = 0;
    for (uint32_t want = 0x10001; want <= 0x10005; ++want) {
        ASSERT_EQ(itable32_alloc(t, obj(want), &out), 0);
        EXPECT_EQ(out, want);
    }
    uint32_t beyond = 0x10006;
    EXPECT_EQ(itable32_insert(t, obj(1), &beyond), 22);
    // Chunk 1 is full; chunk 0 holds the next free index.
    ASSERT_EQ(itable32_alloc(t, obj(7), &out), 0);
    EXPECT_EQ(out, 0u);
    itable32_set_maxindex(t, 0x2FFFF);
    // The highest index is in chunk 1, so allocation starts there and appends at its restored
    // range: 0x10006.
    ASSERT_EQ(itable32_alloc(t, obj(8), &out), 0);
    EXPECT_EQ(out, 0x10006u) << "the old last chunk got its full range back";
}

// Holes in lower chunks are reused once the chunk of the limit is full.
TEST_F(Itable32Test, UnpackedAllocationWrapsBelowTheLimit) {
    // A limit of 0x10001 leaves chunk 1 two slots, and both are filled. Allocation starts in chunk
    // 1, fails, wraps to chunk 0 and appends after 5.
    itable32_set_maxindex(t, 0x10001);
    put(5, 1);
    put(0x10000, 2);
    put(0x10001, 3);
    uint32_t out = 0;
    ASSERT_EQ(itable32_alloc(t, obj(4), &out), 0);
    EXPECT_EQ(out, 6u) << "chunk 0 appends after its last index";
}

// A store at the very top index: it32_end wraps to 0, yet the table is not empty.
TEST_F(Itable32Test, TopIndex) {
    EXPECT_EQ(put(0xFFFFFFFFu, 1), 0);
    // end_of gives 2^32 here, which truncates to 0 in the 32-bit field. getnext tests end_of
    // itself, so the object is still found.
    EXPECT_EQ(t->it32_end, 0u);
    uint32_t at = 0;
    EXPECT_EQ(itable32_getnext(t, nullptr, &at), obj(1));
    EXPECT_EQ(at, 0xFFFFFFFFu);
    EXPECT_EQ(itable32_getnext(t, &at, &at), nullptr);
    uint32_t out = 0;
    // Allocation starts in chunk 0xFFFF. Its append fails at the chunk's limit, so the scan takes
    // its first hole, low 0.
    ASSERT_EQ(itable32_alloc(t, obj(2), &out), 0);
    EXPECT_EQ(out, 0xFFFF0000u) << "starts in the chunk of the highest index";
}

TEST_F(Itable32Test, IterationAcrossChunks) {
    // The stores are out of order and the indices sit on both sides of chunk borders. The walk
    // must step from 0x1FFFF in chunk 1 to 0x20000 in chunk 2.
    for (uint32_t i : {0x30000u, 0u, 0x1FFFFu, 0x20000u, 7u}) put(i, i);
    EXPECT_EQ(walk(t, itable32_getnext), (std::vector<uint32_t>{0, 7, 0x1FFFF, 0x20000, 0x30000}));
}

TEST_F(Itable32Test, ModesReachEveryChunk) {
    put(1, 1);
    put(0x50001, 2);
    // Chunks 0 and 5 exist before the modes are set, so both receive them. Chunk 7 is made
    // afterwards and inherits packed through chunk_for.
    itable32_set_packed(t, true);
    itable32_set_cleanup_on_remove(t, true);
    for (uint16_t high : {0, 5}) {
        auto *chunk = static_cast<itable16 *>(itable16_lookup(t->it32_chunks, &high));
        EXPECT_EQ(chunk->it_packed, 1);
        EXPECT_EQ(chunk->it_cleanup, 1);
    }
    put(0x70000, 3);
    const uint16_t seven = 7;
    EXPECT_EQ(static_cast<itable16 *>(itable16_lookup(t->it32_chunks, &seven))->it_packed, 1);
    uint32_t out = 0;
    // In packed mode, allocation starts at chunk 0 rather than at the highest chunk, and index 0
    // is free.
    ASSERT_EQ(itable32_alloc(t, obj(4), &out), 0);
    EXPECT_EQ(out, 0u) << "packed: lowest free index first";
}

TEST_F(Itable32Test, SweepEvery10001RemovalsDropsEmptyChunks) {
    put(0x40000, 1);
    del(0x40000);
    EXPECT_TRUE(has_chunk(4));
    for (int n = 0; n < 9999; ++n) {
        put(1, 1);
        del(1);
    }
    EXPECT_TRUE(has_chunk(4));
    put(1, 1);
    del(1);
    EXPECT_FALSE(has_chunk(4));
    EXPECT_FALSE(has_chunk(0));
    EXPECT_EQ(t->it32_removes, 0u);
}

TEST_F(Itable32Test, ReplaceCreatesTheChunk) {
    uint32_t i = 0x20000;
    // The returned null only means nothing was there before: the chunk is created anyway.
    EXPECT_EQ(itable32_replace(t, &i, obj(1)), nullptr);
    EXPECT_TRUE(has_chunk(2));
    put(i, 1);
    EXPECT_EQ(itable32_replace(t, &i, obj(2)), obj(1));
    EXPECT_EQ(get(i), obj(2));
}

TEST_F(Itable32Test, FailuresAndDestroy) {
    // With every allocation failing, the insert cannot make chunk 9. alloc fails too, because the
    // empty table starts at chunk 0, which cannot be made, and create_ext fails at its first
    // allocation.
    heap.fail_from = heap.calls = 0;
    EXPECT_EQ(put(0x90000, 1), 12);
    uint32_t out = 0;
    EXPECT_EQ(itable32_alloc(t, obj(1), &out), 12);
    EXPECT_EQ(itable32_create_ext(CountingHeap::alloc, CountingHeap::release, &heap), nullptr);
    // Here the record is allocated but the chunk table is not, and the record is released again.
    // TearDown's live count confirms this.
    heap.fail_from = 1;  // the record succeeds, the chunk table does not
    heap.calls = 0;
    EXPECT_EQ(itable32_create_ext(CountingHeap::alloc, CountingHeap::release, &heap), nullptr);
    heap.fail_from = -1;
    put(1, 1);
    put(0x10000, 2);
    put(0x7FFFFFFF, 3);
    // The three objects sit in chunks 0, 1 and 0x7FFF, and destroy totals them.
    EXPECT_EQ(itable32_destroy(t), 3);
    t = nullptr;
}

TEST(Itable32Create, DefaultAndShm) {
    itable32 *plain = itable32_create();
    itable32 *shm =
        itable32_create_shm(CountingHeap::alloc, CountingHeap::release, new CountingHeap);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(shm, nullptr);
    EXPECT_EQ(plain->it32_shm, 0);
    EXPECT_EQ(shm->it32_shm, 1);
    auto *heap = static_cast<CountingHeap *>(shm->it32_arg);
    itable32_destroy(plain);
    itable32_destroy(shm);
    EXPECT_EQ(heap->live, 0);
    delete heap;
}

}  // namespace
