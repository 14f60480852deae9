// Pieces shared by the tests that talk to an in-process peer engine: every
// engine name reaches this engine's loopback, a scripted engine that answers the
// request after the credentials, and a client session whose output the test reads.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "grapnel.h"
#include "mgmt_session.h"
#include "scripted_peer.h"

namespace peertest {

constexpr const char *kEndOfMessage = "\n]]>]]>\n";
constexpr const char *kGoodbye = "<rpc><request-end-session/></rpc>";

inline int hook_loopback_socket(platform_hook_tlv *) { return socket(AF_INET, SOCK_STREAM, 0); }

// Every engine is at 127.0.0.1, except "nosuch", which has no address.
inline int hook_loopback_address(platform_hook_tlv *args) {
    auto *name = static_cast<const char *const *>(
        platform_hook_data_tlv_get(args, "re_name", PLATFORM_HOOK_TYPE_OPAQUE));
    if (name == nullptr || *name == nullptr || std::strcmp(*name, "nosuch") == 0) return 0;
    return static_cast<int>(htonl(INADDR_LOOPBACK));
}

inline void register_loopback_hooks() {
    platform_hook_register("iri_socket", hook_loopback_socket);
    platform_hook_register("re_address", hook_loopback_address);
}

// A whole reply with this body and the end-of-message marker.
inline std::string reply(const std::string &body) {
    return "<rpc-reply>" + body + "</rpc-reply>" + kEndOfMessage;
}

// An engine that accepts the session, answers the credentials and then, once the
// next request has arrived, sends `after_request` ("close": closes instead) and
// reads to the end. Its transcript starts at that request.
inline Handler engine(std::string after_request) {
    return [after_request](int fd, std::string &received) {
        if (!read_until(fd, received, "version=\"1\"/>\n")) return;
        write_all(fd, kHelloReply);
        if (!read_until(fd, received, "</rpc>\n")) return;
        write_all(fd, reply(""));
        received.clear();
        if (!read_until(fd, received, "</rpc>\n")) return;
        if (after_request == "close") return;
        if (!after_request.empty()) write_all(fd, after_request);
        read_to_end(fd, received);
    };
}

// The client session on a socket pair; the test reads what the client received.
class ClientPair {
public:
    ClientPair() {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) return;
        session_ = mgmt_peer_create(fdopen(fds_[0], "r"), fdopen(dup(fds_[0]), "w"), "client", 0);
    }
    ~ClientPair() {
        if (session_ != nullptr) mgmt_peer_close(session_);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    ClientPair(const ClientPair &) = delete;
    ClientPair &operator=(const ClientPair &) = delete;
    mgmt_peer *session() const { return session_; }
    // Everything the client received so far.
    std::string heard() const {
        std::string got;
        for (;;) {
            pollfd pfd{fds_[1], POLLIN, 0};
            char buf[4096];
            if (poll(&pfd, 1, 0) != 1) return got;
            const ssize_t n = read(fds_[1], buf, sizeof buf);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }

private:
    int fds_[2] = {-1, -1};
    mgmt_peer *session_ = nullptr;
};

}  // namespace peertest
