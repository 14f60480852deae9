// peersim.h - the peer-engine simulator: management daemons of other routing
// engines, played by one process.
//
// Each simulated engine listens on its own IPv4 address (management port,
// internal-network port, remote-command port) and on the emulated internal bus,
// answers the opening exchange and the management RPCs with successful defaults
// unless its script says otherwise, and appends the exact bytes of every RPC it
// receives to its transcript. The program (main.cc) and the tests (which run
// serve() in a child process) share this interface.
#ifndef CORVO_TOOLS_PEERSIM_H
#define CORVO_TOOLS_PEERSIM_H

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace peersim {

inline constexpr unsigned kManagementPort = 38;
inline constexpr unsigned kIri5Port = 33190;
inline constexpr unsigned kShellPort = 514;

struct EngineConfig {
    std::string name;     // the engine's name, without any "iri5:" prefix
    std::string address;  // IPv4 address it listens on, such as "127.0.0.2"
    std::string script;   // script text (see the README); empty: defaults only
    std::string root;     // file root for pulled and extracted files; empty: a private
                          // temporary directory, removed when serve() returns
};

struct Config {
    std::vector<EngineConfig> engines;
    std::string transcript_dir;            // "<dir>/<engine>.rpcs"; empty: no transcripts
    std::string version = "1.0-sim";       // software version each engine reports
    unsigned port = kManagementPort;       // 0: no management listener
    unsigned iri5_port = kIri5Port;        // 0: no internal-network listener
    unsigned shell_port = kShellPort;      // remote-command ("shell") service; 0: none
    unsigned ibus_port = kManagementPort;  // internal bus (abstract local socket); 0: none
    bool quiet = false;                    // no connection lines in the log
    bool check_only = false;               // --check: scripts read and found good, nothing to serve
};

// Checks a script's syntax: "" when it is good, else "line N: what is wrong".
std::string check_script(std::string_view text);

// Reads the command line into config (files named there are read). Returns "" or
// the error; help is set when --help was given.
std::string parse_command_line(int argc, char **argv, Config &config, bool &help);

// The usage text of the program.
const char *usage_text();

// Listens as every engine of config and serves until SIGTERM or SIGINT arrives.
// Once every listener is up it writes "ready\n" to ready_fd (when >= 0) and the
// line "peersim: ready" to log. Log lines (connections, errors) go to log when it
// is not NULL. Returns 0 after a stop signal; 1 at once, with the reason in the log
// and the process's signal handling untouched, when the configuration is bad or a
// listener could not be set up. Writes to closed connections never raise SIGPIPE.
int serve(const Config &config, int ready_fd, std::FILE *log);

}  // namespace peersim

#endif  // CORVO_TOOLS_PEERSIM_H
