// The image marker: a package file may start its file-system image after a
// prefix. The marker opens a 512-byte block: 55 AA 06 43, then the block's own
// offset in the file as a big-endian 32-bit number; the image follows it.
#include "stagehand.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>

namespace stagehand {

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kMarkerSize = 8;
// Blocks are tested 128 at a time: one read per block would be a million
// calls for a large package.
constexpr size_t kChunk = 128 * kBlock;

}  // namespace

bool is_marker(const unsigned char *block, size_t len, off_t at) {
    if (len < kMarkerSize) return false;  // a short last block holds no marker
    if (block[0] != 0x55 || block[1] != 0xAA || block[2] != 0x06 || block[3] != 0x43) return false;
    uint32_t stored = static_cast<uint32_t>(block[4]) << 24 |
                      static_cast<uint32_t>(block[5]) << 16 | static_cast<uint32_t>(block[6]) << 8 |
                      static_cast<uint32_t>(block[7]);
    return static_cast<off_t>(stored) == at;
}

namespace {

// Reads until `len` bytes or the end of the file; -1 on a read error.
ssize_t read_full(int fd, unsigned char *buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = g.kernel->read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

off_t image_offset(const char *file) {
    static unsigned char chunk[kChunk];
    int fd = g.kernel->open(file, O_RDONLY, 0);
    if (fd < 0) return -1;
    off_t offset = 0;
    off_t found = 0;
    for (;;) {
        ssize_t got = read_full(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        for (size_t at = 0; at < static_cast<size_t>(got) && found == 0; at += kBlock) {
            size_t len =
                static_cast<size_t>(got) - at < kBlock ? static_cast<size_t>(got) - at : kBlock;
            if (is_marker(chunk + at, len, offset))
                found = offset + static_cast<off_t>(kMarkerSize);
            offset += static_cast<off_t>(len);
        }
        if (found != 0 || static_cast<size_t>(got) < sizeof chunk) break;
    }
    g.kernel->close(fd);
    return found;
}

}  // namespace stagehand
