// The index split of a 16-bit table and the steps shared by its operations.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "slotmap.h"

namespace slotmap {

inline constexpr unsigned kBlocks = 16;
inline constexpr unsigned kFanout = 64;  // groups per block, slots per group
inline constexpr uint32_t kIndices = 65536;
inline constexpr uint32_t kBlockSpan = kFanout * kFanout;
inline constexpr size_t kUnitBytes = kFanout * sizeof(void *);
inline constexpr int kOk = 0;
inline constexpr int kNoMemory = ENOMEM;
inline constexpr int kBadIndex = EINVAL;

inline unsigned block_of(uint32_t i) { return (i >> 12) & 15u; }
inline unsigned group_of(uint32_t i) { return (i >> 6) & 63u; }
inline unsigned slot_of(uint32_t i) { return i & 63u; }

// The group holding index `i`, or null when its block or group is missing.
inline void **group_at(const itable16 *t, uint32_t i) {
    void **block = t->it_blocks[block_of(i)];
    return block ? static_cast<void **>(block[group_of(i)]) : nullptr;
}

// The object at index `i`, or null; what itable16_lookup returns, without a call
// through the library's own interface.
inline void *value_at(const itable16 *t, uint32_t i) {
    void **group = group_at(t, i);
    return group ? group[slot_of(i)] : nullptr;
}

// Writes a slot, allocating its block and group when missing; 0 or 12.
int store_slot(itable16 *t, uint32_t index, void *obj);

// Releases the groups of an empty block and the block itself.
void clean_block(itable16 *t, unsigned b);

void *default_alloc(void *arg, size_t size);
void *default_calloc(void *arg, size_t size);
void default_release(void *arg, void *mem);

}  // namespace slotmap
