// Connecting to another routing engine: the transport choice and its retries,
// the three transports, and the session set-up on the connected socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "chassis.h"
#include "corvo/unique_fd.h"
#include "grapnel.h"
#include "ibus.h"
#include "insist.h"
#include "peer_internal.h"

namespace matelink {
namespace {

// Opens a management session to another routing engine by name. re_connect_af runs a loop of up to
// kMaxAttempts dials. For each attempt, choose_transport picks a transport from the platform, the
// chassis model and the fips state. A dialer then returns a connected descriptor: internal network
// with bus fallback, internal bus, or remote command. open_streams wraps that descriptor in read
// and write streams, and a mgmt_peer built over them must pass a credential exchange. A refused
// exchange is redialled once with the pass-thru command, sharing the same attempt counter.
constexpr int kMaxAttempts = 5;
constexpr const char *kXmlMode = "xml-mode";
constexpr const char *kXmlModePassThru = "xml-mode pass-thru";

void set_cloexec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Milliseconds left until deadline on the monotonic clock, 0 once it has passed. Example: deadline
// 10 s + 100000000 ns and now 9 s + 900000000 ns give 1000 + (-800) = 200 ms.
int remaining_ms(const timespec &deadline) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000LL;
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

// A socket on the internal IP network: the platform makes the socket, the engine
// name gives the address (network order), "iri5:" names the port.
int re_iri_connect(const char *name) {
    // is_iri5_target takes a char ** and may advance it, hence the cast. With strip set, lookup
    // skips the prefix so the address hooks see the bare name, while iri5 remembers which port to
    // dial.
    char *lookup = const_cast<char *>(name);
    const bool iri5 = is_iri5_target(&lookup, 1) != 0;

    int found = 0;
    // The platform must supply the socket. Without the hook errno is left as it was; a hook that
    // returns a negative descriptor gives EBADF.
    const int socket_fd = platform_hook_vcall("iri_socket", 0, &found);
    if (!found || socket_fd < 0) {
        if (found) errno = EBADF;
        return -1;
    }
    // From here the UniqueFd closes the socket on every early return; only the final release hands
    // it to the caller.
    corvo::UniqueFd fd(socket_fd);
    set_cloexec(fd.get());
    const int fips = hook_flag("zeta_is_fips");

    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    // Binds to any local address with a kernel-chosen port before connecting.
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) return -1;

    uint32_t address = 0;
    // The re_address hook is asked first; the gethostbyname hook is tried only when that hook does
    // not exist. Either result is used as the address unchanged, already in network order.
    int result = platform_hook_vcall("re_address", 2, PLATFORM_HOOK_TYPE_OPAQUE, "re_name", lookup,
                                     PLATFORM_HOOK_TYPE_PTR, "re_address_string", nullptr, &found);
    if (found) {
        address = static_cast<uint32_t>(result);
    } else {
        result = platform_hook_vcall("iri_gethostbyname_hook", 1, PLATFORM_HOOK_TYPE_STRING,
                                     "re_name", lookup, &found);
        if (found) address = static_cast<uint32_t>(result);
    }
    // 0 means no hook gave an address, which includes the case where neither hook exists.
    if (address == 0) {
        fd.reset();
        errno = EHOSTUNREACH;  // no address for the name
        return -1;
    }

    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    peer.sin_port = htons(iri5 ? RE_IRI5_PORT : RE_MGMT_PORT);

