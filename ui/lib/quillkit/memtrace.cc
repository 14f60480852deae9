// The in-memory trace: a ring of NUL-terminated lines in one heap buffer.
#include <cstdlib>
#include <cstring>

#include "quillkit.h"

namespace quillkit {
namespace {

constexpr uint32_t kDefaultSize = 5u * 1024 * 1024;
// Sizes are kept in 32 bits; a cap well below that keeps KiB * 1024 exact.
constexpr int kMaxSizeKib = 1024 * 1024;

void forget_buffer(memtrace_buf *mt) {
    mt->start = nullptr;
    mt->cursor = nullptr;
    mt->wrap_count = 0;
    mt->lines_since_wrap = 0;
}

}  // namespace
}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT char *in_memtrace_init(memtrace_buf *mt) noexcept {
    if (mt == nullptr) return nullptr;
    if (mt->start != nullptr && mt->size == mt->prev_size) return mt->start;
    if (mt->size == 0) {
        // Nothing to hold: a zero-sized buffer would leave no room even for a NUL.
        std::free(mt->start);
        forget_buffer(mt);
        return nullptr;
    }
    const bool first = mt->start == nullptr;
    const size_t offset = first ? 0 : static_cast<size_t>(mt->cursor - mt->start);
    char *grown = static_cast<char *>(std::realloc(mt->start, mt->size));
    if (grown == nullptr) {
        std::free(mt->start);
        forget_buffer(mt);
        return nullptr;
    }
    mt->start = grown;
    if (first) {
        grown[0] = '\0';
        mt->cursor = grown;
    } else if (offset >= mt->size) {
        mt->cursor = grown;
        mt->lines_since_wrap = 0;
    } else {
        mt->cursor = grown + offset;
    }
    // A shrink can cut a line in two: keep the buffer's last line terminated.
    grown[mt->size - 1] = '\0';
    return grown;
}

extern "C" CORVO_EXPORT memtrace_buf *set_mem_trace(memtrace_buf *mt, int size_kib) noexcept {
    if (size_kib < 0 || size_kib > kMaxSizeKib) {
        if (mt != nullptr) {
            clear_mem_trace(mt);
            std::free(mt);
        }
        return nullptr;
    }
    if (mt == nullptr) {
        mt = static_cast<memtrace_buf *>(std::calloc(1, sizeof *mt));
        if (mt == nullptr) return nullptr;
    }
    mt->prev_size = mt->size;
    mt->size = size_kib == 0 ? kDefaultSize : static_cast<uint32_t>(size_kib) * 1024u;
    mt->start = in_memtrace_init(mt);
    if (mt->start == nullptr) {
        std::free(mt);
        return nullptr;
    }
    return mt;
}

extern "C" CORVO_EXPORT uint8_t memtrace_wrap(memtrace_buf *mt) noexcept {
    if (mt == nullptr) return 0;
    mt->cursor = mt->start;
    mt->lines_since_wrap = 0;
    return ++mt->wrap_count;
}

extern "C" CORVO_EXPORT uint32_t memtrace(memtrace_buf *mt, const char *line) noexcept {
    if (mt == nullptr || mt->start == nullptr || line == nullptr || mt->size == 0) return 0;
    size_t len = std::strlen(line) + 1;
    const size_t room = mt->size - static_cast<size_t>(mt->cursor - mt->start);
    if (room < len) memtrace_wrap(mt);
    if (len > mt->size) {
        // Longer than the whole ring: keep its start, cut to the buffer.
        len = mt->size;
        std::memcpy(mt->cursor, line, len - 1);
        mt->cursor[len - 1] = '\0';
    } else {
        std::memcpy(mt->cursor, line, len);
    }
    mt->cursor += len;
    return ++mt->lines_since_wrap;
}

extern "C" CORVO_EXPORT void clear_mem_trace(memtrace_buf *mt) noexcept {
    if (mt == nullptr || mt->start == nullptr) return;
    std::free(mt->start);
    forget_buffer(mt);
}

extern "C" CORVO_EXPORT void set_memtrace_time(uint32_t value, memtrace_buf *mt) noexcept {
    if (mt != nullptr) mt->time = value;
}
