// Shared-memory trace logs: recording without a lock, reading entries back,
// the per-log switches and the test writer.
//
// A writer reserves its entry with a compare-and-swap on the header's next
// index, fills it with valid cleared and sets valid with release order last, so
// a reader that copies an entry and finds valid set sees it complete.
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include "tracelog_internal.h"

namespace quillkit::tracelog {
namespace {

// getpid and gettid are system calls: each is asked once, and again after fork.
uint32_t g_pid = 0;
// Each thread keeps its own cached kernel id here; 0 means it has not been asked yet.
thread_local uint32_t t_tid = 0;
// Runs in the child after fork, in the one thread the child has, so the child asks again for its
// own pid and that thread's id instead of reusing the parent's.
void forget_ids_after_fork() {
    g_pid = 0;
    t_tid = 0;
}
// Registered during static initialisation; the result is kept only so that the call happens there.
[[maybe_unused]] const int g_atfork = pthread_atfork(nullptr, nullptr, forget_ids_after_fork);

uint32_t writer_pid() {
    // Relaxed order is enough: a thread that still sees 0 calls getpid itself and stores the same
    // value, so a race costs only an extra system call.
    uint32_t pid = __atomic_load_n(&g_pid, __ATOMIC_RELAXED);
    if (pid == 0) {
        pid = static_cast<uint32_t>(getpid());
        __atomic_store_n(&g_pid, pid, __ATOMIC_RELAXED);
    }
    return pid;
}

// The kernel's thread id: unlike pthread_self it fits the 32-bit field on every
// word size and names the thread in /proc.
uint32_t writer_tid() {
    // No atomics are needed: the variable belongs to the calling thread.
    if (t_tid == 0) t_tid = static_cast<uint32_t>(syscall(SYS_gettid));
    return t_tid;
}

// Takes the next entry, or returns capacity when the log is full (no wrap). A
// next index at or beyond the last entry (a corrupted one included) is the wrap
// point, so no writer ever addresses an entry outside the segment.
uint32_t reserve(trace_log_header *h, uint32_t capacity) {
    // Needs capacity above 0, which record checks first. Example with wrap on and capacity 4: next
    // 3 is at the end, so it is swapped to 0, wrap_count rises and 3 is returned. A corrupted next
    // of 9 is also swapped to 0, but 9 is not returned; the loop reloads and reserves a real
    // entry.
    uint32_t c = __atomic_load_n(&h->next, __ATOMIC_RELAXED);
    for (;;) {
        const bool at_end = c >= capacity - 1;
        if (at_end && __atomic_load_n(&h->wrap, __ATOMIC_RELAXED) == 0) return capacity;
        const uint32_t next = at_end ? 0 : c + 1;
        // Weak compare-and-swap: on failure c receives the current index and the loop tests it
        // again, so a spurious failure only repeats the loop.
        if (__atomic_compare_exchange_n(&h->next, &c, next, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED)) {
            // Every return to 0 counts, a corrupted index reset included; trace_log_get_entry
            // relies on a nonzero count.
            if (next == 0) __atomic_fetch_add(&h->wrap_count, 1, __ATOMIC_RELAXED);
            if (c < capacity) return c;
            // A corrupted index was reset to 0: go round again for a real entry.
            c = __atomic_load_n(&h->next, __ATOMIC_RELAXED);
        }
    }
}

// Totals for the whole process (RUSAGE_SELF), not for the calling thread, cut to 32 bits. If
// getrusage fails, the fields are not written.
void fill_usage(trace_log_entry *e) {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return;
    e->utime_sec = static_cast<uint32_t>(ru.ru_utime.tv_sec);
    e->utime_usec = static_cast<uint32_t>(ru.ru_utime.tv_usec);
    e->stime_sec = static_cast<uint32_t>(ru.ru_stime.tv_sec);
    e->stime_usec = static_cast<uint32_t>(ru.ru_stime.tv_usec);
    e->nvcsw = static_cast<uint32_t>(ru.ru_nvcsw);
    e->nivcsw = static_cast<uint32_t>(ru.ru_nivcsw);
}

// Returns 1 when an entry was written; returns 0 for an invalid handle, a frozen log, a log not
// attached here, or a full log without wrap. args must hold argc values.
int record(trace_log_header *h, const char *fmt, uint32_t argc, const int *args) {
    if (!valid_handle(h) || __atomic_load_n(&h->frozen, __ATOMIC_RELAXED)) return 0;
    const uint32_t capacity = attached_capacity(h);
    if (capacity == 0) return 0;
    if (__atomic_load_n(&h->max_args, __ATOMIC_RELAXED) < argc) {
        __atomic_store_n(&h->max_args, argc, __ATOMIC_RELAXED);
    }
    const uint32_t slot = reserve(h, capacity);
    // A full log that does not wrap drops the record.
    if (slot >= capacity) return 0;
    // Entries follow the header back to back; slot is below capacity, so the address lies inside
    // the segment that attached_capacity measured.
    auto *e = reinterpret_cast<trace_log_entry *>(reinterpret_cast<char *>(h) + kHeaderSize +
                                                  kEntrySize * slot);
    // Cleared with acquire order, so that none of the writes below can become
    // visible before readers see the entry as incomplete.
    __atomic_exchange_n(&e->valid, 0u, __ATOMIC_ACQ_REL);
    if (fmt != nullptr) {
        // Long formats are cut. The last byte is set because strncpy adds no terminator when fmt
        // fills the field.
        std::strncpy(e->fmt, fmt, sizeof e->fmt - 1);
        e->fmt[sizeof e->fmt - 1] = '\0';
    } else {
        e->fmt[0] = '\0';
    }
    e->argc = argc;
    e->pid = writer_pid();
    e->tid = writer_tid();
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    e->tv_sec = static_cast<uint32_t>(tv.tv_sec);
    e->tv_usec = static_cast<uint32_t>(tv.tv_usec);
    if (__atomic_load_n(&h->perf, __ATOMIC_RELAXED) != 0) fill_usage(e);
    // Arguments are stored as bit patterns, so a negative int reads back unchanged after a cast to
    // int.
    for (uint32_t i = 0; i < argc; ++i) e->args[i] = static_cast<uint32_t>(args[i]);
    // Publishes the entry last; pairs with the acquire load in trace_log_get_entry.
    __atomic_store_n(&e->valid, 1, __ATOMIC_RELEASE);
    return 1;
}

// The "_all" form of a switch: every listed log this process can attach.
template <typename Switch> int for_every_log(Switch sw) {
    // The names are copied under the lock. Each handle is then looked up with entries 0, so logs
    // are only attached, never created.
    NameSnapshot names;
    for (uint32_t i = 0; i < names.size(); ++i) {
        // Logs that cannot be attached are skipped, and the result is 0 in every case.
        if (trace_log_header *h = trace_log_get_handle(names[i], 0, nullptr, 0, 0)) sw(h);
    }
    return 0;
}

}  // namespace
}  // namespace quillkit::tracelog