    // Connect timeout in seconds: 1 normally, 3 under fips. Under fips the sa hook first gets the
    // socket and peer address, and a negative result from it fails with EACCES.
    int seconds = 1;
    if (fips) {
        result = platform_hook_vcall("iri_set_sa_hook", 2, PLATFORM_HOOK_TYPE_INT32, "s", fd.get(),
                                     PLATFORM_HOOK_TYPE_PTR, "sa", &peer, &found);
        if (found && result < 0) {
            fd.reset();
            errno = EACCES;
            return -1;
        }
        seconds = 3;
    }
    if (re_connect_timeout(fd.get(), reinterpret_cast<sockaddr *>(&peer), sizeof peer, seconds) !=
        0)
        return -1;
    return fd.release();
}

// A connection over the internal bus (emulated: see ibus.h).
int re_ibus_connect(const char *name) {
    // fd owns the bus socket, so every failure below closes it.
    corvo::UniqueFd fd(ibus_socket());
    if (!fd) return -1;
    // Local end: this engine's bus address in network order with port 0. Remote end: the
    // management port at the address the hook writes into address.
    sockaddr_ibus local = {sizeof(sockaddr_ibus), IBUS_AF, 0,
                           htonl(nmchassis_get_local_re_ibus_addr())};
    uint32_t address = 0;
    platform_hook_vcall("ui_hook_ibus_gethostbyname", 2, PLATFORM_HOOK_TYPE_PTR, "addr", &address,
                        PLATFORM_HOOK_TYPE_STRING, "re_name", name, nullptr);
    sockaddr_ibus remote = {sizeof(sockaddr_ibus), IBUS_AF, htons(RE_MGMT_PORT), address};
    const int on = 1;
    // Runs bind, then connect, then keepalive; the first failure returns -1 with errno from that
    // call.
    if (ibus_bind(fd.get(), &local) != 0 || ibus_connect(fd.get(), &remote) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return -1;
    return fd.release();
}

// The internal network, and the internal bus when that gives nothing (unless
// fips or a node-virtualized platform rule the bus out).
int re_internal_connect(const char *name) {
    const int fips = hook_flag("zeta_is_fips");
    const int fd = re_iri_connect(name);
    // The bus fallback runs only when the network dial failed and neither fips nor a
    // node-virtualized platform forbids it. Otherwise the network result, a descriptor or -1, is
    // returned as is.
    if (fd >= 0 || fips || nmchassis_is_node_virt_platform()) return fd;
    return re_ibus_connect(name);
}

// A remote-command connection that runs command on the engine. *tried tells
// whether a connection was really attempted (the platform's hook exists).
int re_rcmd_connect(const char *name, const char *command, int af, int table, int report,
                    bool *tried) {
    *tried = false;
    // The shell service entry: protocol "rdp" for the bus address family, "tcp" for any other.
    const servent *service = getservbyname("shell", af == IBUS_AF ? "rdp" : "tcp");
    if (service == nullptr) {
        tell(report, "Could not find shell port");
        return -1;
    }
    // s_port from getservbyname is already in network byte order and is passed on unchanged.
    const int port = service->s_port;
    const passwd *pw = getpwuid(getuid());
    if (pw == nullptr) {
        tell(report, "Could not determine user information");
        return -1;
    }
    const char *user = pw->pw_name;
    // The configured rcmd user replaces the login name only for IPv4 in table 0; locuser and
    // remuser always get the same name.
    if (af == AF_INET && table == 0 && cs_client_data.cc_rcmd_user != nullptr)
        user = cs_client_data.cc_rcmd_user;

    // A writable copy, because the hook gets the address of ahost and may repoint it; host keeps
    // the original pointer so free releases the copy.
    char *host = strdup(name);
    if (host == nullptr) return -1;
    char *ahost = host;
    int found = 0;
    const int fd = platform_hook_vcall(
        "ui_hook_rcmd_rt", 8, PLATFORM_HOOK_TYPE_PTR, "ahost", &ahost, PLATFORM_HOOK_TYPE_INT32,
        "rport", port, PLATFORM_HOOK_TYPE_STRING, "locuser", user, PLATFORM_HOOK_TYPE_STRING,
        "remuser", user, PLATFORM_HOOK_TYPE_STRING, "cmd", command, PLATFORM_HOOK_TYPE_PTR, "fd2p",
        nullptr, PLATFORM_HOOK_TYPE_INT32, "af", af, PLATFORM_HOOK_TYPE_INT32, "table", table,
        &found);
    std::free(host);
    // No hook: -1 with *tried still false, so the caller keeps the errno of its last real dial.
    if (!found) return -1;
    *tried = true;
    if (fd < 0) {
        // A failure that leaves errno at 0 is reported as refused, so the caller's message has a
        // cause.
        if (errno == 0) errno = ECONNREFUSED;
        return -1;
    }
    set_cloexec(fd);
    return fd;
}

// The two streams of a session on the connected socket fd (taken over). The write
// stream has its own duplicate, so that each stream closes its own descriptor
// once. False, with everything closed, on failure.
bool open_streams(int fd, FILE **in, FILE **out) {
    // read_fd owns fd at once, so a failed dup closes it as well.
    corvo::UniqueFd read_fd(fd);
    corvo::UniqueFd write_fd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!write_fd) return false;
    FILE *r = fdopen(read_fd.get(), "r");
    if (r == nullptr) return false;
    // Once fdopen succeeds the stream owns the descriptor, and releasing here keeps it from being
    // closed twice. The same holds for write_fd below. If the write stream fails, fclose(r) closes
    // fd and write_fd closes the duplicate.
    read_fd.release();
    FILE *w = fdopen(write_fd.get(), "w");
    if (w == nullptr) {
        std::fclose(r);
        return false;
    }
    write_fd.release();
    *in = r;
    *out = w;
    return true;
}

// none means no dial this attempt; the caller counts it as a failed attempt.
enum class Transport { none, internal, ibus, rcmd };

// The transport of one attempt; attempt is counted here.
Transport choose_transport(int *attempt, int fips) {
    // Node-virtualized platforms get a single internal dial: attempt is set to the maximum, so a
    // failure ends the loop.
    if (nmchassis_is_node_virt_platform()) {
        *attempt = kMaxAttempts;
        return Transport::internal;
    }
    // Attempts are numbered from 1; the parity below alternates transports on some platforms.
    const int n = ++*attempt;
    const bool odd = (n % 2) == 1;
    if (os_is_nova()) return Transport::internal;
    // The order of checks matters. A system domain uses the internal network on its listed models
    // when fips is off, and the bus in every other case, so a fips system domain always gets the
    // bus.
    if (nmchassis_is_system_domain() && product_model_in_set(CHASSIS_MODELS_SYSTEM_DOMAIN) && !fips)
        return Transport::internal;
    if (nmchassis_is_system_domain()) return Transport::ibus;
    if (product_model_in_set(CHASSIS_MODELS_INTERNAL_BUS) && !fips) return Transport::ibus;
    // Switch chassis and LCC alternate: attempts 1, 3 and 5 use the bus, attempts 2 and 4 use
    // rcmd.
    if (mchassis_is_switch_chassis() || mchassis_is_lcc())
        return odd ? Transport::ibus : Transport::rcmd;
    if (nmchassis_cluster_is_enabled()) return Transport::ibus;
    // Default: attempts 1, 3 and 5 are internal, attempts 2 and 4 are rcmd. Under fips the even
    // attempts dial nothing, which leaves three real tries.
    if (odd) return Transport::internal;
    return fips ? Transport::none : Transport::rcmd;
}

}  // namespace

