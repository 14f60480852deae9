// options.cc - the simulator's command line.
#include "peersim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace peersim {

namespace {

// The defaults named here (ports 38, 33190, 514, 38 and version 1.0-sim) must agree with the
// initial values in Config.
const char kUsage[] =
    "usage: peersim [options] NAME=ADDRESS...\n"
    "\n"
    "Plays the management daemons of other routing engines. Each engine NAME listens\n"
    "on the IPv4 ADDRESS (one 127.0.0.N each, normally inside a private network\n"
    "namespace) on the management port 38, the internal-network port 33190, the\n"
    "remote-command port 514 (\"xml-mode\" only) and the emulated internal bus. It\n"
    "answers the opening exchange and every management RPC with a successful\n"
    "default, unless the engine's script says otherwise, and appends the exact bytes\n"
    "of every RPC it receives to the engine's transcript. It runs until SIGTERM or\n"
    "SIGINT.\n"
    "\n"
    "options:\n"
    "  --script NAME=FILE   rules for engine NAME (see README.md); \"-\" reads none\n"
    "  --root NAME=DIR      file root of engine NAME: pulled configurations go to\n"
    "                       DIR/var/tmp/cfg.N, archives are unpacked below it\n"
    "                       (default: a temporary directory, removed at exit)\n"
    "  --transcripts DIR    append every received RPC to DIR/NAME.rpcs\n"
    "  --version TEXT       software version the engines report (default 1.0-sim)\n"
    "  --port N             management port (default 38; 0: none)\n"
    "  --iri5-port N        internal-network port (default 33190; 0: none)\n"
    "  --shell-port N       remote-command port (default 514; 0: none)\n"
    "  --ibus-port N        internal-bus port (default 38; 0: none): an abstract\n"
    "                       local socket named \"ibus:ADDRESS:N\"\n"
    "  --check              check the scripts and exit\n"
    "  --quiet              no line per connection\n"
    "  --help               this text\n"
    "\n"
    "script rules, one a line:  MATCH [~\"TEXT\"] ACTION...\n"
    "  MATCH   request element name (command, lock-configuration, ...), optionally\n"
    "          with [attribute=value]; hello (opening exchange); rcmd (remote-command\n"
    "          request); abort; * (any RPC)\n"
    "  ~\"TEXT\" the RPC's bytes contain TEXT\n"
    "  actions: reply \"BODY\" | error \"MESSAGE\" | raw \"BYTES\" | abort | refuse\n"
    "           delay MS | cut N [resume MS] | close | hang | split N | pad\n"
    "           multi NAME,NAME... | times N\n"
    "           locked-by \"USER\" (lock-configuration) | early close [delay MS]\n"
    "\n"
    "example, in a private network namespace:\n"
    "  unshare --net sh -c 'ip link set lo up; peersim re0=127.0.0.1 re1=127.0.0.2'\n";

bool split_pair(const std::string &arg, std::string &name, std::string &value) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    return true;
}

// Decimal only; 0 is accepted and means "no listener". The port is written only on success, so a
// failed parse leaves the previous value.
bool to_port(const char *text, unsigned &port) {
    // strtoul sets errno only when it fails, so errno is cleared first to tell a fresh overflow
    // from an old error.
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // end == text catches an empty argument, and *end != '\0' catches trailing characters such as
    // "38x".
    if (errno != 0 || *end != '\0' || end == text || v > 65535) return false;
    port = static_cast<unsigned>(v);
    return true;
}

// The returned pointer points into config.engines and is only good until the vector grows. Callers
// either use it at once or call after every engine has been pushed.
EngineConfig *find_engine(Config &config, const std::string &name) {
    for (EngineConfig &e : config.engines) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace

const char *usage_text() { return kUsage; }

// Options and engines may come in any order, because --script and --root pairs are applied only
// after the whole command line is read. The first error returns at once, and config may already be
// partly filled.
std::string parse_command_line(int argc, char **argv, Config &config, bool &help) {
    help = false;
    std::vector<std::pair<std::string, std::string>> scripts, roots;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as this option's value by advancing i, so the loop does not
        // read it again. Returns null when the option is last.
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        // --help wins over everything: the arguments after it are not read and the check for
        // engines is skipped.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return {};
        } else if (arg == "--quiet") {
            config.quiet = true;
        } else if (arg == "--check") {
            config.check_only = true;
        } else if (arg == "--script" || arg == "--root") {
            const char *v = value(arg.c_str());
            std::string name, path;
            if (!v || !split_pair(v, name, path)) return arg + " needs NAME=PATH";
            (arg == "--script" ? scripts : roots).emplace_back(name, path);
        } else if (arg == "--transcripts" || arg == "--version") {
            const char *v = value(arg.c_str());
            if (!v) return arg + " needs a value";
            (arg == "--version" ? config.version : config.transcript_dir) = v;
        } else if (arg == "--port" || arg == "--iri5-port" || arg == "--shell-port" ||
                   arg == "--ibus-port") {
            const char *v = value(arg.c_str());
            // The conditional picks which Config field is written, so each of the four options
            // shares one parse path.
            unsigned &port = arg == "--port"         ? config.port
                             : arg == "--iri5-port"  ? config.iri5_port
                             : arg == "--shell-port" ? config.shell_port
                                                     : config.ibus_port;
            if (!v || !to_port(v, port)) {
                return arg + " needs a port number";
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            // Any argument without a leading '-' is an engine. Only its NAME=ADDRESS form and its
            // unique name are checked here; the address is not.
            EngineConfig e;
            if (!split_pair(arg, e.name, e.address)) return "an engine is NAME=ADDRESS: " + arg;
            if (find_engine(config, e.name)) return "engine " + e.name + " named twice";
            config.engines.push_back(std::move(e));
        }
    }
    if (config.engines.empty()) return "no engines given";
    for (const auto &[name, path] : scripts) {
        EngineConfig *e = find_engine(config, name);
        if (!e) return "--script names no engine " + name;
        // "-" leaves the engine's script as it is: empty, unless an earlier --script pair for the
        // same engine set it.
        if (path == "-") continue;
        std::ifstream in(path);
        if (!in) return "cannot read " + path + ": " + std::strerror(errno);
        std::ostringstream s;
        s << in.rdbuf();
        e->script = s.str();
        // A bad script stops parsing, and the message check_script gives is prefixed with the
        // file's path.
        if (const std::string why = check_script(e->script); !why.empty()) {
            return path + ": " + why;
        }
    }
    for (const auto &[name, path] : roots) {
        EngineConfig *e = find_engine(config, name);
        if (!e) return "--root names no engine " + name;
        // When an engine is given --root more than once, the last pair wins.
        e->root = path;
    }
    return {};
}

}  // namespace peersim
