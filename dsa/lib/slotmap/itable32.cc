// 32-bit tables: creation, limits and modes, chunk management, storing and lookup.
#include <cstring>

#include "itable32_internal.h"

namespace slotmap {

// Returns the existing chunk for `high` if there is one. Otherwise it refuses any `high` past the
// chunk that holds the inclusive limit it32_maxindex. It then builds a 16-bit table on the same
// allocator and files it in it32_chunks under `high`. The new chunk takes the table's packed and
// cleanup modes, because set_packed and set_cleanup_on_remove only reach chunks that already
// exist.
itable16 *chunk_for(itable32 *t, uint16_t high) {
    if (itable16 *chunk = chunk_at(t, high)) return chunk;
    const uint16_t last_chunk = high_of(t->it32_maxindex);
    if (high > last_chunk) return nullptr;
    itable16 *chunk = itable16_create_ext2(t->it32_alloc, t->it32_release, t->it32_arg, true);
    if (!chunk) return nullptr;
    // If the chunk cannot be filed in it32_chunks, it is destroyed again, so a failed call
    // allocates nothing that outlives it.
    if (itable16_insert(t->it32_chunks, chunk, &high) != kOk) {
        itable16_destroy(chunk);
        return nullptr;
    }
    chunk->it_packed = t->it32_packed;
    chunk->it_cleanup = t->it32_cleanup;
    // The chunk's own limit is exclusive, so the last chunk gets the low half plus one. For
    // example, a limit of 0x10005 gives chunk 1 a limit of 6, which allows 0x10000 to 0x10005.
    if (high == last_chunk) itable16_set_maxindex(chunk, uint32_t(low_of(t->it32_maxindex)) + 1);
    return chunk;
}

// Walks the chunk slots from the top of it32_chunks downward and stops at the first chunk with a
// nonzero it_end. Chunks that were emptied but not yet swept are skipped. A full chunk 0xFFFF
// gives (0xFFFF << 16) + 65536 = 2^32, which is why the result is 64-bit.
uint64_t end_of(const itable32 *t) {
    // `high-- > 0` visits it_end - 1 down to 0. A uint32_t holds an it_end of 65536 without
    // wrapping.
    for (uint32_t high = t->it32_chunks->it_end; high-- > 0;) {
        const itable16 *chunk = chunk_at(t, uint16_t(high));
        if (chunk && chunk->it_end) return (uint64_t(high) << 16) + chunk->it_end;
    }
    return 0;
}

}  // namespace slotmap

using namespace slotmap;

namespace {

// Applies a mode to every existing chunk.
template <typename Apply> void for_each_chunk(itable32 *t, Apply apply) {
    // The first getnext call passes a null prev to start at the lowest chunk. Later calls pass
    // `high` as both the previous index and the output.
    uint16_t high = 0;
    for (auto *chunk = static_cast<itable16 *>(itable16_getnext(t->it32_chunks, nullptr, &high));
         chunk; chunk = static_cast<itable16 *>(itable16_getnext(t->it32_chunks, &high, &high)))
        apply(chunk);
}

}  // namespace

extern "C" CORVO_EXPORT itable32 *itable32_create(void) noexcept {
    return itable32_create_ext(default_calloc, default_release, nullptr);
}

extern "C" CORVO_EXPORT itable32 *
itable32_create_ext(itable_alloc_fn alloc, itable_release_fn release, void *arg) noexcept {
    // The record is cleared by hand because the allocator need not zero its memory. The test heap,
    // for one, uses malloc.
    auto *t = static_cast<itable32 *>(alloc(arg, sizeof(itable32)));
    if (!t) return nullptr;
    std::memset(static_cast<void *>(t), 0, sizeof *t);
    // 0xFFFFFFFF is the inclusive "no limit" value, and itable32_set_maxindex treats it as unset.
    t->it32_maxindex = 0xFFFFFFFFu;
    t->it32_alloc = alloc;
    t->it32_release = release;
    t->it32_arg = arg;
    t->it32_chunks = itable16_create_ext2(alloc, release, arg, true);
    // When the chunk table cannot be made, the record is released through the caller's own release
    // function, so nothing stays allocated.
    if (!t->it32_chunks) {
        release(arg, t);
        return nullptr;
    }
    return t;
}

