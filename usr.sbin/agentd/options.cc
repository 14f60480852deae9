// corvo-agentd's command line.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "agentd_internal.h"

namespace agentd {

// Printed to stdout on --help, and to stderr after a parse error, by main.
const char kUsage[] =
    "usage: corvo-agentd (--agentx SOCKET | --listen udp:HOST:PORT) [--config FILE]\n"
    "                    [--interfaces FILE] [--interval SECONDS] [--cache-seconds N]\n"
    "                    [--name NAME] [--trace] PLUGIN[:INIT]...\n"
    "  --agentx SOCKET    serve as an AgentX subagent of the master at SOCKET\n"
    "  --listen ADDRESS   serve as a master agent on ADDRESS (udp:127.0.0.1:PORT)\n"
    "  --config FILE      agent conf: trap2sink/trapsink lines, rocommunity (master)\n"
    "  --interfaces FILE  the interfaces and their line data; read again on SIGHUP\n"
    "  --interval SECONDS length of the statistics interval (default 900)\n"
    "  --cache-seconds N  how long line data read from the interfaces is reused\n"
    "  --trace            plug-in traces on standard error\n"
    "  PLUGIN[:INIT]      plug-in library and its init function (default: mib_adsl_init\n"
    "                     or mib_coll_init, whichever it has)\n"
    "signals: SIGHUP reads the interfaces file again, SIGUSR1 closes the current\n"
    "interval of every line now, SIGTERM and SIGINT stop\n";

namespace {
// Accepts text only if strtol consumed at least one digit, stopped at the string's end, raised no
// range error, and gave a value within [lo, hi]. For example, "900" passes for 1..86400, while
// "9x" and "" fail. out is written even when the answer is false.
bool number(const char *text, long lo, long hi, long &out) {
    char *end = nullptr;
    // strtol sets errno only on overflow, so a stale nonzero value would otherwise reject good
    // input.
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && out >= lo && out <= hi;
}
}  // namespace

// The first bad argument returns at once with only error set. A repeated option overwrites its
// earlier value, and plug-ins accumulate in command-line order.
ParsedOptions parse_options(int argc, char **argv) {
    ParsedOptions r;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // This is computed before any ++i, so it tells whether the argument after the option
        // exists.
        const bool has_value = i + 1 < argc;
        auto value = [&](std::string &into) {
            if (!has_value) return false;
            into = argv[++i];
            return true;
        };
        long n = 0;
        if (arg == "--agentx" || arg == "--listen" || arg == "--config" || arg == "--interfaces" ||
            arg == "--name") {
            std::string &into = arg == "--agentx"       ? o.agentx
                                : arg == "--listen"     ? o.listen
                                : arg == "--config"     ? o.config
                                : arg == "--interfaces" ? o.interfaces
                                                        : o.name;
            if (!value(into)) {
                r.error = arg + " needs a value";
                return r;
            }
        } else if (arg == "--interval" || arg == "--cache-seconds") {
            const bool interval = arg == "--interval";
            // A value that fails is not consumed. --interval takes 1 to 86400 and --cache-seconds
            // takes 0 to 86400, so "--interval 0" is rejected.
            if (!has_value || !number(argv[i + 1], interval ? 1 : 0, 86400, n)) {
                r.error = arg + (interval ? " needs a number of seconds from 1 to 86400"
                                          : " needs a number of seconds from 0 to 86400");
                return r;
            }
            ++i;
            if (interval) {
                o.interval = static_cast<uint32_t>(n);
            } else {
                o.cache_seconds = static_cast<int>(n);
            }
        } else if (arg == "--trace") {
            o.trace = true;
        } else if (arg.rfind("--", 0) == 0) {
            r.error = "unknown option " + arg;
            return r;
        } else {
            // The split is at the last colon. "libadsl.so:mib_adsl_init" gives path "libadsl.so"
            // and init "mib_adsl_init". A bare "libadsl.so" gives an empty init, which load_plugin
            // reads as "try the default init names".
            const size_t colon = arg.rfind(':');
            o.plugins.push_back(colon == std::string::npos
                                    ? Plugin{arg, ""}
                                    : Plugin{arg.substr(0, colon), arg.substr(colon + 1)});
        }
    }
    // Both empty or both non-empty compare equal here, so exactly one of the two must be given. An
    // explicitly empty value counts as not given.
    if (o.agentx.empty() == o.listen.empty()) {
        r.error = "give one of --agentx and --listen";
    } else if (o.plugins.empty()) {
        r.error = "no plug-in library given";
    } else {
        // options is filled only on success, which is how main tells success from failure.
        r.options = std::move(o);
    }
    return r;
}

}  // namespace agentd
