// Peer mode, the connected name and the broken-connection flag: the state every
// remote operation of the library shares.
#pragma once

#include "matelink.h"
#include "mgmt_session.h"

namespace matelink {

// Engine names: 84 characters and the terminator.
constexpr size_t kNameSize = RE_NAME_SIZE;

// Switches the XML layer to the peer session's methods (does nothing when peer
// mode is on already) and catches broken-pipe signals.
void re_xml_enter_peer(mgmt_peer *peer);
// Reinstalls the saved methods and broken-pipe disposition, then tells a broken
// connection once; does nothing when peer mode is off.
void re_xml_leave_peer();
bool in_peer_mode();
// Sets the name used in messages (NULL clears it).
void re_set_connected_name(const char *name);
// The name used in messages, "" when none.
const char *connected_name();

// The broken flag: set by the broken-pipe handler, cleared before every connection attempt.
bool broken();
void clear_broken();
// Tells "Connection to %s has been broken" when a break was caught and not yet told; never in
// peer mode.
void tell_broken();

// Tells a failure to the client as report selects (0 nothing, 1 warning, other error), after
// leaving peer mode.
void tell(int report, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// A hook without arguments: its result, 0 without hook; *found whether it exists.
int hook_flag(const char *name, int *found = nullptr);

// Stores a copy of the other engine's URL (NULL clears).
void set_other_re_url(const char *text);

// Connection pieces, exposed for the operations of the library.
int re_connect_timeout(int fd, const struct sockaddr *address, unsigned length, int seconds);
int re_exchange_credentials(mgmt_peer *peer, int send_env);

// ---------------------------------------------------------------------------
// Replies: waiting for them, reading them, relaying them to the client.
//
// Results are RE_DONE, RE_FAILED or RE_TIMED_OUT. The readers leave peer mode
// before they write to the client and enter it again before the next read, so
// they may return with peer mode on or off: a caller that talks to the peer
// again enters peer mode first, and every exported operation leaves it before
// it returns.

// status, unless the client aborted (its pending input handled and its output
// flushed both say so) or the connection to the peer broke: then 1.
int re_check_interrupted(mgmt_peer *client, int status);
// Waits up to seconds for input from peer while watching the client for an abort.
// 0 when the peer has input; 1 otherwise, with *interrupted set when the client
// or a broken connection ended the wait. Errors and time-outs (not those of a
// 0-second look) are told to the client.
int re_wait_for_response(mgmt_peer *client, mgmt_peer *peer, int seconds, int *interrupted);
// Reads one reply through its end tag, relaying it to the client as mode
// (RE_READ_*) says. RE_DONE, RE_FAILED (an error or warning in the reply, a
// broken or cut-off reply, an abort) or RE_TIMED_OUT.
int read_response(mgmt_peer *client, mgmt_peer *peer, int seconds, int mode);

// Called for every relayed token: its type (FBUF_XML_*), the innermost open
// element ("" at the top), the token's text and the caller's data.
using relay_callback_t = void (*)(int type, const char *parent, const char *text, void *data);
// Relays one reply to the client as it arrives. With name and wrap set the
// reply is bracketed in a multi-engine item named name. quiet relays nothing
// (the callback is still called). RE_DONE, RE_FAILED, or RE_TIMED_OUT when
// seconds is not 0.
int relay_response(mgmt_peer *client, mgmt_peer *peer, int seconds, int wrap, const char *name,
                   relay_callback_t callback, void *data, int quiet);

// Bounds the wait for the rest of a token that has begun to arrive by the
// call's limit (a 0-second look allows a few seconds), so that a peer that
// stops in the middle of its reply fails the read instead of holding the
// daemon; the session's own limit is restored at the end of the scope.
class TokenLimit {
public:
    TokenLimit(mgmt_peer *peer, int seconds);
    ~TokenLimit();
    TokenLimit(const TokenLimit &) = delete;
    TokenLimit &operator=(const TokenLimit &) = delete;

private:
    mgmt_peer *peer_;
    int saved_;
};

// One token of a reply; the texts point into the session's reader and are valid
// until its next read.
struct ReplyToken {
    int type = 0;                      // FBUF_XML_*
    const char *name = "";             // element name or text, never NULL
    const char *attributes = nullptr;  // NULL or "" when the tag has none
};
// Reads the next token of a reply, with attributes; false when the reply broke off.
bool next_reply_token(mgmt_peer *peer, ReplyToken *token);
// The text between the name and ">" of a relayed tag: " " and the attributes, or "".
const char *attribute_gap(const ReplyToken &token);
const char *attribute_text(const ReplyToken &token);

// A copy of the connected name, taken before peer mode is left (leaving clears it).
struct SavedName {
    char text[kNameSize];
    SavedName();
};
// The session's name, or "" when it has none.
const char *peer_name(mgmt_peer *peer);

// Text escaped for XML (element text and attribute values); the text itself when
// nothing needs escaping. Empty and ok() false when out of memory.
class Escaped {
public:
    explicit Escaped(const char *text);
    ~Escaped();
    Escaped(const Escaped &) = delete;
    Escaped &operator=(const Escaped &) = delete;
    const char *c_str() const { return text_; }
    bool ok() const { return ok_; }

private:
    char *copy_ = nullptr;
    const char *text_ = "";
    bool ok_ = true;
};

}  // namespace matelink
