// The audit daemon stand-in: a stream server reading fixed-size records, and the
// reader side of the shared ring.
#include "corvo/byte_order.h"
#include "auditd_sink.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tool_support/server_socket.h"
#include "tollgate.h"

namespace auditd_sink {
namespace {

// Fixed paths, shared with the clients, that locate this daemon's socket, pid file and ring lock.
constexpr char kSocketPath[] = "/var/run/auditd_events";
constexpr char kPidPath[] = "/var/run/auditd.pid";
constexpr char kLockPath[] = "/var/run/auditd_shm_lock";

// Written only by the SIGUSR1 handler and read by the serve loop on each pass; nothing sets it
// back to zero.
volatile std::sig_atomic_t g_drop_ring = 0;
void on_drop_ring(int) { g_drop_ring = 1; }

std::string name_at(const unsigned char *rec, std::size_t off) {
    // A name with no NUL within AUDIT_MSG_NAME_SIZE bytes is taken at its full width.
    const void *end = std::memchr(rec + off, '\0', AUDIT_MSG_NAME_SIZE);
    const std::size_t len = end != nullptr ? static_cast<const unsigned char *>(end) - (rec + off)
                                           : AUDIT_MSG_NAME_SIZE;
    return std::string(reinterpret_cast<const char *>(rec + off), len);
}

void print_record(std::FILE *out, const char *where, const unsigned char *rec) {
    // The magic and type are read in native byte order, not big-endian as the event datagrams are.
    std::fprintf(out, "%s magic=%s type=%u name=\"%s\" name2=\"%s\"\n", where,
                 corvo::load_native32(rec + AUDIT_MSG_OFF_MAGIC) == AUDIT_MSG_MAGIC ? "ok" : "bad",
                 corvo::load_native32(rec + AUDIT_MSG_OFF_TYPE),
                 name_at(rec, AUDIT_MSG_OFF_NAME).c_str(),
                 name_at(rec, AUDIT_MSG_OFF_NAME2).c_str());
    // Each record line is flushed at once, so a reader of a pipe sees it without waiting for the
    // buffer.
    std::fflush(out);
}

bool write_pid_file() {
    std::FILE *f = std::fopen(kPidPath, "w");
    if (f == nullptr) return false;
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    return std::fclose(f) == 0;
}

// Prints and clears every written slot, under the same flock the clients take.
void drain_ring(std::FILE *out, int lock_fd) {
    // Without a ring or an open lock file there is nothing to drain.
    if (auditd_shm_ptr == nullptr || lock_fd < 0) return;
    flock(lock_fd, LOCK_EX);
    auto *slots = static_cast<unsigned char *>(auditd_shm_ptr);
    for (int i = 0; i < no_of_tacplus_msgs; ++i) {
        unsigned char *slot = slots + static_cast<std::size_t>(i) * AUDITD_SHM_SLOT_SIZE;
        // The byte just past each record is the slot's written flag. Setting it back to 0 after
        // printing means each record is printed once.
        if (slot[AUDIT_MSG_SIZE] != 1) continue;
        char where[32];
        std::snprintf(where, sizeof where, "ring slot %d", i);
        print_record(out, where, slot);
        slot[AUDIT_MSG_SIZE] = 0;
    }
    flock(lock_fd, LOCK_UN);
}

struct Client {
    int fd;
    // Bytes of a record not yet complete, kept across reads.
    std::vector<unsigned char> pending;
};

// Reads what a client sent; prints each whole record. False at end of stream.
bool read_client(std::FILE *out, Client &c) {
    unsigned char buf[8192];
    const ssize_t n = read(c.fd, buf, sizeof buf);
    // An interrupted read counts as the client still being open; the next poll tries again.
    if (n < 0 && errno == EINTR) return true;
    // Zero is end of stream and any other error also drops the client.
    if (n <= 0) return false;
    c.pending.insert(c.pending.end(), buf, buf + n);
    // A stream read can split or join records. A read of one and a half records prints one and
    // keeps the half for the next read.
    while (c.pending.size() >= AUDIT_MSG_SIZE) {
        print_record(out, "socket", c.pending.data());
        c.pending.erase(c.pending.begin(), c.pending.begin() + AUDIT_MSG_SIZE);
    }
    return true;
}

void serve(std::FILE *out, int listen_fd, int lock_fd) {
    std::vector<Client> clients;
    while (!tool_support::stop_requested()) {
        // Rebuilt on each pass: index 0 is the listener and index i is clients[i - 1].
        std::vector<pollfd> fds{{listen_fd, POLLIN, 0}};
        for (const Client &c : clients) fds.push_back({c.fd, POLLIN, 0});
        // The 20 ms timeout keeps the loop draining the ring and checking for stop even when the
        // socket is quiet.
        const int ready = poll(fds.data(), fds.size(), 20);
        drain_ring(out, lock_fd);
        // The ring is removed on a pass after SIGUSR1, as long as a ring block still exists.
        if (g_drop_ring && auditd_shm_block != nullptr) {
            auditd_shm_cleanup();
            std::fprintf(out, "ring removed\n");
            std::fflush(out);
        }
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.push_back({fd, {}});
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            auto it = clients.begin() + static_cast<std::ptrdiff_t>(i - 1);
            // Storing -1 - fd marks the client closed while keeping the index mapping intact; fd 0
            // becomes -1, so every marked value is negative.
            if (!read_client(out, *it)) it->fd = -1 - it->fd;  // closed below
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->fd >= 0) {
                ++it;
                continue;
            }
            // Undoes the -1 - fd marking to get the real descriptor back.
            close(-1 - it->fd);
            it = clients.erase(it);
        }
    }
    for (const Client &c : clients) close(c.fd);
}

}  // namespace

int run(const Options &options, std::FILE *out) {
    tool_support::stop_on_signals();
    struct sigaction sa {};
    sa.sa_handler = on_drop_ring;
    // sa_flags is zero, so the handler is installed without SA_RESTART.
    sigaction(SIGUSR1, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed reader returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    // A lock file from an earlier run would make clients look for a ring that is gone.
    unlink(kLockPath);
    if (!write_pid_file()) {
        std::fprintf(stderr, "auditd-sink: cannot write %s: %s\n", kPidPath, std::strerror(errno));
        return 1;
    }
    int lock_fd = -1;
    if (options.ring) {
        // A failed ring is not fatal: lock_fd stays -1 and serving goes on with the socket only.
        if (auditd_shm_create(nullptr) == nullptr) {
            std::fprintf(stderr, "auditd-sink: cannot create the ring\n");
        } else {
            // flock needs only an open descriptor, so read-only access is enough. If open fails,
            // lock_fd is -1 and drain_ring does nothing.
            lock_fd = open(kLockPath, O_RDONLY | O_CLOEXEC);
            std::fprintf(out, "ring of %d slots\n", no_of_tacplus_msgs);
        }
    }
    const int listen_fd = tool_support::bind_local(kSocketPath, SOCK_STREAM);
    if (listen_fd < 0) {
        std::fprintf(stderr, "auditd-sink: cannot listen on %s: %s\n", kSocketPath,
                     std::strerror(errno));
        // The pid file written above is removed, so no stale pid is left behind.
        unlink(kPidPath);
        return 1;
    }
    std::fprintf(out, "listening on %s\n", kSocketPath);
    std::fflush(out);
    serve(out, listen_fd, lock_fd);

    close(listen_fd);
    unlink(kSocketPath);
    if (lock_fd >= 0) close(lock_fd);
    auditd_shm_cleanup();
    unlink(kLockPath);
    unlink(kPidPath);
    return 0;
}

}  // namespace auditd_sink
