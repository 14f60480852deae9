// Capturing one element of a peer's reply into a file: the content of the
// element, one token a line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "mgmt_tags.h"
#include "peer_internal.h"
#include "streamkit.h"

namespace matelink {
namespace {

constexpr int kDefaultSeconds = 60;

bool write_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the reply and writes the content of `tag` to fd. RE_DONE at the end of
// the element or of the reply; RE_FAILED for a broken reply or a failed write;
// RE_TIMED_OUT. Peer mode is on throughout.
int capture(mgmt_peer *peer, const char *tag, int fd, int seconds) {
    TokenLimit limit(peer, seconds);
    bool capturing = false;
    for (;;) {
        int interrupted = 0;
        if (re_wait_for_response(nullptr, peer, seconds, &interrupted) != 0)
            return interrupted ? RE_FAILED : seconds == 0 ? RE_DONE : RE_TIMED_OUT;
        re_xml_enter_peer(peer);
        ReplyToken t;
        if (!next_reply_token(peer, &t)) return RE_FAILED;
        if (t.name[0] == '\0') continue;
        const bool ends =
            t.type == FBUF_XML_CLOSE && (std::strcmp(t.name, MGMT_TAG_REPLY) == 0 ||
                                         (capturing && std::strcmp(t.name, tag) == 0));
        if (ends) return RE_DONE;
        if (!capturing) {
            capturing = t.type == FBUF_XML_OPEN && std::strcmp(t.name, tag) == 0;
            continue;
        }
        std::string line = t.name;
        if (t.attributes != nullptr && t.attributes[0] != '\0')
            line.append(" ").append(t.attributes);
        line += '\n';
        if (!write_all(fd, line)) return RE_FAILED;
    }
}

}  // namespace
}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT int re_store_tag_output_to_file(char *name, const char *rpc_body,
                                                        const char *tag, const char *path,
                                                        int timeout) noexcept {
    if (name == nullptr || rpc_body == nullptr || tag == nullptr || path == nullptr)
        return RE_FAILED;
    if (timeout < 0) timeout = kDefaultSeconds;
    // Never through a link planted at the path, and readable by this user only.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return RE_FAILED;
    mgmt_peer *peer = nullptr;
    if (re_connect(&peer, name) != RE_CONNECT_OK) {
        close(fd);
        return RE_FAILED;
    }
    re_xml_enter_peer(peer);
    int result = RE_FAILED;
    if (xml_send(peer, XML_OPT_TAG, "<%s>%s</%s>\n", "rpc", rpc_body, "rpc") == 0)
        result = capture(peer, tag, fd, timeout);
    if (close(fd) != 0 && result == RE_DONE) result = RE_FAILED;
    // A peer that did not answer in time is told to stop; the session ends in every case.
    if (result == RE_TIMED_OUT) {
        peer->mp_state = MGMT_PEER_STATE_ABANDONED;
        re_close(nullptr, peer);
    } else {
        mgmt_peer_close(peer);
    }
    re_xml_leave_peer();
    return result;
}
