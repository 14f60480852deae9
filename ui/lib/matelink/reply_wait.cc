// Waiting for a peer's reply while the client may abort, and the small pieces
// the reply readers share.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "peer_internal.h"
#include "streamkit.h"
#include "strutil.h"

namespace matelink {
namespace {

// How long a 0-second look waits for the rest of a token that has begun.
constexpr int kRestOfTokenSeconds = 5;

// Input of a session still worth watching: a reader that has not met the end.
int watched_fd(mgmt_peer *session, int which) {
    fbuf *fb = session != nullptr ? mgmt_peer_get_fbuf(session, which) : nullptr;
    if (fb == nullptr || (fb->fb_flags & (FBUF_EOF | FBUF_EOF_PROBED)) != 0) return -1;
    return fb->fb_fd;
}

long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Milliseconds left before deadline, for poll (a negative deadline: no limit).
int poll_ms(long long deadline) {
    if (deadline < 0) return -1;
    const long long left = deadline - now_ms();
    if (left <= 0) return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Buffered input that a read would return: the end-of-message marker and the
// blanks around it, left behind by the previous reply, are none, or a reply
// that never comes would be waited for without the call's limit.
bool holds_reply_input(const fbuf *reader) {
    static constexpr char kMarker[] = "]]>]]>";
    const char *p = reader->fb_ptr;
    const char *const end = p + (reader->fb_left > 0 ? reader->fb_left : 0);
    while (p < end) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
            continue;
        }
        const size_t n = std::min(sizeof kMarker - 1, static_cast<size_t>(end - p));
        if (std::memcmp(p, kMarker, n) != 0) return true;
        p += n;
    }
    return false;
}

// The client descriptor to watch next: none when its reader ended, or when it
// woke the wait with input that was no abort and is still unread (input queued
// behind a pending request), which would otherwise wake every poll at once.
int keep_watching(const pollfd &last, int fd) {
    if (fd < 0 || last.revents == 0) return fd;
    pollfd again{fd, POLLIN | POLLPRI, 0};
    return poll(&again, 1, 0) == 1 ? -1 : fd;
}

}  // namespace

SavedName::SavedName() { strlcpy(text, connected_name(), sizeof text); }

const char *peer_name(mgmt_peer *peer) {
    const char *name = mgmt_peer_name(peer);
    return name != nullptr ? name : "";
}

bool next_reply_token(mgmt_peer *peer, ReplyToken *token) {
    int type = 0;
    char *name = nullptr;
    char *attributes = nullptr;
    int options = XML_INPUT_MULTILINE | XML_INPUT_ATTRIBUTES | XML_INPUT_PREFIXED;
    if (xml_input_match(peer, 0, &type, &name, &attributes, &options) == 0) return false;
    token->type = type;
    token->name = name != nullptr ? name : "";
    token->attributes = attributes;
    return true;
}

const char *attribute_gap(const ReplyToken &token) {
    return token.attributes != nullptr && token.attributes[0] != '\0' ? " " : "";
}

const char *attribute_text(const ReplyToken &token) {
    return token.attributes != nullptr ? token.attributes : "";
}

TokenLimit::TokenLimit(mgmt_peer *peer, int seconds)
    : peer_(peer), saved_(mgmt_peer_get_stream_in_timeout(peer)) {
    mgmt_peer_set_stream_in_timeout(peer, seconds > 0 ? seconds : kRestOfTokenSeconds);
}

TokenLimit::~TokenLimit() { mgmt_peer_set_stream_in_timeout(peer_, saved_); }

Escaped::Escaped(const char *text) {
    if (text == nullptr) return;
    text_ = text;
    const size_t size = xml_escaped_size(text, 0, 0);
    if (size == 0) return;
    copy_ = static_cast<char *>(std::malloc(size + 1));
    if (copy_ == nullptr || xml_escape(copy_, size + 1, text, 0, 0) != 0) {
        text_ = "";
        ok_ = false;
        return;
    }
    text_ = copy_;
}

Escaped::~Escaped() { std::free(copy_); }

int re_check_interrupted(mgmt_peer *client, int status) {
    if (client == nullptr || status != 0) return status;
    // An abort shows in both: the pending input carries it and the flush reports it. A
    // client that only hung up is not an abort; the remote operation runs to its end.
    const int pending = mgmt_peer_process_unsolicited(client, 0);
    const int flushed = mgmt_peer_flush_output(client);
    if (pending != 0 && flushed != 0) return 1;
    return broken() ? 1 : 0;
}

int re_wait_for_response(mgmt_peer *client, mgmt_peer *peer, int seconds, int *interrupted) {
    if (re_check_interrupted(client, 0) != 0) {
        *interrupted = 1;
        return 1;
    }
    fbuf *reader = mgmt_peer_get_fbuf(peer, 0);
    if (reader == nullptr) {
        *interrupted = 0;
        return 1;
    }
    if (holds_reply_input(reader)) return 0;

    // The peer, the client and the client's second session; a client whose input
    // ended stops being watched.
    pollfd fds[3] = {
        {reader->fb_fd, POLLIN | POLLPRI, 0},
        {watched_fd(client, 1), POLLIN | POLLPRI, 0},
        {watched_fd(client != nullptr ? client->mp_second : nullptr, 1), POLLIN | POLLPRI, 0}};
    *interrupted = 0;
    const long long deadline = seconds < 0 ? -1 : now_ms() + seconds * 1000LL;
    for (;;) {
        const int rc = poll(fds, 3, poll_ms(deadline));
        if (rc < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            re_xml_leave_peer();
            cs_error("error waiting for response from %s : %s", peer_name(peer),
                     std::strerror(err));
            errno = err;
            return 1;
        }
        if (rc == 0) {
            if (seconds == 0) return 1;
            re_xml_leave_peer();
            cs_error("timeout waiting for response from %s", peer_name(peer));
            return 1;
        }
        // A hang-up or error is input too: the read that follows reports it.
        if (fds[0].revents != 0) return 0;
        if (seconds == 0) return 1;
        if (re_check_interrupted(client, 0) != 0) {
            *interrupted = 1;
            return 1;
        }
        fds[1].fd = keep_watching(fds[1], watched_fd(client, 1));
        fds[2].fd =
            keep_watching(fds[2], watched_fd(client != nullptr ? client->mp_second : nullptr, 1));
    }
}

}  // namespace matelink
