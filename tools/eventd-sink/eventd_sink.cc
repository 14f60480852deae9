// The event daemon stand-in: a local datagram server that prints what it reads.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

#include "eventd_sink.h"
#include "tool_support/server_socket.h"

namespace eventd_sink {
namespace {

constexpr char kSocketPath[] = "/var/run/eventd_events";
// The header plus the largest length a 16-bit TLV field can state.
constexpr std::size_t kMaxDatagram = 40 + 65535;

void print_datagram(std::FILE *out, unsigned n, const unsigned char *bytes, std::size_t size) {
    Event event;
    const std::string error = decode(bytes, size, event);
    if (error.empty()) {
        std::fprintf(out, "event %u: %s\n", n, describe(event).c_str());
    } else {
        std::fprintf(out, "bad event %u: %s (%zu bytes)\n", n, error.c_str(), size);
    }
    std::fflush(out);
}

}  // namespace

int run(std::FILE *out) {
    tool_support::stop_on_signals();
    const int fd = tool_support::bind_local(kSocketPath, SOCK_DGRAM);
    if (fd < 0) {
        std::fprintf(stderr, "eventd-sink: cannot bind %s: %s\n", kSocketPath,
                     std::strerror(errno));
        return 1;
    }
    std::fprintf(out, "listening on %s\n", kSocketPath);
    std::fflush(out);
    // One byte beyond the largest valid datagram. With MSG_TRUNC, recv reports a larger datagram's
    // real size, and the clamp below passes it on at this size, where the length checks reject it.
    std::vector<unsigned char> buf(kMaxDatagram + 1);
    unsigned n = 0;
    while (!tool_support::stop_requested()) {
        pollfd pfd{fd, POLLIN, 0};
        // The 20 ms timeout lets the loop notice a stop request without traffic.
        if (poll(&pfd, 1, 20) <= 0) continue;
        const ssize_t got = recv(fd, buf.data(), buf.size(), MSG_TRUNC);
        if (got < 0) continue;
        // n counts every datagram, bad ones too, so the numbers in good and bad lines share one
        // sequence.
        print_datagram(out, ++n, buf.data(), std::min<std::size_t>(got, buf.size()));
    }
    close(fd);
    // The socket path is removed on stop, so the next bind does not find a stale file.
    unlink(kSocketPath);
    return 0;
}

}  // namespace eventd_sink
