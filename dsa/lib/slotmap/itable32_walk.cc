// 32-bit tables: free-index allocation across chunks, removal with its periodic
// sweep, and iteration.
#include "itable32_internal.h"

using namespace slotmap;

namespace {

// Tidies every chunk up to the last one in use and drops the empty ones.
void sweep(itable32 *t) {
    uint16_t high = 0;
    const uint16_t *prev = nullptr;
    while (auto *chunk = static_cast<itable16 *>(itable16_getnext(t->it32_chunks, prev, &high))) {
        if (chunk->it_end != 0) {
            itable16_cleanup(chunk);
        } else {
            itable16_remove(t->it32_chunks, &high);
            itable16_destroy(chunk);
        }
        prev = &high;
    }
}

// The first object of `chunk` from its index `low` on (inclusive).
void *first_from(itable16 *chunk, uint16_t high, uint32_t low, uint32_t *out) {
    uint16_t at = 0;
    void *obj = low == 0 ? itable16_lookup(chunk, &at) : nullptr;
    if (!obj) {
        const uint16_t prev = uint16_t(low == 0 ? 0 : low - 1);
        obj = itable16_getnext(chunk, &prev, &at);
    }
    if (obj) *out = join(high, at);
    return obj;
}

}  // namespace

extern "C" CORVO_EXPORT int itable32_alloc(itable32 *t, void *obj, uint32_t *out) noexcept {
    const uint64_t end = end_of(t);
    const uint16_t start = t->it32_packed || end == 0 ? 0 : high_of(uint32_t(end - 1));
    const uint16_t last_chunk = high_of(t->it32_maxindex);
    uint16_t high = start;
    for (;;) {
        uint16_t low = 0;
        itable16 *chunk = chunk_at(t, high);
        int rc;
        if (chunk) {
            rc = itable16_alloc(chunk, obj, &low);
        } else {
            chunk = chunk_for(t, high);
            rc = chunk ? itable16_alloc(chunk, obj, &low) : kNoMemory;
            if (rc != kOk) return rc;
        }
        if (rc == kOk) {
            *out = join(high, low);
            refresh_end(t);
            return kOk;
        }
        if (rc != kNoMemory) return rc;
        // Chunks past the limit's chunk can never be made: wrap to 0 so that holes
        // in lower chunks are reused.
        high = high >= last_chunk ? 0 : uint16_t(high + 1);
        if (high == start) return kNoMemory;
    }
}

extern "C" CORVO_EXPORT void itable32_remove(itable32 *t, const uint32_t *index) noexcept {
    itable16 *chunk = chunk_at(t, high_of(*index));
    if (!chunk) return;
    const uint16_t low = low_of(*index);
    itable16_remove(chunk, &low);
    if (!t->it32_packed && !t->it32_cleanup && ++t->it32_removes > 10000) {
        sweep(t);
        t->it32_removes = 0;
    }
    refresh_end(t);
}

extern "C" CORVO_EXPORT void *itable32_getnext(itable32 *t, const uint32_t *prev,
                                               uint32_t *out) noexcept {
    if (end_of(t) == 0) return nullptr;
    uint32_t found = 0;
    uint16_t high = prev ? high_of(*prev) : 0;
    const uint32_t from = prev ? uint32_t(low_of(*prev)) + 1 : 0;
    void *obj = nullptr;
    if (itable16 *chunk = chunk_at(t, high); chunk && from < kIndices)
        obj = first_from(chunk, high, from, &found);
    // Then the chunks after it (also when prev's own chunk is gone), each from index 0.
    uint16_t next = 0;
    while (!obj) {
        auto *chunk = static_cast<itable16 *>(itable16_getnext(t->it32_chunks, &high, &next));
        if (!chunk) return nullptr;
        obj = first_from(chunk, next, 0, &found);
        high = next;
    }
    if (out) *out = found;
    return obj;
}