// Connects fd within seconds. The socket is made non-blocking so that connect returns at once. An
// immediate success or a completed wait restores the original flags and returns 0; failures return
// -1 with errno, ETIMEDOUT once the deadline passes.
int re_connect_timeout(int fd, const sockaddr *address, unsigned length, int seconds) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    if (connect(fd, address, length) == 0) return fcntl(fd, F_SETFL, flags) == 0 ? 0 : -1;
    if (errno != EINPROGRESS) return -1;

    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    pollfd pfd{fd, POLLIN | POLLOUT, 0};
    // After EINTR, poll is restarted with only the time still left, so signals cannot stretch the
    // total wait past the deadline.
    for (;;) {
        const int rc = poll(&pfd, 1, remaining_ms(deadline));
        if (rc > 0) break;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (errno != EINTR) return -1;
    }
    // Ready is not connected: a refused or unreachable connect shows in SO_ERROR.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : -1;
}

}  // namespace matelink

using namespace matelink;

// 1 when *name starts with RE_IRI5_PREFIX, else 0 (also for NULL). With strip set, *name is
// advanced past the prefix; n is the prefix length without its terminator.
extern "C" CORVO_EXPORT int is_iri5_target(char **name, int strip) noexcept {
    if (name == nullptr || *name == nullptr) return 0;
    constexpr size_t n = sizeof RE_IRI5_PREFIX - 1;
    if (std::strncmp(*name, RE_IRI5_PREFIX, n) != 0) return 0;
    if (strip) *name += n;
    return 1;
}

