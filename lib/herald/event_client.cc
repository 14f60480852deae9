// The client's process-wide state and its connection to the event daemon. It
// shadows the system logger: open, close and mask do the same to syslog.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "herald_internal.h"

namespace herald {

Client g_client;

namespace {

constexpr int kFacilityField = 0x3f8;

void close_socket() {
    if (g_client.sock >= 0) close(g_client.sock);
    g_client.sock = -1;
    g_client.connected = false;
}

// A datagram socket above the standard descriptors: a daemon started with 0, 1 or
// 2 closed must not have its events end up on what it later opens as stdout.
int open_socket() {
    int low[3];
    int n_low = 0;
    int fd = socket(AF_LOCAL, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    while (fd >= 0 && fd <= 2 && n_low < 3) {
        low[n_low++] = fd;
        fd = socket(AF_LOCAL, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    for (int i = 0; i < n_low; ++i) close(low[i]);
    return fd;
}

pid_t g_pid = 0;  // 0: not known in this process yet
void forget_pid() { g_pid = 0; }

}  // namespace

pid_t process_id() noexcept {
    // getpid is a system call on every call; every event carries the id, so it is
    // kept, and forgotten in the child of a fork.
    static const bool registered = pthread_atfork(nullptr, nullptr, forget_pid) == 0;
    if (g_pid == 0 || !registered) g_pid = getpid();
    return g_pid;
}

const char *current_sender() noexcept {
    if (g_client.sender == nullptr) g_client.sender = program_invocation_short_name;
    return g_client.sender;
}

bool connect_eventd() noexcept {
    if (g_client.sock < 0) {
        g_client.sock = open_socket();
        if (g_client.sock < 0) return false;
    }
    if (g_client.connected) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_LOCAL;
    std::memcpy(addr.sun_path, kEventdPath, sizeof kEventdPath);
    if (connect(g_client.sock, reinterpret_cast<const sockaddr *>(&addr),
                offsetof(sockaddr_un, sun_path) + sizeof kEventdPath) != 0) {
        close_socket();
        return false;
    }
    g_client.connected = true;
    return true;
}

}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT void event_open(const char *ident, int options, int facility) noexcept {
    // The system logger keeps the ident pointer it is given: an older copy is
    // freed only once openlog holds the new one.
    char *copy = ident != nullptr ? strdup(ident) : nullptr;
    openlog(copy, options, facility);
    if (copy != nullptr) {
        std::free(g_client.sender_copy);
        g_client.sender_copy = copy;
        g_client.sender = copy;
    }
    g_client.options = options;
    if (facility != 0 && (facility & ~kFacilityField) == 0) g_client.facility = facility;
    if (options & LOG_NDELAY) connect_eventd();
    g_client.opened = true;
}

extern "C" CORVO_EXPORT void event_close(void) noexcept {
    closelog();
    if (g_client.sock < 0) return;
    close_socket();
    // closelog has dropped the system logger's ident: the copy is ours alone now.
    std::free(g_client.sender_copy);
    g_client.sender_copy = nullptr;
    g_client.sender = nullptr;
}

extern "C" CORVO_EXPORT int disconnect_eventd(void) noexcept {
    close_socket();
    return 0;
}

extern "C" CORVO_EXPORT int event_setmask(int mask) noexcept {
    setlogmask(mask);
    const int previous = g_client.mask;
    if (mask != 0) g_client.mask = mask;
    return previous;
}

extern "C" CORVO_EXPORT void event_sender_set(char *name) noexcept {
    if (name != nullptr) g_client.sender = name;
}
