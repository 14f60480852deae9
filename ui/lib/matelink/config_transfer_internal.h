// The steps of moving this engine's configuration to another engine, shared by
// the load and the satellite export.
#pragma once

#include "remote_config_internal.h"

namespace matelink {

// Tells the peer to load the file at url (a patch, or a whole update); reads the
// reply unless no_wait. 1 for a NULL url.
int re_send_load_url(mgmt_peer *client, mgmt_peer *peer, bool patch, const char *url,
                     void *progress, bool no_wait);
// Streams the file (decoded by its extension) as configuration text, one line a
// data call; 0, 1 on failure, -1 when memory ran out.
int re_push_config_text(mgmt_peer *client, mgmt_peer *peer, const char *path);
// Exports the changed satellites' configurations through the peer, two at a time;
// 0, or 1 when an export failed. Peer mode is off on return.
int export_satellites(mgmt_peer *client, mgmt_peer *peer, struct db_handle *database,
                      void *progress);

}  // namespace matelink
