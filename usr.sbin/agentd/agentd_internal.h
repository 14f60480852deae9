// corvo-agentd's pieces: its command line, and the interfaces file applied to the
// host core's interface cache.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interfaces_file.h"

namespace agentd {

struct Plugin {
    std::string path;
    std::string init;  // "" : the first of the known init functions the library has
};

struct Options {
    std::string agentx;      // --agentx SOCKET: AgentX subagent of that master
    std::string listen;      // --listen ADDRESS: its own master agent
    std::string config;      // --config FILE: trap sinks, communities
    std::string interfaces;  // --interfaces FILE
    uint32_t interval = 0;   // --interval SECONDS (0: the core's 900)
    int cache_seconds = -1;  // --cache-seconds N (-1: the core's default)
    bool trace = false;      // --trace: plug-in traces on standard error
    std::string name = "corvo-agentd";
    std::vector<Plugin> plugins;
};

// The options, or an error text for the usage message.
struct ParsedOptions {
    std::optional<Options> options;
    std::string error;
};
ParsedOptions parse_options(int argc, char **argv);

extern const char kUsage[];

// The collector PICs of the interfaces file, served through the routing-socket
// stand-in: what they answer to statistics and file-statistics requests, and their events.
class CollectorFeed {
public:
    // Scripts the replies and answers of the model's collector PICs (port type 56); with
    // deliver_events, sends each PIC's events as asynchronous messages.
    void apply(const Model &model, bool deliver_events);
    // Queues the file answers again for the PICs asked since the last call (an answer
    // serves one request).
    void poll();

private:
    struct Pic {
        uint32_t ifd;
        CollectorData data;
    };
    void queue_answers(const std::string &name);
    std::map<std::string, Pic> pics_;
    std::set<std::string> queued_;  // PICs with answers waiting for their next request
    int requests_seen_ = 0;
};

// The interfaces the core holds, as last applied.
class InterfaceFeed {
public:
    // Makes the core's interface cache hold `model`: new and changed interfaces are
    // set and announced to the plug-ins, removed ones announced and dropped, and a
    // change of an interface's alarms is delivered as an alarm message.
    void apply(const Model &model);
    // Reads and applies a file; "" on success, else the error (nothing changed).
    std::string load(const std::string &path);
    // Keeps the collector PICs' file answers ready; called from the daemon's loop.
    void poll() { collector_.poll(); }

private:
    struct Held {
        Interface iface;
        std::vector<uint8_t> ext[2];  // extension areas: TLV 130, then TLV 129
    };
    std::map<uint32_t, Held> held_;
    CollectorFeed collector_;
    bool applied_ = false;  // events are delivered from the second reading on (SIGHUP)
};

}  // namespace agentd
