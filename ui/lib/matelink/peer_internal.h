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

}  // namespace matelink
