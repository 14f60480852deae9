// Reading lines and looking ahead: fbuf_gets and its companions.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>

#include "corvo/errno_guard.h"
#include "fbuf_internal.h"

using namespace streamkit;

namespace {

char *consume(fbuf *fb, std::size_t n) {
    char *start = fb->fb_ptr;
    fb->fb_ptr += n;
    fb->fb_left -= static_cast<int>(n);
    return start;
}

// Cuts the line ending at `lf` in place and consumes it.
char *take_line(fbuf *fb, char *lf) {
    FbufExt *x = ext(fb);
    *lf = '\0';
    x->cut_lf = lf - fb->fb_buffer;
    x->cut_cr = -1;
    if (lf > fb->fb_ptr && lf[-1] == '\r') {
        lf[-1] = '\0';
        x->cut_cr = x->cut_lf - 1;
    }
    if (fb->fb_flags & FBUF_COUNT_LINES) fb->fb_line_count++;
    return consume(fb, static_cast<std::size_t>(lf + 1 - fb->fb_ptr));
}

// Outcomes of the abort search; the first two are fbuf_is_aborting's results.
enum AbortScan { kNoAbort = 0, kAbort = 1, kNeedMoreData = 2 };

// The abort search over [from, end): kNoAbort when another tag decides, or
// kNeedMoreData at `stop`, where to resume once more has been read.
AbortScan scan_abort(const char *from, const char *end, const char **stop) {
    for (const char *p = from;; ++p) {
        p = static_cast<const char *>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (p == nullptr) {
            *stop = end;
            return kNeedMoreData;
        }
        if (end - p - 1 < 6) {
            *stop = p;
            return kNeedMoreData;
        }
        if (p[1] == '/') continue;
        if (std::memcmp(p + 1, "abort", 5) != 0) return kNoAbort;
        const char c = p[6];
        return c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' ? kAbort : kNoAbort;
    }
}

}  // namespace

extern "C" CORVO_EXPORT char *fbuf_gets_ex(fbuf *fb, int retries) noexcept {
    errno = 0;
    std::size_t scanned = 0;  // offset from the cursor: a fill may move the data
    for (;;) {
        const std::size_t left = static_cast<std::size_t>(fb->fb_left);
        char *lf = static_cast<char *>(std::memchr(fb->fb_ptr + scanned, '\n', left - scanned));
        if (lf != nullptr) return take_line(fb, lf);
        scanned = left;
        const int n = fill(fb, retries, false);
        if (n > 0) continue;
        if (n < 0 || !(fb->fb_flags & FBUF_EOF) || fb->fb_left == 0) return nullptr;
        // End of input: the unterminated rest is the last line (the spare
        // byte keeps it NUL-terminated).
        ext(fb)->cut_lf = ext(fb)->cut_cr = -1;
        if (fb->fb_flags & FBUF_COUNT_LINES) fb->fb_line_count++;
        return consume(fb, static_cast<std::size_t>(fb->fb_left));
    }
}

extern "C" CORVO_EXPORT char *fbuf_gets(fbuf *fb) noexcept {
    if (!(fb->fb_flags & FBUF_NONBLOCK)) return fbuf_gets_ex(fb, 0);
    const int fl = fcntl(fb->fb_fd, F_GETFL);
    if (fl != -1) fcntl(fb->fb_fd, F_SETFL, fl & ~O_NONBLOCK);
    char *line = fbuf_gets_ex(fb, 0);
    const corvo::ErrnoGuard keep_errno;  // the read's, not the mode's restoring
    if (fl != -1) fcntl(fb->fb_fd, F_SETFL, fl);
    return line;
}

extern "C" CORVO_EXPORT int fbuf_ungets(fbuf *fb, uint32_t count) noexcept {
    if (count > static_cast<std::size_t>(fb->fb_ptr - fb->fb_buffer)) return -1;
    fb->fb_ptr -= count;
    fb->fb_left += static_cast<int>(count);
    // Put back the line ends that reading the line replaced, or the line would
    // run into the next one.
    FbufExt *x = ext(fb);
    const long from = fb->fb_ptr - fb->fb_buffer;
    if (x->cut_lf >= from) fb->fb_buffer[x->cut_lf] = '\n';
    if (x->cut_cr >= from) fb->fb_buffer[x->cut_cr] = '\r';
    if (x->cut_lf >= from) x->cut_lf = x->cut_cr = -1;
    fb->fb_flags |= FBUF_UNGOT;
    return static_cast<int>(count);
}

extern "C" CORVO_EXPORT int fbuf_is_leading(fbuf *fb, const char *prefix) noexcept {
    if (fb->fb_left == 0) fill(fb, 0, false);
    const std::size_t n = std::strlen(prefix);
    return static_cast<std::size_t>(fb->fb_left) >= n && std::memcmp(fb->fb_ptr, prefix, n) == 0;
}

extern "C" CORVO_EXPORT char *fbuf_get_data_line(fbuf *fb, int *length) noexcept {
    if (length == nullptr) return nullptr;
    *length = 0;
    if (!(fb->fb_flags & FBUF_LEADING)) return fb->fb_ptr;
    if (fb->fb_flags & FBUF_UNGOT) {
        fill(fb, 0, false);
        fb->fb_flags &= ~FBUF_UNGOT;
    }
    while (fb->fb_left == 0) {
        if (fill(fb, 0, false) <= 0) return nullptr;
    }
    const char *lt = static_cast<const char *>(
        std::memchr(fb->fb_ptr, '<', static_cast<std::size_t>(fb->fb_left)));
    const std::size_t n = lt != nullptr ? static_cast<std::size_t>(lt - fb->fb_ptr)
                                        : static_cast<std::size_t>(fb->fb_left);
    if (lt != nullptr) fb->fb_flags &= ~FBUF_LEADING;
    *length = static_cast<int>(n);
    return consume(fb, n);
}

extern "C" CORVO_EXPORT int fbuf_has_pending(fbuf *fb) noexcept {
    return fb->fb_left > 0 || ready_without_waiting(fb) ? 1 : 0;
}

extern "C" CORVO_EXPORT int fbuf_get_bytes_outstanding(fbuf *fb) noexcept {
    int n = 0;
    return ioctl(fb->fb_fd, FIONREAD, &n) == 0 ? n : -1;
}

extern "C" CORVO_EXPORT int fbuf_is_aborting(fbuf *fb) noexcept {
    std::size_t from = 0;  // offset from the cursor where the search resumes
    for (;;) {
        const char *stop = nullptr;
        const char *end = fb->fb_ptr + fb->fb_left;
        const AbortScan found = scan_abort(fb->fb_ptr + from, end, &stop);
        if (found != kNeedMoreData) return found;
        from = static_cast<std::size_t>(stop - fb->fb_ptr);
        if (!ready_without_waiting(fb)) return 0;
        if (fill(fb, 0, fb->fb_left > 0) <= 0) return 0;
    }
}