using namespace quillkit::tracelog;

// Fixed-arity C entry points: each packs its arguments into an array for record.
extern "C" CORVO_EXPORT int trace_log_trace0(trace_log_header *h, const char *fmt) noexcept {
    return record(h, fmt, 0, nullptr);
}
extern "C" CORVO_EXPORT int trace_log_trace1(trace_log_header *h, const char *fmt,
                                             int a1) noexcept {
    const int a[] = {a1};
    return record(h, fmt, 1, a);
}
extern "C" CORVO_EXPORT int trace_log_trace2(trace_log_header *h, const char *fmt, int a1,
                                             int a2) noexcept {
    const int a[] = {a1, a2};
    return record(h, fmt, 2, a);
}
extern "C" CORVO_EXPORT int trace_log_trace3(trace_log_header *h, const char *fmt, int a1, int a2,
                                             int a3) noexcept {
    const int a[] = {a1, a2, a3};
    return record(h, fmt, 3, a);
}
extern "C" CORVO_EXPORT int trace_log_trace4(trace_log_header *h, const char *fmt, int a1, int a2,
                                             int a3, int a4) noexcept {
    const int a[] = {a1, a2, a3, a4};
    return record(h, fmt, 4, a);
}
extern "C" CORVO_EXPORT int trace_log_trace5(trace_log_header *h, const char *fmt, int a1, int a2,
                                             int a3, int a4, int a5) noexcept {
    const int a[] = {a1, a2, a3, a4, a5};
    return record(h, fmt, 5, a);
}
extern "C" CORVO_EXPORT int trace_log_trace6(trace_log_header *h, const char *fmt, int a1, int a2,
                                             int a3, int a4, int a5, int a6) noexcept {
    const int a[] = {a1, a2, a3, a4, a5, a6};
    return record(h, fmt, 6, a);
}
extern "C" CORVO_EXPORT int trace_log_trace7(trace_log_header *h, const char *fmt, int a1, int a2,
                                             int a3, int a4, int a5, int a6, int a7) noexcept {
    const int a[] = {a1, a2, a3, a4, a5, a6, a7};
    return record(h, fmt, 7, a);
}
extern "C" CORVO_EXPORT int trace_log_trace8(trace_log_header *h, const char *fmt, int a1, int a2,
                                             int a3, int a4, int a5, int a6, int a7,
                                             int a8) noexcept {
    const int a[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return record(h, fmt, 8, a);
}

// record tests frozen before reserving, so later records are dropped. A writer already past that
// test may still complete one entry.
extern "C" CORVO_EXPORT int trace_log_freeze(trace_log_header *h) noexcept {
    if (!valid_handle(h)) return 0;
    __atomic_store_n(&h->frozen, 1, __ATOMIC_RELAXED);
    return 1;
}
extern "C" CORVO_EXPORT int trace_log_unfreeze(trace_log_header *h) noexcept {
    if (!valid_handle(h)) return 0;
    __atomic_store_n(&h->frozen, 0, __ATOMIC_RELAXED);
    return 1;
}
extern "C" CORVO_EXPORT int trace_log_set_wrap(trace_log_header *h, int wrap) noexcept {
    if (!valid_handle(h)) return 0;
    // Only the low 8 bits are kept: wrap 256 stores 0 and turns wrapping off.
    __atomic_store_n(&h->wrap, static_cast<uint32_t>(wrap & 0xff), __ATOMIC_RELAXED);
    return 1;
}
extern "C" CORVO_EXPORT int
trace_log_enable_performance_data_collection(trace_log_header *h) noexcept {
    if (!valid_handle(h)) return 0;
    // While set, each record also calls getrusage.
    __atomic_store_n(&h->perf, 1u, __ATOMIC_RELAXED);
    return 1;
}
extern "C" CORVO_EXPORT int
trace_log_disable_performance_data_collection(trace_log_header *h) noexcept {
    if (!valid_handle(h)) return 0;
    __atomic_store_n(&h->perf, 0u, __ATOMIC_RELAXED);
    return 1;
}

extern "C" CORVO_EXPORT trace_log_entry *trace_log_get_entry(trace_log_header *h, int index,
                                                             trace_log_entry *out) noexcept {
    // Fills the caller's out with a copy and returns it; no pointer into shared memory is handed
    // out.
    if (!valid_handle(h) || out == nullptr || index < 0) return nullptr;
    const uint32_t i = static_cast<uint32_t>(index);
    if (i >= attached_capacity(h)) return nullptr;
    // Before the first wrap, only indexes below next have been reserved. Example: with capacity
    // 100, next 5 and wrap_count 0, index 7 gives nullptr. After a wrap, any index below capacity
    // may hold an entry.
    if (__atomic_load_n(&h->wrap_count, __ATOMIC_RELAXED) == 0 &&
        i >= __atomic_load_n(&h->next, __ATOMIC_RELAXED)) {
        return nullptr;
    }
    const auto *e = reinterpret_cast<const trace_log_entry *>(reinterpret_cast<const char *>(h) +
                                                              kHeaderSize + kEntrySize * i);
    // An entry that is being written has valid 0.
    if (__atomic_load_n(&e->valid, __ATOMIC_ACQUIRE) == 0) return nullptr;
    std::memcpy(out, e, sizeof *out);
    // The copy is bounded again because any process can write the segment: fmt is terminated and
    // argc is capped.
    out->fmt[sizeof out->fmt - 1] = '\0';
    if (out->argc > TRACE_LOG_MAX_ARGS) out->argc = TRACE_LOG_MAX_ARGS;
    // The copy's own valid field is tested too, so the entry is rejected if its valid was already
    // cleared when memcpy read it.
    return out->valid == 0 ? nullptr : out;
}

extern "C" CORVO_EXPORT int trace_log_get_info(trace_log_header *h, trace_log_info *info) noexcept {
    if (info == nullptr) return -1;
    // Cleared first, so a failed call still leaves info zeroed.
    std::memset(info, 0, sizeof *info);
    // Held while the header is read, so the fields come from one moment under the directory lock.
    DirectoryLock lock;
    if (!valid_handle(h)) return -1;
    // The last byte stays 0 from the memset, so the copied name is always terminated.
    std::memcpy(info->name, h->name, sizeof info->name - 1);
    std::memcpy(info->label, h->label, sizeof info->label - 1);
    info->next = h->next;
    info->entries = h->entries;
    info->max_args = h->max_args;
    // Cut to 8 bits: 300 wraps are reported as 44.
    info->wrap_count = static_cast<uint8_t>(h->wrap_count);
    info->wrap = static_cast<uint8_t>(h->wrap);
    info->frozen = h->frozen;
    info->perf = static_cast<uint8_t>(h->perf);
    return 0;
}

extern "C" CORVO_EXPORT int trace_log_set_wrap_all(int wrap) noexcept {
    // The lambda adapts the two-argument switch to the one-argument form that for_every_log calls.
    return for_every_log([wrap](trace_log_header *h) { trace_log_set_wrap(h, wrap); });
}
extern "C" CORVO_EXPORT int trace_log_freeze_all(void) noexcept {
    return for_every_log(trace_log_freeze);
}
extern "C" CORVO_EXPORT int trace_log_unfreeze_all(void) noexcept {
    return for_every_log(trace_log_unfreeze);
}
extern "C" CORVO_EXPORT int trace_log_enable_performance_data_collection_all(void) noexcept {
    return for_every_log(trace_log_enable_performance_data_collection);
}
extern "C" CORVO_EXPORT int trace_log_disable_performance_data_collection_all(void) noexcept {
    return for_every_log(trace_log_disable_performance_data_collection);
}

// Test writer: attaches an existing log and writes count records, cycling through 0 to 8
// arguments. It returns 0 whether or not the records were kept.
extern "C" CORVO_EXPORT int trace_log_logto(const char *name, int count) noexcept {
    static const char *const kFormats[] = {"trace0",
                                           "%d",
                                           "%d %d",
                                           "%d %d %d",
                                           "%d %d %d %d",
                                           "%d %d %d %d %d",
                                           "%d %d %d %d %d %d",
                                           "%d %d %d %d %d %d %d",
                                           "%d %d %d %d %d %d %d %d"};
    if (name == nullptr || count <= 0) return 0;
    trace_log_header *h = trace_log_get_handle(name, 0, nullptr, 0, 0);
    if (h == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        // One index chooses both the argument count and the format. Example: i 10 gives n 1,
        // format "%d" and argument 10.
        const uint32_t n = static_cast<uint32_t>(i % 9);
        const int args[] = {i, i + 1, i + 2, i + 3, i + 4, i + 5, i + 6, i + 7};
        record(h, kFormats[n], n, args);
    }
    return 0;
}