extern "C" CORVO_EXPORT int re_connect_af(mgmt_peer **other_re, char *re_name, int af,
                                          int report) noexcept {
    INSIST(other_re != NULL);
    INSIST(re_name != NULL);
    *other_re = nullptr;
    // An empty name is told as report selects; "unknown" is rejected without a message.
    if (re_name[0] == '\0') {
        tell(report, "invalid re name");
        return RE_CONNECT_BAD_NAME;
    }
    if (std::strcmp(re_name, "unknown") == 0) return RE_CONNECT_BAD_NAME;

    // The session and the messages carry the name without "iri5:"; every dial
    // (also the retry after refused credentials) uses the name as given, so that
    // an "iri5:" engine is always dialled on its own port.
    char *session_name = re_name;
    // session_name points into re_name past any prefix; re_name itself is not changed.
    is_iri5_target(&session_name, 1);

    // The full name is the connected name used in messages until peer mode replaces it.
    re_set_connected_name(re_name);
    const int fips = hook_flag("zeta_is_fips");
    int credentials = 1;
    int attempt = 0;
    const char *command = kXmlMode;
    // This value is reported if every attempt fails without a real dial setting errno, for example
    // when the rcmd hook is missing.
    int last_errno = ECONNREFUSED;

    for (;;) {
        // Each attempt starts with the broken-pipe flag cleared.
        clear_broken();
        int fd = -1;
        switch (choose_transport(&attempt, fips)) {
        case Transport::internal:
            // Internal and bus sessions exchange credentials with send_env 1; rcmd sessions use 0.
            credentials = 1;
            fd = re_internal_connect(re_name);
            last_errno = errno;
            break;
        case Transport::ibus:
            credentials = 1;
            fd = re_ibus_connect(re_name);
            last_errno = errno;
            break;
        case Transport::rcmd: {
            credentials = 0;
            bool tried = false;
            fd = re_rcmd_connect(re_name, command, af, 0, report, &tried);
            if (tried) last_errno = errno;
            break;
        }
        case Transport::none:
            break;
        }

        if (fd < 0) {
            // Any failed or skipped dial is retried until attempt reaches kMaxAttempts. The
            // message carries the errno of the last real dial.
            if (attempt < kMaxAttempts) continue;
            tell(report, "Could not connect to %s : %s", session_name, std::strerror(last_errno));
            return RE_CONNECT_NO_CONNECTION;
        }

        FILE *in = nullptr;
        FILE *out = nullptr;
        // open_streams has taken fd and has already closed it on failure.
        if (!open_streams(fd, &in, &out)) {
            tell(report, "error communicating with %s", session_name);
            return RE_CONNECT_NO_SESSION;
        }

        *other_re = mgmt_peer_create(in, out, session_name, 0);
        if (*other_re == nullptr) {
            tell(report, "error communicating with %s", session_name);
            std::fclose(in);
            std::fclose(out);
            return RE_CONNECT_NO_SESSION;
        }

        // On success the caller owns *other_re.
        if (re_exchange_credentials(*other_re, credentials) == 0) return RE_CONNECT_OK;

        mgmt_peer_close(*other_re);
        *other_re = nullptr;
        // command matters only for rcmd dials. The first refused exchange closes the peer and
        // loops again with pass-thru; a second refusal ends the call. The retry shares the attempt
        // counter, so after the fifth attempt the retry gets one more dial, and a failure there
        // ends the loop at once.
        if (command == kXmlModePassThru) {
            tell(report, "communication error while exchanging credentials with %s", session_name);
            return RE_CONNECT_REFUSED;
        }
        command = kXmlModePassThru;
    }
}

extern "C" CORVO_EXPORT int re_connect(mgmt_peer **other_re, char *re_name) noexcept {
    // Bus address family, with failures told as errors.
    return re_connect_af(other_re, re_name, IBUS_AF, 2);
}

extern "C" CORVO_EXPORT int re_connect_attempt(mgmt_peer **other_re, char *re_name,
                                               char quiet) noexcept {
    // A nonzero quiet selects no messages; otherwise failures are told as warnings.
    return re_connect_af(other_re, re_name, IBUS_AF, quiet == 0 ? 1 : 0);
}
