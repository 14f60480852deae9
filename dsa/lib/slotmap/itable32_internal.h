// Chunks of a 32-bit table: one 16-bit table per value of an index's high half.
#pragma once

#include "itable_internal.h"

namespace slotmap {

inline uint16_t high_of(uint32_t i) { return uint16_t(i >> 16); }
inline uint16_t low_of(uint32_t i) { return uint16_t(i & 0xFFFFu); }
inline uint32_t join(uint32_t high, uint32_t low) { return (high << 16) | low; }

inline itable16 *chunk_at(const itable32 *t, uint16_t high) {
    return static_cast<itable16 *>(value_at(t->it32_chunks, high));
}

// The chunk of `high`, created when missing; null beyond the limit or without memory.
itable16 *chunk_for(itable32 *t, uint16_t high);

// One past the highest index stored, in 64 bits: a store at 0xFFFFFFFF makes it
// 2^32, which it32_end cannot hold. Judged from the chunks themselves.
uint64_t end_of(const itable32 *t);

inline void refresh_end(itable32 *t) { t->it32_end = uint32_t(end_of(t)); }

}  // namespace slotmap
