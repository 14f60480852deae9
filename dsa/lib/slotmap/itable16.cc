// 16-bit tables: creation, limits and modes, storing, lookup and destruction.
#include <cstdlib>
#include <cstring>

#include "itable_internal.h"

namespace slotmap {

// The context argument is ignored by all three defaults.
void *default_alloc(void *, size_t size) { return std::malloc(size); }
void *default_calloc(void *, size_t size) { return std::calloc(1, size); }
void default_release(void *, void *mem) { std::free(mem); }

namespace {

// Takes a unit of kUnitBytes from the table's own allocator and zeroes it, so a new block or group
// starts with every pointer null; returns null on failure.
void *new_unit(itable16 *t) {
    void *mem = t->it_alloc(t->it_arg, kUnitBytes);
    if (mem) std::memset(mem, 0, kUnitBytes);
    return mem;
}

// Sets only the limit, the two modes and the allocator triple; blocks, counts and it_end are left
// as they are.
void set_defaults(itable16 *t, itable_alloc_fn alloc, itable_release_fn release, void *arg) {
    t->it_maxindex = kIndices;
    t->it_packed = 0;
    t->it_cleanup = 0;
    t->it_alloc = alloc;
    t->it_release = release;
    t->it_arg = arg;
}

}  // namespace

// Reaches the slot through two levels, the block chosen by block_of and the group chosen by
// group_of, and allocates either level if it is missing; when the group fails, a block allocated
// just before is kept. The block count changes only when a slot changes between null and non-null,
// and it_end grows even when null is stored.
int store_slot(itable16 *t, uint32_t index, void *obj) {
    void **&block = t->it_blocks[block_of(index)];
    if (!block && !(block = static_cast<void **>(new_unit(t)))) return kNoMemory;
    void *&group_slot = block[group_of(index)];
    if (!group_slot && !(group_slot = new_unit(t))) return kNoMemory;
    void *&slot = static_cast<void **>(group_slot)[slot_of(index)];
    if (!slot && obj)
        ++t->it_blockcount[block_of(index)];
    else if (slot && !obj)
        --t->it_blockcount[block_of(index)];
    slot = obj;
    if (index >= t->it_end) t->it_end = index + 1;
    return kOk;
}

}  // namespace slotmap

using namespace slotmap;

extern "C" CORVO_EXPORT itable16 *itable16_create(void) noexcept {
    return itable16_create_ext2(default_alloc, default_release, nullptr, true);
}

extern "C" CORVO_EXPORT itable16 *itable16_create_ext2(itable_alloc_fn alloc,
                                                       itable_release_fn release, void *arg,
                                                       bool zero) noexcept {
    // With zero false, the record is used as the allocator returned it, and only the fields
    // set_defaults writes are initialised.
    auto *t = static_cast<itable16 *>(alloc(arg, sizeof(itable16)));
    if (!t) return nullptr;
    if (zero) std::memset(static_cast<void *>(t), 0, sizeof *t);
    set_defaults(t, alloc, release, arg);
    return t;
}

extern "C" CORVO_EXPORT void itable16_init(itable16 *t) noexcept {
    if (t) set_defaults(t, default_alloc, default_release, nullptr);
}

// Returns 1 and leaves the limit unchanged for 0 or anything above kIndices, and 0 on success.
extern "C" CORVO_EXPORT int itable16_set_maxindex(itable16 *t, unsigned max) noexcept {
    if (!t || max == 0 || max > kIndices) return 1;
    t->it_maxindex = max;
    return 0;
}

extern "C" CORVO_EXPORT void itable16_set_packed(itable16 *t, bool on) noexcept {
    if (t) t->it_packed = on;
}

extern "C" CORVO_EXPORT void itable16_set_cleanup_on_remove(itable16 *t, bool on) noexcept {
    if (t) t->it_cleanup = on;
}

// Stores at exactly the given index, replacing whatever was there; the index must be below the
// current limit.
extern "C" CORVO_EXPORT int itable16_insert(itable16 *t, void *obj,
                                            const uint16_t *index) noexcept {
    if (*index >= t->it_maxindex) return kBadIndex;
    return store_slot(t, *index, obj);
}

// Refuses only the pair of index 0 and a null object; everything else goes through the insert
// checks.
extern "C" CORVO_EXPORT int itable16_bound(itable16 *t, void *obj, const uint16_t *index) noexcept {
    if (*index == 0 && !obj) return kBadIndex;
    return itable16_insert(t, obj, index);
}

extern "C" CORVO_EXPORT void *itable16_lookup(itable16 *t, const uint16_t *index) noexcept {
    return value_at(t, *index);
}

extern "C" CORVO_EXPORT void *itable16_replace(itable16 *t, const uint16_t *index,
                                               void *obj) noexcept {
    // Returns null both for an index with no group and for a slot that held null, so a null result
    // does not tell these apart.
    if (*index >= t->it_end || !group_at(t, *index)) return nullptr;
    void *old = group_at(t, *index)[slot_of(*index)];
    store_slot(t, *index, obj);  // the group exists: cannot fail
    return old;
}

// Counts the slots still holding objects while it frees every group, then each block, then the
// table itself through it_release; the count is the return value.
extern "C" CORVO_EXPORT int itable16_destroy(itable16 *t) noexcept {
    int left = 0;
    for (void **block : t->it_blocks) {
        if (!block) continue;
        for (unsigned g = 0; g < kFanout; ++g) {
            auto **group = static_cast<void **>(block[g]);
            if (!group) continue;
            for (unsigned s = 0; s < kFanout; ++s) left += group[s] != nullptr;
            t->it_release(t->it_arg, group);
        }
        t->it_release(t->it_arg, block);
    }
    t->it_release(t->it_arg, t);
    return left;
}

#if UINTPTR_MAX == 0xFFFFFFFF
// On 32-bit targets the records must keep these exact sizes.
static_assert(sizeof(itable16) == 124, "itable16 is 124 bytes on the target");
static_assert(sizeof(itable32) == 32, "itable32 is 32 bytes on the target");
#endif
