// 16-bit tables: limits, allocation modes, end tracking, cleanup and failures.
#include <gtest/gtest.h>

#include "itable_test_util.h"

namespace {

// Each test gets a fresh table on a CountingHeap. TearDown checks that every unit the table
// allocated was released.
class Itable16Test : public ::testing::Test {
protected:
    void SetUp() override {
        t = itable16_create_ext2(CountingHeap::alloc, CountingHeap::release, &heap, true);
    }
    void TearDown() override {
        // Tests that destroy the table themselves set `t` to null so it is not destroyed twice.
        if (t) itable16_destroy(t);
        EXPECT_EQ(heap.live, 0) << "every unit released";
    }
    int put(uint16_t i, uintptr_t n) { return itable16_insert(t, obj(n), &i); }
    void *get(uint16_t i) { return itable16_lookup(t, &i); }
    void del(uint16_t i) { itable16_remove(t, &i); }
    uint16_t alloc_ok() {
        uint16_t out = 0;
        EXPECT_EQ(itable16_alloc(t, obj(99), &out), 0);
        return out;
    }

    CountingHeap heap;
    itable16 *t = nullptr;
};

TEST_F(Itable16Test, EmptyTable) {
    EXPECT_EQ(get(0), nullptr);
    EXPECT_EQ(get(65535), nullptr);
    EXPECT_EQ(itable16_getnext(t, nullptr, nullptr), nullptr);
    EXPECT_EQ(itable16_getnext(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(alloc_ok(), 0);
    // The default limit is exclusive: one past the top index, 65535.
    EXPECT_EQ(t->it_maxindex, 65536u);
}

TEST_F(Itable16Test, LimitRefusesAndAllocationReusesBelowIt) {
    // set_maxindex returns 0 on success and 1 for 65537. It returns nonzero for a zero limit or a
    // null table.
    EXPECT_EQ(itable16_set_maxindex(t, 10), 0);
    EXPECT_EQ(itable16_set_maxindex(t, 65537), 1);
    EXPECT_NE(itable16_set_maxindex(t, 0), 0);
    EXPECT_NE(itable16_set_maxindex(nullptr, 5), 0);
    // With an exclusive limit of 10, index 10 is refused with 22, and 9 is accepted.
    EXPECT_EQ(put(10, 1), 22);
    EXPECT_EQ(put(9, 1), 0);
    EXPECT_EQ(put(3, 2), 0);
    // Not packed: the append fails at the limit, then the scan takes the first hole.
    EXPECT_EQ(alloc_ok(), 0);
    // Index 0 was taken above, so the next hole is 1.
    EXPECT_EQ(alloc_ok(), 1);
}

// After the limit is lowered below it_end, the scan stays below the new limit.
TEST_F(Itable16Test, LoweredLimitBoundsTheScan) {
    // The limit of 2 leaves only indices 0 and 1. Index 0 is in use, so one allocation gets 1 and
    // the next fails with 12.
    put(0, 1);
    put(20, 2);
    ASSERT_EQ(itable16_set_maxindex(t, 2), 0);
    EXPECT_EQ(alloc_ok(), 1);
    uint16_t out = 0;
    EXPECT_EQ(itable16_alloc(t, obj(5), &out), 12);
}

TEST_F(Itable16Test, PackedReusesLowestFreedIndexUnpackedGrows) {
    for (bool packed : {true, false}) {
        itable16_destroy(t);
        t = itable16_create_ext2(CountingHeap::alloc, CountingHeap::release, &heap, true);
        itable16_set_packed(t, packed);
        // Each mode starts from a fresh table. Indices 0 to 4 are allocated, then 1 and 3 are
        // freed. Packed mode refills 1 and then 3, while unpacked mode appends at it_end, giving 5
        // and then 6.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(alloc_ok(), i);
        del(1);
        del(3);
        EXPECT_EQ(alloc_ok(), packed ? 1 : 5);
        EXPECT_EQ(alloc_ok(), packed ? 3 : 6);
    }
}

TEST_F(Itable16Test, EndFollowsTheHighestObject) {
    put(5, 1);
    put(7000, 2);
    put(6999, 3);
    // it_end is the highest stored index plus one, whatever order the stores came in. Each removal
    // recomputes it down to the next object below.
    EXPECT_EQ(t->it_end, 7001u);
    del(7000);
    EXPECT_EQ(t->it_end, 7000u);
    del(6999);
    EXPECT_EQ(t->it_end, 6u);
    del(5);
    EXPECT_EQ(t->it_end, 0u);
    uint16_t i = 65535;
    EXPECT_EQ(itable16_insert(t, nullptr, &i), 0) << "a NULL store still raises it_end";
    EXPECT_EQ(t->it_end, 65536u);
}

TEST_F(Itable16Test, IterationInIndexOrderUpToTheTop) {
    // The stores are out of order, spread over the first and last slots of a group and a block
    // boundary. The walk still comes back ascending and reaches 65535.
    for (uint16_t i : {65535, 0, 64, 4096, 63}) put(i, i);
    EXPECT_EQ(walk(t, itable16_getnext), (std::vector<uint16_t>{0, 63, 64, 4096, 65535}));
}

TEST_F(Itable16Test, ReplaceKeepsCountsSoCleanupReleases) {
    const long base = heap.live;
    put(100, 1);
    uint16_t i = 100, beyond = 200;
    // Replacing beyond it_end returns null.
    EXPECT_EQ(itable16_replace(t, &beyond, obj(2)), nullptr) << "beyond it_end";
    // Replacing with null returns the old object and drops block 0's count to zero. That lets
    // itable16_cleanup release the block, bringing live back to `base`.
    EXPECT_EQ(itable16_replace(t, &i, nullptr), obj(1));
    EXPECT_EQ(t->it_blockcount[0], 0u);
    itable16_cleanup(t);
    EXPECT_EQ(heap.live, base);
}

TEST_F(Itable16Test, ReleaseOnRemoval) {
    const long base = heap.live;
    // With cleanup on removal, the group stays while 5001 is still held and is released as soon as
    // its last object goes.
    itable16_set_cleanup_on_remove(t, true);
    put(5000, 1);
    put(5001, 2);
    del(5000);
    EXPECT_GT(heap.live, base);
    del(5001);
    EXPECT_EQ(heap.live, base);
}

TEST_F(Itable16Test, PeriodicCleanupEvery1025Removals) {
    const long base = heap.live;
    put(9000, 1);  // its block is emptied once, then waits for the periodic cleanup
    del(9000);
    for (int n = 0; n < 1023; ++n) {
        put(1, 1);
        del(1);
    }
    EXPECT_GT(heap.live, base);
    put(1, 1);
    del(1);  // the 1025th removal
    EXPECT_EQ(t->it_removes, 0u);
    EXPECT_EQ(heap.live, base);
}

TEST_F(Itable16Test, BoundRefusesNullAtZero) {
    uint16_t zero = 0;
    // bound refuses a null object at index 0 with 22 but stores a non-null one.
    EXPECT_EQ(itable16_bound(t, nullptr, &zero), 22);
    EXPECT_EQ(itable16_bound(t, obj(1), &zero), 0);
    EXPECT_EQ(get(0), obj(1));
}

TEST_F(Itable16Test, AllocationFailureLeavesTheTableConsistent) {
    put(0, 1);
    // With fail_from and calls both 0, every allocation fails. The insert at 5000 needs a new
    // block and group, so it returns 12 and stores nothing. Index 1 fits in index 0's group and
    // needs no allocation. Once failures stop, the same insert succeeds.
    heap.fail_from = heap.calls = 0;
    uint16_t i = 5000, out = 0;
    EXPECT_EQ(itable16_insert(t, obj(2), &i), 12);
    EXPECT_EQ(itable16_alloc(t, obj(3), &out), 0) << "slot 1 shares the existing group";
    EXPECT_EQ(out, 1);
    EXPECT_EQ(get(5000), nullptr);
    heap.fail_from = -1;
    EXPECT_EQ(itable16_insert(t, obj(2), &i), 0);
}

TEST_F(Itable16Test, DestroyCountsObjectsLeft) {
    put(1, 1);
    put(300, 2);
    put(60000, 3);
    EXPECT_EQ(itable16_destroy(t), 3);
    // Destroy returned the count of 3 objects left, and `t` is cleared so TearDown skips it.
    t = nullptr;
}

TEST(Itable16Init, CallerRecord) {
    itable16 rec{};
    // A caller-owned zeroed record is set up in place, and a null record is ignored. After the
    // only object is removed, cleanup releases block 0.
    itable16_init(&rec);
    itable16_init(nullptr);
    uint16_t i = 7;
    EXPECT_EQ(itable16_insert(&rec, obj(7), &i), 0);
    EXPECT_EQ(itable16_lookup(&rec, &i), obj(7));
    itable16_remove(&rec, &i);
    itable16_cleanup(&rec);
    EXPECT_EQ(rec.it_blocks[0], nullptr);
#if UINTPTR_MAX == 0xFFFFFFFF
    // These sizes are checked only where pointers are 32 bits.
    EXPECT_EQ(sizeof(itable16), 124u);
    EXPECT_EQ(sizeof(itable32), 32u);
#endif
}

}  // namespace
