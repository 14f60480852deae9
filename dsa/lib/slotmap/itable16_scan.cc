// 16-bit tables: free-index allocation, removal with its cleanups, and iteration.
#include <algorithm>

#include "itable_internal.h"

namespace slotmap {

// Acts only on a block whose count has reached zero: it frees each group whose slots are all null,
// and frees the block too unless some group was kept.
void clean_block(itable16 *t, unsigned b) {
    void **block = t->it_blocks[b];
    if (!block || t->it_blockcount[b] != 0) return;
    bool kept = false;
    for (unsigned g = 0; g < kFanout; ++g) {
        auto **group = static_cast<void **>(block[g]);
        if (!group) continue;
        if (std::any_of(group, group + kFanout, [](void *p) { return p != nullptr; })) {
            kept = true;
            continue;
        }
        t->it_release(t->it_arg, group);
        block[g] = nullptr;
    }
    if (!kept) {
        t->it_release(t->it_arg, block);
        t->it_blocks[b] = nullptr;
    }
}

}  // namespace slotmap

using namespace slotmap;

namespace {

// Takes the index at it_end and fails with kNoMemory once it_end has reached the limit; *out is
// written only on success.
int append(itable16 *t, void *obj, uint16_t *out) {
    if (t->it_end >= t->it_maxindex) return kNoMemory;
    const uint32_t index = t->it_end;
    const int rc = store_slot(t, index, obj);
    if (rc == kOk) *out = uint16_t(index);
    return rc;
}

// The first empty slot below both it_end and the limit (a lowered limit must not
// hand out an index above it). Without `allocate`, missing blocks and groups are
// skipped; with it, their first slot is taken and they are allocated.
int scan(itable16 *t, void *obj, uint16_t *out, bool allocate) {
    // Searches only below it_end and the limit.
    const uint32_t limit = std::min(t->it_end, t->it_maxindex);
    for (uint32_t i = 0; i < limit;) {
        void **block = t->it_blocks[block_of(i)];
        void **group = block ? static_cast<void **>(block[group_of(i)]) : nullptr;
        if (!group && !allocate) {
            // Without allocation, sets the low bits of i and steps one further, which moves to the
            // first index after i's group, or after i's block when the block is missing.
            i = block ? (i | (kFanout - 1)) + 1 : (i | (kBlockSpan - 1)) + 1;
            continue;
        }
        if (group && group[slot_of(i)]) {
            ++i;
            continue;
        }
        // A free slot, or with allocation a missing group or block, is filled here; store_slot
        // allocates whatever the path lacks.
        const int rc = store_slot(t, i, obj);
        if (rc == kOk) *out = uint16_t(i);
        return rc;
    }
    // kNoMemory here means no hole below the limit, not a failed allocation.
    return kNoMemory;
}

// One past the highest stored object at or below block `b`; 0 when none.
uint32_t end_below(const itable16 *t, unsigned b) {
    // Walks blocks downward from b, skipping missing or empty ones, then groups and slots from the
    // top, so the first object found is the highest.
    for (unsigned bb = b + 1; bb-- > 0;) {
        void **block = t->it_blocks[bb];
        if (!block || t->it_blockcount[bb] == 0) continue;
        for (unsigned g = kFanout; g-- > 0;) {
            auto **group = static_cast<void **>(block[g]);
            for (unsigned s = kFanout; group && s-- > 0;)
                if (group[s]) return bb * kBlockSpan + g * kFanout + s + 1;
        }
    }
    return 0;
}

}  // namespace

// Packed mode reuses the lowest hole in existing groups and appends only when there is none;
// otherwise it appends first and scans for a hole, allocating missing groups, only once the end
// has reached the limit.
extern "C" CORVO_EXPORT int itable16_alloc(itable16 *t, void *obj, uint16_t *out) noexcept {
    if (t->it_packed) {
        const int rc = scan(t, obj, out, false);
        return rc == kOk ? rc : append(t, obj, out);
    }
    const int rc = append(t, obj, out);
    return rc == kOk ? rc : scan(t, obj, out, true);
}

extern "C" CORVO_EXPORT void itable16_remove(itable16 *t, const uint16_t *index) noexcept {
    const uint32_t i = *index;
    void **group = group_at(t, i);
    // Does nothing for an index whose group is missing or whose slot is already empty.
    if (!group || !group[slot_of(i)]) return;
    group[slot_of(i)] = nullptr;
    --t->it_blockcount[block_of(i)];
    // When neither mode is on, the counter advances only here; on the 1025th such removal since
    // the last reset, the whole table is cleaned and the counter restarts.
    if (!t->it_packed && !t->it_cleanup && ++t->it_removes > 1024) {
        itable16_cleanup(t);
        t->it_removes = 0;
    }
    if (!t->it_packed && t->it_cleanup) clean_block(t, block_of(i));
    // Removing the last index pulls it_end down to one past the highest object left, searching
    // from this block down.
    if (i + 1 == t->it_end) t->it_end = end_below(t, block_of(i));
}

extern "C" CORVO_EXPORT void itable16_cleanup(itable16 *t) noexcept {
    for (unsigned b = 0; b < kBlocks; ++b) clean_block(t, b);
}

// A null prev starts at index 0; otherwise the search starts just after *prev. The index is
// written only when out is not null.
extern "C" CORVO_EXPORT void *itable16_getnext(itable16 *t, const uint16_t *prev,
                                               uint16_t *out) noexcept {
    if (!t || t->it_end == 0) return nullptr;
    uint32_t i = prev ? uint32_t(*prev) + 1 : 0;
    while (i < t->it_end) {
        void **block = t->it_blocks[block_of(i)];
        // A block with a count of zero is skipped whole, and a missing group is skipped to its
        // end, as in scan.
        if (!block || t->it_blockcount[block_of(i)] == 0) {
            i = (i | (kBlockSpan - 1)) + 1;
            continue;
        }
        auto **group = static_cast<void **>(block[group_of(i)]);
        if (!group) {
            i = (i | (kFanout - 1)) + 1;
            continue;
        }
        if (void *obj = group[slot_of(i)]) {
            if (out) *out = uint16_t(i);
            return obj;
        }
        ++i;
    }
    return nullptr;
}
