// Growable text buffers: the caller's area first, then a heap block that doubles.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mgdkit.h"

namespace {

// Makes room for `more` characters beyond the text (and the terminator); false
// with errno ENOMEM, the text unchanged.
bool reserve(sbuf *sb, size_t more) {
    if (more > SIZE_MAX / 2 - sb->len) {
        errno = ENOMEM;
        return false;
    }
    size_t need = sb->len + more + 1;
    if (need <= sb->cap) return true;
    size_t cap = sb->cap > 0 ? sb->cap : SBUF_START_SIZE;
    while (cap < need) cap *= 2;
    char *grown = static_cast<char *>(sb->heap ? std::realloc(sb->buf, cap) : std::malloc(cap));
    if (grown == nullptr) {
        errno = ENOMEM;
        return false;
    }
    if (!sb->heap) std::memcpy(grown, sb->buf, sb->len + 1);
    sb->buf = grown;
    sb->cap = cap;
    sb->heap = 1;
    return true;
}

}  // namespace

extern "C" PLATFORM_EXPORT void sbuf_init_buf(sbuf *sb, char *area, size_t size) noexcept {
    sb->buf = area;
    sb->len = 0;
    sb->cap = area != nullptr ? size : 0;
    sb->heap = 0;
    if (sb->cap > 0) {
        area[0] = '\0';
    } else {
        // No area: the text lives in a static empty string until the first growth.
        static char empty[1];
        sb->buf = empty;
    }
}

extern "C" PLATFORM_EXPORT int sbuf_printf(sbuf *sb, const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int rc = -1;
    char probe[1];
    int n = std::vsnprintf(probe, 0, fmt, ap);
    if (n < 0) {
        errno = EINVAL;
    } else if (reserve(sb, static_cast<size_t>(n))) {
        std::vsnprintf(sb->buf + sb->len, sb->cap - sb->len, fmt, again);
        sb->len += static_cast<size_t>(n);
        rc = 0;
    }
    va_end(again);
    va_end(ap);
    return rc;
}

extern "C" PLATFORM_EXPORT int sbuf_append(sbuf *sb, const char *text) noexcept {
    if (text == nullptr) return 0;
    size_t n = std::strlen(text);
    if (!reserve(sb, n)) return -1;
    std::memcpy(sb->buf + sb->len, text, n + 1);
    sb->len += n;
    return 0;
}

extern "C" PLATFORM_EXPORT void sbuf_reset(sbuf *sb) noexcept {
    sb->len = 0;
    if (sb->cap > 0) sb->buf[0] = '\0';
}

extern "C" PLATFORM_EXPORT const char *sbuf_str(const sbuf *sb) noexcept { return sb->buf; }

extern "C" PLATFORM_EXPORT void sbuf_cleanup(sbuf *sb) noexcept {
    if (sb->heap) std::free(sb->buf);
    sb->buf = nullptr;
    sb->len = 0;
    sb->cap = 0;
    sb->heap = 0;
}
