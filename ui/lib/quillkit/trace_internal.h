// Internal helpers shared by the trace handle, its formatting and rotation.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "corvo/unique_fd.h"
#include "quillkit.h"

namespace quillkit {

// Generation names are built in buffers of this size; a name that does not fit
// is refused, never cut (a cut "base.0" would be the live file itself).
inline constexpr std::size_t kNameSize = 1024;

// "<base>" for gen < 0, else "<base>.<gen>", with ".gz" when gz. False when it does not fit.
bool generation_name(char (&out)[kNameSize], const char *base, int gen, bool gz);

// The process-wide trace line size, read once per call by the callers.
int trace_line_size();

// Formats one line into buf of `size` bytes (at least 64). Returns the length with
// newline and NUL, or 0 when the clock cannot be rendered.
uint32_t format_line(trace_file *h, char *buf, std::size_t size, const char *fmt, va_list ap);

// The open shared by the public opens, the write retry and the re-open after
// rotation. mode 0 keeps an existing file's mode (0666 for a new one). With
// free_on_failure, a path that cannot be examined frees the handle (NULL).
trace_file *reopen(trace_file *h, const char *path, uint32_t max_size, uint32_t nfiles,
                   uint16_t mode, void *buf, uint32_t buf_size, bool free_on_failure);

// Frees what a handle owns and the handle: stream, in-memory trace, pattern, path,
// then unlock (if locked) and release callbacks.
void free_handle(trace_file *h);

// Rotates a handle's file from inside its lock bracket and re-opens it.
void rotate_handle(trace_file *h);

// Serialises generation moves of the files of one directory across processes
// (rotation, removal, and the detached compressor putting its result in place).
class DirLock {
public:
    explicit DirLock(const char *path);

private:
    corvo::UniqueFd fd_;  // closing it drops the lock
};

// Starts the detached compression of "<base>.0"; n is the rotation's file count.
// Returns 0, or -1 with errno when the first fork fails.
int compress_detached(const char *base, int n);

}  // namespace quillkit
