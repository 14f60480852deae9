// Growth and shrinking steps, callbacks, sorting, search and array comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "arraykit.h"

namespace {

// Records every storage call and fails the ones the test asks for.
struct Recorder {
    // Sizes asked of rec_realloc, in call order; the overflow test expects it to stay empty
    // because the growth must be refused before any call.
    std::vector<size_t> reallocs;
    // Sizes handed to rec_free; vector_destroy passes capacity times item size, so one 4-byte
    // block gives one entry of 4.
    std::vector<size_t> frees;
    // When set, rec_realloc returns null without calling realloc, so the old block stays valid and
    // the growth must fail cleanly.
    bool fail = false;
};
// The callbacks take no context argument, so they reach the recorder through this global; SetUp
// points it at the fixture's recorder and TearDown clears it.
Recorder *g_rec = nullptr;

void *rec_realloc(void *mem, size_t size) {
    g_rec->reallocs.push_back(size);
    return g_rec->fail ? nullptr : std::realloc(mem, size);
}
void rec_free(void *mem, size_t size) {
    g_rec->frees.push_back(size);
    std::free(mem);
}
int cmp_u32(const void *a, const void *b) {
    const uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    // Gives -1, 0 or 1 by comparison rather than by subtraction, which would wrap for unsigned
    // values; x > y supplies the 1 or 0.
    return x < y ? -1 : x > y;
}
// Orders exactly like cmp_u32 but has another address; vector_cmp compares the callback pointers,
// so an array using it cannot be compared with one using cmp_u32.
int cmp_u32_other(const void *a, const void *b) { return cmp_u32(a, b); }

// Allocation by malloc, with frees and reallocs recorded, and cmp_u32 as the comparison for the
// sort, search and compare tests.
const vector_cb kRecorded = {std::malloc, rec_free, rec_realloc, cmp_u32};

class VectorTest : public ::testing::Test {
protected:
    void SetUp() override { g_rec = &rec; }
    void TearDown() override {
        vector_destroy(&vec);
        g_rec = nullptr;
    }
    void make(unsigned max_count) { vector_create(&vec, sizeof(uint32_t), max_count, &kRecorded); }
    int append(uint32_t v) { return vector_append(&vec, &v); }
    std::vector<uint32_t> items() {
        auto *p = static_cast<uint32_t *>(vector_data(&vec));
        return std::vector<uint32_t>(p, p + vector_count(&vec));
    }

