// A session of the library on one end of a socket pair, the other end held by the
// test: the test writes the peer's replies before the operation runs (they wait in
// the socket) and reads afterwards exactly what the operation sent.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mgmt_session.h"

namespace peertest {

class SessionPair {
public:
    explicit SessionPair(const char *name) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
        session_ = mgmt_peer_create(fdopen(fds_[0], "r"), fdopen(dup(fds_[0]), "w"), name, 0);
    }
    ~SessionPair() {
        if (session_ != nullptr) mgmt_peer_close(session_);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    SessionPair(const SessionPair &) = delete;
    SessionPair &operator=(const SessionPair &) = delete;

    mgmt_peer *session() const { return session_; }
    // The session was closed by the code under test.
    void forget_session() { session_ = nullptr; }

    // Queues text for the session to read.
    bool says(const std::string &text) {
        return write(fds_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Ends the session's input (after what was queued).
    void hang_up() { shutdown(fds_[1], SHUT_WR); }
    // Breaks the connection both ways: the session's next write fails.
    void break_off() { shutdown(fds_[1], SHUT_RDWR); }
    // Everything the session wrote so far.
    std::string written() {
        std::string got;
        char buf[4096];
        pollfd pfd{fds_[1], POLLIN, 0};
        while (poll(&pfd, 1, 0) == 1) {
            const ssize_t n = read(fds_[1], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

private:
    int fds_[2] = {-1, -1};
    mgmt_peer *session_ = nullptr;
};

// One reply of an engine: the body inside the reply element, then the end marker.
inline std::string reply(const std::string &body) {
    return "<rpc-reply>" + body + "</rpc-reply>\n]]>]]>\n";
}

// Every record of the session library's reports (commit-results sections as "FLAGS NAME").
inline std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (int i = 0; i < mgmt_report_count(); ++i) out.emplace_back(mgmt_report_text(i, nullptr));
    return out;
}

// The errors and warnings told to the client, without the commit-results sections.
inline std::vector<std::string> told() {
    std::vector<std::string> out;
    for (int i = 0; i < mgmt_report_count(); ++i) {
        int kind = 0;
        const char *text = mgmt_report_text(i, &kind);
        if (kind == MGMT_REPORT_ERROR || kind == MGMT_REPORT_WARNING) out.emplace_back(text);
    }
    return out;
}

inline std::string error_reply(const std::string &message) {
    return reply("<xnm:error><message>" + message + "</message></xnm:error>");
}

}  // namespace peertest
