// chunked.h - feeding fuzz input to a reader in pieces of chosen sizes: each
// read of the returned descriptor gives exactly one piece (a SOCK_SEQPACKET
// pair keeps message boundaries).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_streamkit {

// The first byte of the input sets the piece sizes (1..16 bytes, cycling
// through the next bytes); at most 64 pieces, the last one takes the rest.
inline int chunked_fd(const uint8_t *data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    const uint8_t plan = size > 0 ? data[0] : 0;
    const uint8_t *p = size > 0 ? data + 1 : data;
    size_t left = size > 0 ? size - 1 : 0;
    for (int piece = 0; left > 0; ++piece) {
        size_t n = 1 + ((plan >> (piece % 4)) + p[0] + piece) % 16;
        if (n > left || piece == 63) n = left;
        if (send(sv[1], p, n, 0) != static_cast<ssize_t>(n)) break;
        p += n;
        left -= n;
    }
    close(sv[1]);
    return sv[0];
}

// The same bytes as chunked_fd delivers (the input after its first byte), in
// one read.
inline int whole_fd(const uint8_t *data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    if (size > 1 && send(sv[1], data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1)) {
        close(sv[0]);
        sv[0] = -1;
    }
    close(sv[1]);
    return sv[0];
}

}  // namespace fuzz_streamkit
