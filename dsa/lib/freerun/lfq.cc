// The bounded queue: a ring of slots, each a sequence word beside its value.
//
// Positions encode a lap and a slot: pos = lap * stride + slot, where stride is the
// smallest power of two above the capacity. Slot s expects, in lap L:
//   L * stride + s       empty, ready for the enqueue at that position;
//   L * stride + s + 1   filled by that enqueue, ready for its dequeue.
// A dequeue at pos leaves pos + stride: ready for the next lap. Because s + 1 never
// reaches stride, the filled state of a slot can never equal any empty state of
// the same slot, even with one slot, and a stale thread can never take a slot of a
// different lap: its compare-and-swap on head or tail fails first. All positions
// and sequence words are plain 32-bit numbers that wrap at 2^32, a multiple of the
// stride, so the encoding survives the wrap.
#include <atomic>
#include <cstdlib>

#include "dsa_check.h"
#include "freerun.h"

namespace freerun {

namespace {

constexpr uint32_t NULL0 = 0;
constexpr uint32_t NULL1 = 1;

using Ref = std::atomic_ref<uint32_t>;
static_assert(Ref::is_always_lock_free, "the queue needs lock-free 32-bit atomics");

inline uint32_t stride_of(uint32_t len) { return 1u << (32 - __builtin_clz(len)); }

inline uint32_t next_pos(uint32_t pos, uint32_t len, uint32_t stride) {
    const uint32_t slot = pos & (stride - 1);
    return slot + 1 == len ? pos - slot + stride : pos + 1;
}

inline uint32_t *seq_at(lfq *q, uint32_t pos, uint32_t stride) {
    return &q->nodes[2 * (pos & (stride - 1))];
}

// Claims the position whose slot is in state `want(pos)`; false when the slot at the
// current position lags behind (full for producers, empty for consumers).
template <typename Want>
bool claim(lfq *q, uint32_t &field, uint32_t *pos_out, uint32_t **slot_out, Want want) {
    const uint32_t stride = stride_of(q->len);
    uint32_t pos = Ref(field).load(std::memory_order_relaxed);
    for (;;) {
        uint32_t *slot = seq_at(q, pos, stride);
        const uint32_t seq = Ref(*slot).load(std::memory_order_acquire);
        const auto diff = int32_t(seq - want(pos));
        if (diff == 0) {
            if (Ref(field).compare_exchange_weak(pos, next_pos(pos, q->len, stride),
                                                 std::memory_order_relaxed)) {
                *pos_out = pos;
                *slot_out = slot;
                return true;
            }
        } else if (diff < 0) {
            return false;
        } else {
            pos = Ref(field).load(std::memory_order_relaxed);
        }
    }
}

}  // namespace

}  // namespace freerun

using namespace freerun;

extern "C" CORVO_EXPORT lfq *lfq_new(int capacity) noexcept {
    // The stride (a power of two above the capacity) must keep every sequence
    // difference within an int32_t, and the ring must fit in memory.
    if (capacity < 1 || uint64_t(capacity) >= (uint64_t(1) << 29) ||
        uint64_t(capacity) * 2 * sizeof(uint32_t) > SIZE_MAX)
        return nullptr;
    auto *q = static_cast<lfq *>(std::calloc(1, sizeof(lfq)));
    if (!q) return nullptr;
    q->len = uint32_t(capacity);
    q->nodes = static_cast<uint32_t *>(std::calloc(size_t(capacity) * 2, sizeof(uint32_t)));
    if (!q->nodes) {
        std::free(q);
        return nullptr;
    }
    for (uint32_t s = 0; s < q->len; ++s) q->nodes[2 * s] = s;  // lap 0, empty
    return q;
}

extern "C" CORVO_EXPORT int lfq_delete(lfq *q) noexcept {
    if (q) std::free(q->nodes);
    std::free(q);
    return 1;
}

extern "C" CORVO_EXPORT int lfq_enqueue(lfq *q, uint32_t value) noexcept {
    const uint32_t newnode = value;
    DSA_CHECK((newnode != NULL0) && (newnode != NULL1));
    uint32_t pos;
    uint32_t *slot;
    if (!claim(q, q->tail, &pos, &slot, [](uint32_t p) { return p; })) return 0;
    Ref(slot[1]).store(newnode, std::memory_order_relaxed);
    Ref(slot[0]).store(pos + 1, std::memory_order_release);
    Ref(q->enqueues).fetch_add(1, std::memory_order_relaxed);
    return 1;
}

extern "C" CORVO_EXPORT int lfq_dequeue(lfq *q, uint32_t *out) noexcept {
    uint32_t pos;
    uint32_t *slot;
    if (!claim(q, q->head, &pos, &slot, [](uint32_t p) { return p + 1; })) {
        *out = 0;
        return 0;
    }
    const uint32_t value = Ref(slot[1]).load(std::memory_order_relaxed);
    Ref(slot[0]).store(pos + stride_of(q->len), std::memory_order_release);
    Ref(q->dequeues).fetch_add(1, std::memory_order_relaxed);
    *out = value;
    return 1;
}

extern "C" CORVO_EXPORT void lfq_stats(lfq *q, uint32_t *enqueues, uint32_t *dequeues) noexcept {
    if (!q) return;
    *enqueues = Ref(q->enqueues).load(std::memory_order_relaxed);
    *dequeues = Ref(q->dequeues).load(std::memory_order_relaxed);
}

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(lfq) == 28, "the queue record is seven words on the target");
#endif
