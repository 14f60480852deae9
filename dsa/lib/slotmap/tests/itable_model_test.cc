// Random operations on both table kinds against std::map, in every mode.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "itable_test_util.h"

namespace {

template <typename Index> struct Ops;

// Each Ops specialisation wraps one table kind in the same static calls, so run_model is written
// once for both.
template <> struct Ops<uint16_t> {
    using Table = itable16;
    static Table *make(CountingHeap *h) {
        return itable16_create_ext2(CountingHeap::alloc, CountingHeap::release, h, true);
    }
    static int put(Table *t, uint16_t i, void *o) { return itable16_insert(t, o, &i); }
    static void *get(Table *t, uint16_t i) { return itable16_lookup(t, &i); }
    static void del(Table *t, uint16_t i) { itable16_remove(t, &i); }
    static void *swap(Table *t, uint16_t i, void *o) { return itable16_replace(t, &i, o); }
    static int alloc(Table *t, void *o, uint16_t *out) { return itable16_alloc(t, o, out); }
    static void *next(Table *t, const uint16_t *p, uint16_t *out) {
        return itable16_getnext(t, p, out);
    }
    static void modes(Table *t, bool packed, bool cleanup) {
        itable16_set_packed(t, packed);
        itable16_set_cleanup_on_remove(t, cleanup);
    }
    static int destroy(Table *t) { return itable16_destroy(t); }
    // Keeping 16-bit indices below 9000 makes the same index come up often across 4000 steps.
    static uint16_t index(std::mt19937 &rng) { return uint16_t(rng() % 9000); }
};

template <> struct Ops<uint32_t> {
    using Table = itable32;
    static Table *make(CountingHeap *h) {
        return itable32_create_ext(CountingHeap::alloc, CountingHeap::release, h);
    }
    static int put(Table *t, uint32_t i, void *o) { return itable32_insert(t, o, &i); }
    static void *get(Table *t, uint32_t i) { return itable32_lookup(t, &i); }
    static void del(Table *t, uint32_t i) { itable32_remove(t, &i); }
    static void *swap(Table *t, uint32_t i, void *o) { return itable32_replace(t, &i, o); }
    static int alloc(Table *t, void *o, uint32_t *out) { return itable32_alloc(t, o, out); }
    static void *next(Table *t, const uint32_t *p, uint32_t *out) {
        return itable32_getnext(t, p, out);
    }
    static void modes(Table *t, bool packed, bool cleanup) {
        itable32_set_packed(t, packed);
        itable32_set_cleanup_on_remove(t, cleanup);
    }
    static int destroy(Table *t) { return itable32_destroy(t); }
    // A few chunks, their borders, and the top of the range.
    static uint32_t index(std::mt19937 &rng) {
        // Each draw adds 0 to 79 to one of four bases. The ranges are 0 to 79, 0xFFD8 to 0x10027
        // across the chunk 0/1 border, and 0x30000 to 0x3004F. The fourth base is 0xFFFFFFD7:
        // adding up to 40 reaches 0xFFFFFFFF, and adding 41 to 79 wraps round to 0 to 38.
        static const uint32_t bases[] = {0, 0x10000 - 40, 0x30000, 0xFFFFFFFFu - 40};
        return bases[rng() % 4] + rng() % 80;
    }
};

template <typename Index> void run_model(bool packed, bool cleanup) {
    using O = Ops<Index>;
    CountingHeap heap;
    auto *t = O::make(&heap);
    O::modes(t, packed, cleanup);
    std::map<Index, void *> model;
    // The seed depends on the mode, so each of the four runs is repeatable and different from the
    // others.
    std::mt19937 rng(99 + packed * 2 + cleanup);
    for (int step = 0; step < 4000; ++step) {
        const Index i = O::index(rng);
        void *o = obj(rng() % 1000);
        // Of the five cases, 0 is insert, 1 and 2 are remove (so removal is twice as likely), 3 is
        // replace and 4 is alloc.
        switch (rng() % 5) {
        case 0:
            ASSERT_EQ(O::put(t, i, o), 0);
            model[i] = o;
            break;
        case 1:
        case 2:
            O::del(t, i);
            model.erase(i);
            break;
        case 3: {
            auto it = model.find(i);
            void *old = O::swap(t, i, o);
            // For a known index, replace must return the model's object. For an unknown one, the
            // model records the new object only if the table now holds something there.
            if (it != model.end()) {
                ASSERT_EQ(old, it->second);
                it->second = o;
            } else if (O::get(t, i)) {
                model[i] = o;
            }
            break;
        }
        default: {
            Index out = 0;
            // Every allocation must succeed, and it must not hand out an index the model already
            // holds.
            ASSERT_EQ(O::alloc(t, o, &out), 0);
            ASSERT_EQ(model.count(out), 0u) << "allocated an index in use";
            model[out] = o;
        }
        }
        // After every step, the touched index must agree with the model. A missing entry must read
        // as null.
        ASSERT_EQ(O::get(t, i), model.count(i) ? model[i] : nullptr) << "step " << step;
        // Every 50 steps, a full walk must visit exactly the model's entries, in std::map's
        // ascending order.
        if (step % 50 == 0) {
            auto it = model.begin();
            Index at = 0;
            for (void *x = O::next(t, nullptr, &at); x; x = O::next(t, &at, &at), ++it) {
                ASSERT_NE(it, model.end());
                ASSERT_EQ(at, it->first);
                ASSERT_EQ(x, it->second);
            }
            ASSERT_EQ(it, model.end());
        }
    }
    // Destroy must report exactly the model's size, and the heap must end with nothing live.
    EXPECT_EQ(O::destroy(t), int(model.size()));
    EXPECT_EQ(heap.live, 0);
}

TEST(ItableModel, Table16AgainstStdMap) {
    // All four combinations of packed and cleanup-on-removal are run.
    for (bool packed : {false, true})
        for (bool cleanup : {false, true}) run_model<uint16_t>(packed, cleanup);
}

TEST(ItableModel, Table32AgainstStdMap) {
    for (bool packed : {false, true})
        for (bool cleanup : {false, true}) run_model<uint32_t>(packed, cleanup);
}

}  // namespace
