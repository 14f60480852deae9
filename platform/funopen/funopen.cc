// Custom stdio streams over fopencookie: the caller's functions are kept with
// the cookie and called with the caller's argument types.
#include "funopen.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdio_ext.h>

namespace {

// Cookie handed to fopencookie: the caller's cookie and its four functions, any of which may be
// null. do_close frees it.
struct Funcs {
    void *cookie;
    funopen_read_t read;
    funopen_write_t write;
    funopen_seek_t seek;
    funopen_close_t close;
};

// The caller's functions count in int. A request above INT_MAX is passed on as INT_MAX, and the
// caller answers at most that much.
int clamp(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

ssize_t do_read(void *c, char *buf, size_t size) {
    auto *f = static_cast<Funcs *>(c);
    // A stream opened without a read function fails reads with EBADF.
    if (f->read == nullptr) {
        errno = EBADF;
        return -1;
    }
    return f->read(f->cookie, buf, clamp(size));
}

// stdio takes a short count as an error; it must never see a negative one.
ssize_t do_write(void *c, const char *buf, size_t size) {
    auto *f = static_cast<Funcs *>(c);
    if (f->write == nullptr) {
        errno = EBADF;
        return 0;
    }
    // A negative result from the caller becomes 0, the count stdio treats as failure.
    const int n = f->write(f->cookie, buf, clamp(size));
    return n < 0 ? 0 : n;
}

int do_seek(void *c, off64_t *offset, int whence) {
    auto *f = static_cast<Funcs *>(c);
    if (f->seek == nullptr) {
        errno = ESPIPE;
        return -1;
    }
    // The position is narrowed to off_t for the caller and written back to stdio only when the
    // seek succeeded.
    const off_t r = f->seek(f->cookie, static_cast<off_t>(*offset), whence);
    if (r < 0) return -1;
    *offset = r;
    return 0;
}

int do_close(void *c) {
    auto *f = static_cast<Funcs *>(c);
    const int r = f->close != nullptr ? f->close(f->cookie) : 0;
    // errno is saved across free so that the caller's close error reaches the fclose caller.
    const int err = errno;
    std::free(f);
    errno = err;
    return r;
}

}  // namespace

extern "C" PLATFORM_EXPORT FILE *funopen(const void *cookie, funopen_read_t readfn,
                                         funopen_write_t writefn, funopen_seek_t seekfn,
                                         funopen_close_t closefn) noexcept {
    if (readfn == nullptr && writefn == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto *f = static_cast<Funcs *>(std::malloc(sizeof(Funcs)));
    if (f == nullptr) return nullptr;
    *f = Funcs{const_cast<void *>(cookie), readfn, writefn, seekfn, closefn};
    const cookie_io_functions_t io = {do_read, do_write, do_seek, do_close};
    // The mode follows the functions given: both give "r+", read alone "r", write alone "w". The
    // seek function plays no part.
    const char *mode = readfn && writefn ? "r+" : readfn ? "r" : "w";
    FILE *fp = fopencookie(f, mode, io);
    // If fopencookie fails, the Funcs block is freed and the caller's close function is not
    // called.
    if (fp == nullptr) std::free(f);
    return fp;
}

extern "C" PLATFORM_EXPORT int fpurge(FILE *stream) noexcept {
    // Buffered data is thrown away; the result is always 0.
    __fpurge(stream);
    return 0;
}
