// An in-process peer engine for tests: listens on loopback port 38 (or 33190) in
// the test's own network namespace and plays one scripted handler per accepted
// connection on a thread of its own.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peertest {

// Moves the calling thread (and the threads it starts later) into a new network
// namespace with loopback up: port 38 is then free and private to this test.
// Returns an empty text, or why it cannot (no privilege).
inline std::string enter_private_net() {
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("a private network namespace needs CAP_SYS_ADMIN: ") +
               std::strerror(errno);
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr = {};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0) close(s);
    return up ? std::string() : std::string("cannot bring loopback up: ") + std::strerror(errno);
}

inline bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads into `seen` until it holds `marker` after `from`; false on end of input or after 5 s.
inline bool read_until(int fd, std::string &seen, const std::string &marker, size_t from = 0) {
    while (seen.find(marker, from) == std::string::npos) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 5000) != 1) return false;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Reads until the other side closes or stays silent for quiet_ms (5 s by default).
inline void read_to_end(int fd, std::string &seen, int quiet_ms = 5000) {
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, quiet_ms) != 1) return;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        seen.append(buf, static_cast<size_t>(n));
    }
}

constexpr const char *kHelloReply = "<session-hello version=\"1\"/>\n";
constexpr const char *kOkReply = "<rpc-reply><output>ok</output></rpc-reply>\n]]>]]>\n";

// A connection's script: gets the socket and the transcript of what it received.
using Handler = std::function<void(int fd, std::string &received)>;

// The usual engine: answers the hello and one RPC (the environment), then reads to the end.
inline void accept_session(int fd, std::string &received) {
    if (!read_until(fd, received, "version=\"1\"/>\n")) return;
    write_all(fd, kHelloReply);
    if (!read_until(fd, received, "</rpc>\n")) return;
    write_all(fd, kOkReply);
    read_to_end(fd, received);
}

// An engine that answers the hello with an error.
inline void refuse_session(int fd, std::string &received) {
    if (!read_until(fd, received, "version=\"1\"/>\n")) return;
    write_all(fd, "<xnm:error><message>not now</message></xnm:error>\n");
    read_to_end(fd, received);
}

class ScriptedPeer {
public:
    // Listens on 127.0.0.1:port; handlers serve the accepted connections in order.
    ScriptedPeer(uint16_t port, std::vector<Handler> handlers, int backlog = 8)
        : handlers_(std::move(handlers)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
              listen(listen_fd_, backlog) == 0;
        if (ok_ && !handlers_.empty()) thread_ = std::thread([this] { run(); });
    }
    // Serves the connections of a listening socket the caller made (owned from now on).
    struct Listener {
        int fd;
    };
    ScriptedPeer(Listener listener, std::vector<Handler> handlers)
        : handlers_(std::move(handlers)), listen_fd_(listener.fd), ok_(listener.fd >= 0) {
        if (ok_ && !handlers_.empty()) thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        if (thread_.joinable()) thread_.join();
        close(listen_fd_);
    }
    bool ok() const { return ok_; }
    int listen_fd() const { return listen_fd_; }
    // Waits for every handler to finish; the transcripts, one per accepted connection.
    std::vector<std::string> transcripts() {
        if (thread_.joinable()) thread_.join();
        return transcripts_;
    }

private:
    void run() {
        for (Handler &h : handlers_) {
            pollfd pfd{listen_fd_, POLLIN, 0};
            if (poll(&pfd, 1, 10000) != 1) return;
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::string received;
            h(fd, received);
            close(fd);
            transcripts_.push_back(received);
        }
    }

    std::vector<Handler> handlers_;
    std::vector<std::string> transcripts_;
    int listen_fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
};

}  // namespace peertest