extern "C" CORVO_EXPORT itable32 *
itable32_create_shm(itable_alloc_fn alloc, itable_release_fn release, void *arg) noexcept {
    itable32 *t = itable32_create_ext(alloc, release, arg);
    if (t) t->it32_shm = 1;
    return t;
}

extern "C" CORVO_EXPORT void itable32_set_maxindex(itable32 *t, uint32_t max) noexcept {
    // A zero limit is ignored. Only chunks that exist now are adjusted here; chunks made later get
    // the limit in chunk_for.
    if (!t || max == 0) return;
    if (t->it32_maxindex != 0xFFFFFFFFu) {
        // The old last chunk gets its full range back before the new last chunk is narrowed.
        // Raising the limit from 0x10005 to 0x2FFFF therefore reopens chunk 1 from 6 to 65536
        // slots.
        if (itable16 *old_last = chunk_at(t, high_of(t->it32_maxindex)))
            itable16_set_maxindex(old_last, kIndices);
    }
    if (itable16 *new_last = chunk_at(t, high_of(max)))
        itable16_set_maxindex(new_last, uint32_t(low_of(max)) + 1);
    t->it32_maxindex = max;
}

extern "C" CORVO_EXPORT void itable32_set_packed(itable32 *t, bool on) noexcept {
    if (!t || bool(t->it32_packed) == on) return;
    t->it32_packed = on;
    for_each_chunk(t, [on](itable16 *chunk) { itable16_set_packed(chunk, on); });
}

extern "C" CORVO_EXPORT void itable32_set_cleanup_on_remove(itable32 *t, bool on) noexcept {
    if (!t || bool(t->it32_cleanup) == on) return;
    t->it32_cleanup = on;
    for_each_chunk(t, [on](itable16 *chunk) { itable16_set_cleanup_on_remove(chunk, on); });
}

extern "C" CORVO_EXPORT int itable32_insert(itable32 *t, void *obj,
                                            const uint32_t *index) noexcept {
    // The limit is inclusive, so an index equal to it32_maxindex is accepted. Because of this
    // check, a null chunk from chunk_for below can only mean that memory ran out.
    if (*index > t->it32_maxindex) return kBadIndex;
    itable16 *chunk = chunk_for(t, high_of(*index));
    if (!chunk) return kNoMemory;
    const uint16_t low = low_of(*index);
    const int rc = itable16_insert(chunk, obj, &low);
    // it32_end is recomputed only after a successful store.
    if (rc == kOk) refresh_end(t);
    return rc;
}

extern "C" CORVO_EXPORT void *itable32_lookup(itable32 *t, const uint32_t *index) noexcept {
    if (!t) return nullptr;
    // Lookup never creates a chunk. A missing chunk reads as an empty index.
    itable16 *chunk = chunk_at(t, high_of(*index));
    return chunk ? value_at(chunk, low_of(*index)) : nullptr;
}

extern "C" CORVO_EXPORT void *itable32_replace(itable32 *t, const uint32_t *index,
                                               void *obj) noexcept {
    // Unlike lookup, replace creates the chunk even when nothing is stored there yet.
    itable16 *chunk = chunk_for(t, high_of(*index));
    const uint16_t low = low_of(*index);
    return chunk ? itable16_replace(chunk, &low, obj) : nullptr;
}

extern "C" CORVO_EXPORT int itable32_destroy(itable32 *t) noexcept {
    int left = 0;
    // Chunks are destroyed before it32_chunks, since the walk reads it32_chunks. Each chunk's
    // count of remaining objects is added up, and the record is released last.
    for_each_chunk(t, [&left](itable16 *chunk) { left += itable16_destroy(chunk); });
    itable16_destroy(t->it32_chunks);
    t->it32_release(t->it32_arg, t);
    return left;
}
