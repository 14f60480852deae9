// e2e_hooks.h - the platform hooks through which the engine under test reaches
// simulated engines: names resolve to the addresses the simulator listens on, the
// internal connection is a plain TCP socket, and the remote-command connection is a
// small rcmd client.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Engine name -> IPv4 address ("re0" -> "127.0.0.1"); replaces the table the hooks use.
void set_engine_addresses(const std::vector<std::pair<std::string, std::string>> &table);

// Registers "iri_socket", "re_address" and, when rcmd is set, "ui_hook_rcmd_rt".
// Returns "" or what failed.
std::string register_hooks(bool rcmd);

// Remote commands the rcmd hook ran, in order ("re0: xml-mode pass-thru").
const std::vector<std::string> &rcmd_log();

}  // namespace e2e
