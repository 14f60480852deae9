// Formatting of trace lines: timestamp, optional in-memory time value, message.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include <atomic>

#include "corvo/errno_guard.h"
#include "insist.h"
#include "logging_internal.h"
#include "trace_internal.h"

namespace quillkit {
namespace {

// The smallest size holds the longest prefix (timestamp with fraction and blank,
// 23 characters; the time value, up to 11 digits and a blank) and the two final
// bytes; the largest keeps a line on the caller's stack reasonable.
constexpr int kMinLineSize = 64;
constexpr int kMaxLineSize = 65536;
std::atomic<int> g_line_size{512};

// ctime_r is the costly part of a line: render each second once per thread.
struct SecondCache {
    time_t sec = -1;
    char text[16] = {};
};
thread_local SecondCache t_second;

// "Mar  5 14:02:03": characters 4 to 18 of ctime_r's rendering.
bool render_second(time_t sec, char (&out)[16]) {
    if (t_second.sec != sec) {
        char full[32];
        if (ctime_r(&sec, full) == nullptr) return false;
        std::memcpy(t_second.text, full + 4, 15);
        t_second.text[15] = '\0';
        t_second.sec = sec;
    }
    std::memcpy(out, t_second.text, sizeof out);
    return true;
}

// Writes the prefix; returns its length, or -1 when the clock cannot be rendered.
int format_prefix(trace_file *h, char *buf, std::size_t size) {
    int used = 0;
    if (h == nullptr || !(h->aux_flags & TRACE_AUX_NOTIME)) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        char second[16];
        if (!render_second(tv.tv_sec, second)) return -1;
        std::memcpy(buf, second, 15);
        used = 15;
        if (h != nullptr && (h->aux_flags & TRACE_AUX_USEC)) {
            used += std::snprintf(buf + used, size - used, ".%06d", static_cast<int>(tv.tv_usec));
        } else if (h != nullptr && (h->aux_flags & TRACE_AUX_MSEC)) {
            used += std::snprintf(buf + used, size - used, ".%03d",
                                  static_cast<int>(tv.tv_usec / 1000));
        }
        buf[used++] = ' ';
    }
    if (h != nullptr && h->memtrace != nullptr && (h->aux_flags & TRACE_AUX_MEMTIME)) {
        used += std::snprintf(buf + used, size - used, "%d ", static_cast<int>(h->memtrace->time));
    }
    return used;
}

}  // namespace

int trace_line_size() { return g_line_size.load(std::memory_order_relaxed); }

uint32_t format_line(trace_file *h, char *buf, std::size_t size, const char *fmt, va_list ap) {
    const corvo::ErrnoGuard keep_errno;
    const int prefix = format_prefix(h, buf, size);
    if (prefix < 0) return 0;
    const std::size_t used = static_cast<std::size_t>(prefix);
    // "%m" stands for the caller's errno, as in every other output.
    char expanded[kExpandedFormatSize];
    if (fmt == nullptr) {
        fmt = "";
    } else if (std::strstr(fmt, "%m") != nullptr) {
        expand_errno_format(fmt, keep_errno.saved(), expanded);
        fmt = expanded;
    }
    const std::size_t room = size - used - 1;  // message and NUL; one byte kept for the newline
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(buf + used, room, fmt, copy);
    va_end(copy);
    std::size_t msg = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (msg > room - 1) msg = room - 1;
    buf[used + msg] = '\n';
    buf[used + msg + 1] = '\0';
    return static_cast<uint32_t>(used + msg + 2);
}

}  // namespace quillkit

using namespace quillkit;

extern "C" CORVO_EXPORT int trace_buf_resize(int size) noexcept {
    if (size < kMinLineSize || size > kMaxLineSize) return trace_line_size();
    return g_line_size.exchange(size, std::memory_order_relaxed);
}

// The buffer is trusted to hold the current trace line size.
extern "C" CORVO_EXPORT char *trace_format_msg_r(trace_file *h, char *buf, uint32_t *len,
                                                 const char *fmt, va_list ap) noexcept {
    if (buf == nullptr) return nullptr;
    const uint32_t n = format_line(h, buf, static_cast<std::size_t>(trace_line_size()), fmt, ap);
    if (len != nullptr) *len = n;
    return n == 0 ? nullptr : buf;
}

extern "C" CORVO_EXPORT char *trace_format_msg(trace_file *h, uint32_t *len, const char *fmt,
                                               va_list ap) noexcept {
    const int size = trace_line_size();
    char *trace_buffer = static_cast<char *>(std::malloc(static_cast<std::size_t>(size)));
    INSIST(trace_buffer);
    const uint32_t n = format_line(h, trace_buffer, static_cast<std::size_t>(size), fmt, ap);
    if (len != nullptr) *len = n;
    if (n == 0) trace_buffer[0] = '\0';
    return trace_buffer;
}
