// The internal bus, emulated with abstract local stream sockets.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ibus.h"

namespace {

socklen_t abstract_address(sockaddr_un *sun, uint32_t addr, uint16_t port) {
    std::memset(sun, 0, sizeof *sun);
    sun->sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract name space, gone when the socket closes.
    const int n = ibus_endpoint_name(sun->sun_path + 1, sizeof sun->sun_path - 1, addr, port);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
}

// An address is accepted only if its length field is exactly 8 bytes and its family is IBUS_AF.
bool valid(const sockaddr_ibus *a) {
    return a != nullptr && a->sib_len == sizeof(sockaddr_ibus) && a->sib_family == IBUS_AF;
}

}  // namespace

static_assert(sizeof(sockaddr_ibus) == 8, "the bus address is 8 bytes");

extern "C" PLATFORM_EXPORT int ibus_endpoint_name(char *buf, size_t size, uint32_t addr,
                                                  uint16_t port) noexcept {
    // The address is written in dotted form from its most significant byte down, followed by the
    // port in decimal.
    return std::snprintf(buf, size, "ibus:%u.%u.%u.%u:%u", (addr >> 24) & 0xffu,
                         (addr >> 16) & 0xffu, (addr >> 8) & 0xffu, addr & 0xffu,
                         static_cast<unsigned>(port));
}

extern "C" PLATFORM_EXPORT int ibus_socket(void) noexcept {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

extern "C" PLATFORM_EXPORT int ibus_bind(int fd, const sockaddr_ibus *local) noexcept {
    if (!valid(local)) {
        errno = EINVAL;
        return -1;
    }
    if (local->sib_port == 0) {
        // An automatic private name, as an ephemeral port would be.
        sa_family_t family = AF_UNIX;
        // On Linux, binding a local socket with an address that holds only the family makes the
        // kernel pick a unique abstract name.
        return bind(fd, reinterpret_cast<sockaddr *>(&family), sizeof family);
    }
    sockaddr_un sun;
    // The address and port of sockaddr_ibus are in network order and are converted before naming.
    // ibus_listen takes host-order values and passes them as given.
    const socklen_t len = abstract_address(&sun, ntohl(local->sib_addr), ntohs(local->sib_port));
    return bind(fd, reinterpret_cast<sockaddr *>(&sun), len);
}

extern "C" PLATFORM_EXPORT int ibus_connect(int fd, const sockaddr_ibus *remote) noexcept {
    if (!valid(remote)) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_un sun;
    const socklen_t len = abstract_address(&sun, ntohl(remote->sib_addr), ntohs(remote->sib_port));
    int rc;
    // connect is retried while a signal interrupts it; any other failure is returned at once.
    do {
        rc = connect(fd, reinterpret_cast<sockaddr *>(&sun), len);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

extern "C" PLATFORM_EXPORT int ibus_listen(uint32_t addr, uint16_t port, int backlog) noexcept {
    const int fd = ibus_socket();
    if (fd < 0) return -1;
    sockaddr_un sun;
    const socklen_t len = abstract_address(&sun, addr, port);
    // errno is saved across close so the caller sees why bind or listen failed, and the socket is
    // not leaked.
    if (bind(fd, reinterpret_cast<sockaddr *>(&sun), len) != 0 || listen(fd, backlog) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}
