// Pieces shared by the tests that talk to an in-process peer engine: every
// engine name reaches this engine's loopback, and a scripted engine that answers
// the request after the credentials.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "grapnel.h"
#include "mgmt_session.h"
#include "scripted_peer.h"
#include "session_pair.h"

namespace peertest {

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

}  // namespace peertest
