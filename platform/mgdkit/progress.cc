// The commit-progress reporter and its record of lines.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "mgdkit.h"

namespace {

constexpr size_t kMaxLines = 256;

// The address of one of these boxes is the handle commit_progress_stream returns; only addresses
// listed in g_streams are ever dereferenced.
struct StreamHandle {
    FILE *stream;
};

// Handles made by commit_progress_stream. Any other non-NULL handle is the
// daemon's own opaque value and is never looked into.
std::vector<StreamHandle *> g_streams;
// Formatted lines, oldest first, kept for every non-NULL handle whether or not it has a stream.
std::deque<std::string> g_lines;

FILE *stream_of(void *progress) {
    auto *handle = static_cast<StreamHandle *>(progress);
    // The pointer comparison happens before handle->stream is read, so a daemon's opaque value is
    // never dereferenced and yields no stream.
    return std::find(g_streams.begin(), g_streams.end(), handle) != g_streams.end() ? handle->stream
                                                                                    : nullptr;
}

}  // namespace

extern "C" PLATFORM_EXPORT void commit_progress(void *progress, const char *fmt, ...) noexcept {
    if (progress == nullptr || fmt == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    // This measuring pass uses up ap, which is why the writing pass below takes the copy; a format
    // error (n < 0) still records an empty line.
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    try {
        std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        // vsnprintf gets size() + 1 so its terminator lands on the string's own terminator slot
        // and no character is cut off.
        if (n > 0) std::vsnprintf(line.data(), line.size() + 1, fmt, again);
        if (FILE *stream = stream_of(progress); stream != nullptr) {
            std::fprintf(stream, "%s\n", line.c_str());
            std::fflush(stream);
        }
        if (g_lines.size() == kMaxLines) g_lines.pop_front();
        g_lines.push_back(std::move(line));
    } catch (const std::bad_alloc &) {
        // The line is lost; the commit goes on.
    }
    va_end(again);
    va_end(ap);
}

extern "C" PLATFORM_EXPORT void *commit_progress_stream(FILE *stream) noexcept {
    auto *handle = new (std::nothrow) StreamHandle{stream};
    if (handle == nullptr) return nullptr;
    try {
        g_streams.push_back(handle);
    } catch (const std::bad_alloc &) {
        delete handle;
        return nullptr;
    }
    return handle;
}

extern "C" PLATFORM_EXPORT void commit_progress_stream_free(void *progress) noexcept {
    auto it = std::find(g_streams.begin(), g_streams.end(), static_cast<StreamHandle *>(progress));
    if (it == g_streams.end()) return;
    delete *it;
    g_streams.erase(it);
}

extern "C" PLATFORM_EXPORT int mgdkit_progress_count(void) noexcept {
    return static_cast<int>(g_lines.size());
}

extern "C" PLATFORM_EXPORT const char *mgdkit_progress_text(int i) noexcept {
    if (i < 0 || static_cast<size_t>(i) >= g_lines.size()) return nullptr;
    return g_lines[static_cast<size_t>(i)].c_str();
}

extern "C" PLATFORM_EXPORT void mgdkit_progress_clear(void) noexcept { g_lines.clear(); }
