// client_hooks.h - the platform hooks through which an engine (a daemon, a test, the
// demo) reaches simulated engines: names resolve to the addresses the simulator
// listens on, the internal connection is a plain TCP socket, and the remote-command
// connection is a small rcmd client. Register them in the process that connects,
// after the hook registry exists (fleetview makes it when it is loaded).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace peersim {

// Engine name -> IPv4 address ("re0" -> "127.0.0.1"); replaces the table the hooks use.
// Names not in the table resolve to no address.
void set_engine_addresses(const std::vector<std::pair<std::string, std::string>> &table);

// Engine name -> file root (the simulator's --root); replaces the table the copy hook uses.
void set_engine_roots(const std::vector<std::pair<std::string, std::string>> &table);

// Registers "iri_socket", "re_address", "ui_hook_ibus_gethostbyname" (an engine's
// bus address is its IPv4 address), "ui_hook_rcp_wait_file" (copies a file to
// "ENGINE:PATH", that is PATH inside the engine's root) and, when rcmd is set,
// "ui_hook_rcmd_rt".
// Returns "" or the name of the hook that could not be registered.
std::string register_client_hooks(bool rcmd);

// Remote commands the rcmd hook ran, in order ("re0: xml-mode pass-thru").
const std::vector<std::string> &rcmd_log();
void clear_rcmd_log();

}  // namespace peersim