    Recorder rec;
    // Zero-initialised so that TearDown is harmless even in tests that never call make.
    vector_t vec{};
};

TEST_F(VectorTest, CapacityDoublesUpToTheBound) {
    struct Case {
        unsigned max_count;
        std::vector<uint32_t> capacities;
    } cases[] = {{4, {1, 2, 4, 4}}, {5, {1, 2, 4, 4, 5}}, {1, {1}}, {0, {}}};
    for (const Case &c : cases) {
        make(c.max_count);
        for (uint32_t i = 0; i < c.capacities.size(); ++i) {
            ASSERT_EQ(append(100 + i), 1);
            EXPECT_EQ(vec.capacity, c.capacities[i]) << "max " << c.max_count << " item " << i;
        }
        EXPECT_EQ(append(7), 0) << "max " << c.max_count;
        EXPECT_EQ(vector_count(&vec), c.max_count);
        // Frees the storage and zeroes the header so the next case's make starts from nothing.
        vector_destroy(&vec);
    }
}

TEST_F(VectorTest, StorageHalvesWhenAtMostHalfUsed) {
    make(100);
    for (uint32_t i = 0; i < 6; ++i) append(i);
    ASSERT_EQ(vec.capacity, 8u);
    // Pairs of count and capacity after each deletion from 6 items in 8 slots: 5 stays at 8, 4 is
    // at most half of 8 and halves to 4, 3 keeps 4, 2 halves to 2, 1 to 1, and 0 frees the
    // storage.
    const uint32_t after[][2] = {{5, 8}, {4, 4}, {3, 4}, {2, 2}, {1, 1}, {0, 0}};
    for (const auto &step : after) {
        ASSERT_EQ(vector_del(&vec, 0), 1);
        EXPECT_EQ(vec.cur_count, step[0]);
        EXPECT_EQ(vec.capacity, step[1]);
    }
    EXPECT_EQ(vector_data(&vec), nullptr);
    // The halvings never call free_cb; only the last deletion releases the final one-item block,
    // of 4 bytes.
    ASSERT_EQ(rec.frees.size(), 1u);
    EXPECT_EQ(rec.frees[0], sizeof(uint32_t));
    EXPECT_EQ(vector_del(&vec, 0), 0);
}

TEST_F(VectorTest, FailedGrowthLeavesTheArrayUnchanged) {
    make(10);
    append(1);
    rec.fail = true;
    EXPECT_EQ(append(2), 0);
    // Index 0 is valid in a one-item array, so the insert reaches the growth, which fails; &vec is
    // only compared as an address and never copied.
    EXPECT_EQ(vector_insert(&vec, 0, &vec), 0);
    EXPECT_EQ(items(), std::vector<uint32_t>{1});
    EXPECT_EQ(vec.capacity, 1u);
    rec.fail = false;
}

// A capacity times item size that does not fit in a size_t is refused before any
// allocation, not wrapped to a small one.
TEST_F(VectorTest, StorageSizeOverflowIsRefused) {
    if (sizeof(size_t) > sizeof(uint32_t))
        GTEST_SKIP() << "a 32-bit count times a 32-bit size always fits a 64-bit size_t";
    // A header as two huge items would leave it, without allocating them.
    alignas(8) static unsigned char fake[8];
    vector_create(&vec, 0x80000001u, 10, &kRecorded);
    // Full at 2, so the append must grow; data points at a real buffer so nothing reads through
    // null.
    vec.capacity = vec.cur_count = 2;
    vec.data = fake;
    const uint32_t item = 1;
    EXPECT_EQ(vector_append(&vec, &item), 0);
    EXPECT_TRUE(rec.reallocs.empty());
    EXPECT_EQ(vec.capacity, 2u);
    // Drops the fake header so TearDown does not hand the static buffer to rec_free.
    vec = vector_t{};
}

TEST_F(VectorTest, InsertMovesLaterItemsUp) {
    make(100);
    // Insert needs idx below the count, so an empty array takes no insert at all.
    EXPECT_EQ(vector_insert(&vec, 0, &vec), 0) << "an empty array has no index 0";
    append(10);
    append(20);
    const uint32_t v = 5;
    EXPECT_EQ(vector_insert(&vec, 2, &v), 0) << "appending goes through vector_append";
    // 5 goes before 10 and 20, then 15 at index 2 pushes 20 to index 3.
    EXPECT_EQ(vector_insert(&vec, 0, &v), 1);
    const uint32_t w = 15;
    EXPECT_EQ(vector_insert(&vec, 2, &w), 1);
    EXPECT_EQ(items(), (std::vector<uint32_t>{5, 10, 15, 20}));
    uint32_t out = 0;
    EXPECT_EQ(vector_get(&vec, 3, &out), 1);
    EXPECT_EQ(out, 20u);
    EXPECT_EQ(vector_get(&vec, 4, &out), 0);
}

// An item taken from the array itself survives the move of the storage and the shift.
TEST_F(VectorTest, ItemFromTheArrayItself) {
    make(100);
    for (uint32_t v : {1u, 2u, 3u, 4u}) append(v);
    ASSERT_EQ(vec.capacity, 4u);
    // The source item lies in storage that the growth from 4 to 8 slots may move; the array reads
    // slot 1 again afterwards, appending 2.
    ASSERT_EQ(vector_append(&vec, static_cast<uint32_t *>(vector_data(&vec)) + 1), 1);
    // Slot 3 holds 4 and moves to slot 4 during the shift, so the insert must follow it: the
    // result is 4,1,2,3,4,2.
    ASSERT_EQ(vector_insert(&vec, 0, static_cast<uint32_t *>(vector_data(&vec)) + 3), 1);
    // Slot 0 lies below the insertion point and does not move, so 4 lands at index 4.
    ASSERT_EQ(vector_insert(&vec, 4, static_cast<uint32_t *>(vector_data(&vec)) + 0), 1);
    EXPECT_EQ(items(), (std::vector<uint32_t>{4, 1, 2, 3, 4, 4, 2}));
}

TEST_F(VectorTest, SortAndSearch) {
    // Null callbacks select the default handler, which has no comparison, so sorting and searching
    // report 0.
    vector_create(&vec, sizeof(uint32_t), 100, nullptr);
    unsigned idx = 0;
    const uint32_t key = 3;
    EXPECT_EQ(vector_sort(&vec), 0);
    append(3);
    EXPECT_EQ(vector_sort(&vec), 0) << "no comparison";
    EXPECT_EQ(vector_bsearch(&vec, &key, &idx), 0) << "no comparison";
    vector_destroy(&vec);

    make(100);
    EXPECT_EQ(vector_bsearch(&vec, &key, &idx), 0) << "empty";
    for (uint32_t v : {9u, 3u, 7u, 1u, 5u}) append(v);
    EXPECT_EQ(vector_sort(&vec), 1);
    EXPECT_EQ(items(), (std::vector<uint32_t>{1, 3, 5, 7, 9}));
    for (uint32_t v : {1u, 3u, 5u, 7u, 9u}) {
        ASSERT_EQ(vector_bsearch(&vec, &v, &idx), 1);
        EXPECT_EQ(items()[idx], v);
    }
    const uint32_t missing = 4;
    EXPECT_EQ(vector_bsearch(&vec, &missing, &idx), 0);
}

TEST_F(VectorTest, CompareArrays) {
    vector_t a, b;
    vector_create(&a, sizeof(uint32_t), 10, &kRecorded);
    vector_create(&b, sizeof(uint32_t), 10, &kRecorded);
    // Two null pointers are the same pointer and compare equal before anything else is checked.
    EXPECT_EQ(vector_cmp(nullptr, nullptr), 0);
    EXPECT_EQ(vector_cmp(&a, &b), 0) << "two empty arrays";
    EXPECT_EQ(vector_cmp(nullptr, &a), -1);
    EXPECT_EQ(vector_cmp(&a, nullptr), 1);
    for (uint32_t v : {1u, 2u}) vector_append(&a, &v);
    for (uint32_t v : {0u, 0u, 0u}) vector_append(&b, &v);
    // Counts differ, 2 against 3, so the count decides and the zeros are never compared.
    EXPECT_EQ(vector_cmp(&a, &b), -1) << "fewer items orders first, items unread";
    EXPECT_EQ(vector_cmp(&b, &a), 1);
    EXPECT_EQ(vector_cmp(&a, &a), 0);
    vector_del(&b, 0);
    // Now both hold two items, and the first pair decides: 1 against 0 gives cmp_u32's 1.
    EXPECT_EQ(vector_cmp(&a, &b), 1);
    uint32_t two = 2;
    static_cast<uint32_t *>(vector_data(&b))[0] = 1;
    static_cast<uint32_t *>(vector_data(&b))[1] = two;
    EXPECT_EQ(vector_cmp(&a, &b), 0);
    vector_destroy(&a);
    vector_destroy(&b);
}

TEST_F(VectorTest, DestroyLeavesZeros) {
    make(10);
    append(1);
    vector_destroy(&vec);
    const vector_t zero{};
    // The whole header is zeroed, callbacks and bound included, so the array must be created again
    // before further use, as make does below.
    EXPECT_EQ(std::memcmp(&vec, &zero, sizeof vec), 0);
    EXPECT_EQ(vector_size(), int(sizeof(vector_t)));
    EXPECT_EQ(vector_default_cbs(), &vector_default_mem_handler);
    make(10);
    EXPECT_EQ(append(2), 1);
}

std::string failed(const std::string &expr) {
    // EXPECT_DEATH matches its message as a regular expression, so every special character of the
    // expression is escaped to match literally.
    static const std::regex special(R"([()\[\]{}.*+?|^$\\])");
    return "Assertion `" + std::regex_replace(expr, special, R"(\$&)") + "' failed";
}

TEST(VectorDeathTest, CallerFaults) {
    vector_t v;
    EXPECT_DEATH(vector_create(&v, 0, 10, nullptr), failed("item_size > 0"));
    vector_t plain, sorted, other, wide;
    vector_create(&plain, 4, 10, nullptr);
    vector_create(&sorted, 4, 10, &kRecorded);
    vector_cb other_cbs = kRecorded;
    other_cbs.cmp_cb = cmp_u32_other;
    vector_create(&other, 4, 10, &other_cbs);
    vector_create(&wide, 8, 10, &kRecorded);
    // Each non-null side's comparison is checked before the same-pointer shortcut, so even plain
    // against itself dies.
    EXPECT_DEATH(vector_cmp(&plain, &sorted), failed("vec_left->vector_cb.cmp_cb"));
    EXPECT_DEATH(vector_cmp(&sorted, &plain), failed("vec_right->vector_cb.cmp_cb"));
    EXPECT_DEATH(vector_cmp(&plain, &plain), failed("vec_left->vector_cb.cmp_cb"));
    // Same item size but different comparison functions are refused; the next line refuses equal
    // comparisons with item sizes 4 and 8.
    EXPECT_DEATH(vector_cmp(&sorted, &other), failed("0"));
    EXPECT_DEATH(vector_cmp(&sorted, &wide), failed("0"));
}

#if UINTPTR_MAX == 0xFFFFFFFF
TEST(VectorLayout, HeaderIsNineWordsOnTheTarget) {
    // Nine 4-byte words with the data pointer last, at byte 32, matching the static_assert in the
    // vector code.
    EXPECT_EQ(sizeof(vector_t), 36u);
    EXPECT_EQ(offsetof(vector_t, data), 32u);
}
#endif

}  // namespace
