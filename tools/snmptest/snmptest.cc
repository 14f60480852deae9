// Real SNMP daemons and clients for tests: confs, ports, start, readiness and stop.
#include "snmptest.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvo/spawn.h"
#include "corvo/unique_fd.h"

namespace snmptest {

namespace {

// A missing or unreadable file gives an empty string, because nothing is copied into the stream.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pointers refer into `argv` and are valid only while it lives unchanged. The final nullptr is
// the terminator that exec expects.
std::vector<const char *> c_argv(const std::vector<std::string> &argv) {
    std::vector<const char *> v;
    for (const auto &a : argv) v.push_back(a.c_str());
    v.push_back(nullptr);
    return v;
}

// A death by signal maps to 128 plus the signal number, as shells report it; any other status
// gives -1.
int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

// Binding port 0 on loopback lets the kernel choose a port, and getsockname reads it back. The
// socket closes on return, so the port can be taken again before use, which is why the start
// functions retry. Returns -1 on any failure.
int free_udp_port() {
    corvo::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        return -1;
    }
    return ntohs(a.sin_port);
}

// PATH entries come first, then the fixed directories; empty entries are skipped. Returns the
// first candidate that is executable.
std::string find_program(const std::string &name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream in(dirs);
    for (std::string d; std::getline(in, d, ':');) {
        if (d.empty()) continue;
        const std::string p = d + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// Names only the first missing program, in the listed order.
std::string missing_tools() {
    for (const char *p : {"snmpd", "snmptrapd", "snmpget", "snmpwalk", "snmpbulkwalk"}) {
        if (find_program(p).empty()) return std::string(p) + " is not installed";
    }
    return "";
}

// The variables are set process-wide with overwrite, so while two workspaces exist, the one built
// last decides them; the destructor does not restore them.
Workspace::Workspace() {
    char tmpl[] = "/tmp/corvo-snmp-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    mkdir(path("persist").c_str(), 0700);
    setenv("SNMP_PERSISTENT_DIR", path("persist").c_str(), 1);
    setenv("SNMPCONFPATH", dir_.c_str(), 1);
    setenv("MIBS", "", 1);
}

Workspace::~Workspace() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside a destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string Workspace::write(const std::string &name, const std::string &text) const {
    const std::string p = path(name);
    // Truncates any earlier content; write errors are not reported.
    std::ofstream(p, std::ios::trunc) << text;
    return p;
}

Daemon::~Daemon() { stop(); }

bool Daemon::start(const std::vector<std::string> &argv, const std::string &log,
                   const std::string &ready, int seconds) {
    // A Daemon that is started again first stops and reaps its earlier child.
    stop();
    log_path = log;
    // The parent's descriptor closes when `out` leaves scope, while the child keeps its own copy
    // for stdout and stderr.
    corvo::UniqueFd out(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) return false;
    const auto args = c_argv(argv);
    corvo::SpawnRequest req;
    req.path = args[0];
    req.argv = args.data();
    req.stdio = {-1, out.get(), out.get()};
    const corvo::SpawnResult r = corvo::spawn(req);
    if (r.pid < 0) return false;
    pid_ = r.pid;
    // The child was created but exec failed, so it is reaped through stop().
    if (r.exec_errno != 0) {
        stop();
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls the log every 10 ms. The non-blocking waitpid reaps a child that exited early, so no
    // zombie is left and pid_ is cleared without a kill.
    while (count(ready) == 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up (port taken, bad conf)
            pid_ = -1;
            return false;
        }
        if (std::chrono::steady_clock::now() > end) {
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// SIGTERM, then polling every 5 ms for up to 10 s, then SIGKILL and a blocking wait. pid_ is
// cleared in every case.
int Daemon::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return exit_code(status);
}

void Daemon::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

std::string Daemon::log() const { return read_file(log_path); }

// Rereads the whole log on each call and counts lines, not occurrences: a line holding `text`
// twice counts once.
int Daemon::count(const std::string &text) const {
    std::istringstream in(log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

bool Daemon::wait_for(const std::string &text, int times, int seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (count(text) < times) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {
// Gives each daemon and client a unique file tag within the process, so several of them in one
// workspace never share conf, log, pid or output files.
std::atomic<int> serial{0};
}

bool start_snmpd(const Workspace &ws, Daemon &d, const SnmpdOptions &opt) {
    const std::string tag = "snmpd" + std::to_string(serial++);
    // A port taken between the pick and the bind makes snmpd exit: pick again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A fixed port is tried once, because of the break below; otherwise each of the up to 5
        // attempts picks a fresh port and rewrites the conf under the same name.
        d.port = opt.port != 0 ? opt.port : free_udp_port();
        std::string conf = "agentaddress udp:127.0.0.1:" + std::to_string(d.port) + "\n" +
                           "rocommunity public 127.0.0.1\n" + "dontLogTCPWrappersConnects yes\n";
        // Cleared on each attempt so that a reused Daemon without a master does not keep an old
        // socket path.
        d.agentx.clear();
        if (opt.agentx_master) {
            d.agentx = opt.agentx_socket.empty() ? ws.path(tag + ".agentx") : opt.agentx_socket;
            conf += "master agentx\nagentXSocket " + d.agentx + "\nagentXTimeout 10\n";
        }
        if (opt.trap_port != 0) {
            conf += "trap2sink 127.0.0.1:" + std::to_string(opt.trap_port) + " public\n";
        }
        conf += opt.extra_conf;
        const std::string c = ws.write(tag + ".conf", conf);
        if (d.start(
                {find_program("snmpd"), "-f", "-Lo", "-C", "-c", c, "-p", ws.path(tag + ".pid")},
                ws.path(tag + ".log"), "NET-SNMP version")) {
            return true;
        }
        if (opt.port != 0) break;
    }
    return false;
}

bool start_snmptrapd(const Workspace &ws, Daemon &d, int port) {
    const std::string tag = "snmptrapd" + std::to_string(serial++);
    // The port is given on the command line, not in the conf, so the conf is written once for all
    // attempts.
    const std::string c =
        ws.write(tag + ".conf", "disableAuthorization yes\nformat2 TRAP %V\\n %v\\n\n");
    for (int attempt = 0; attempt < 5; ++attempt) {
        d.port = port != 0 ? port : free_udp_port();
        if (d.start({find_program("snmptrapd"), "-f", "-Lo", "-C", "-c", c, "-p",
                     ws.path(tag + ".pid"), "-On", "udp:127.0.0.1:" + std::to_string(d.port)},
                    ws.path(tag + ".log"), "NET-SNMP version")) {
            return true;
        }
        if (port != 0) break;
    }
    return false;
}

ClientResult run_client(const Workspace &ws, const std::string &tool, int port,
                        const std::vector<std::string> &args) {
    ClientResult res;
    // Output goes to files instead of pipes, so the child never blocks on a full pipe while this
    // process waits for it.
    const std::string base = ws.path("client" + std::to_string(serial++));
    std::vector<std::string> argv = {find_program(tool),
                                     "-On",
                                     "-v2c",
                                     "-c",
                                     "public",
                                     "-t",
                                     "10",
                                     "-r",
                                     "0",
                                     "udp:127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    {
        corvo::UniqueFd out(
            open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        corvo::UniqueFd err(
            open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        corvo::UniqueFd in(open("/dev/null", O_RDONLY | O_CLOEXEC));
        // argv[0] is empty when the tool is not installed; `res` then keeps status -1 and empty
        // output.
        if (!out || !err || !in || argv[0].empty()) return res;
        const auto a = c_argv(argv);
        corvo::SpawnRequest req;
        req.path = a[0];
        req.argv = a.data();
        req.stdio = {in.get(), out.get(), err.get()};
        const corvo::SpawnResult r = corvo::spawn(req);
        if (r.pid < 0) return res;
        int status = 0;
        // Only an interrupted wait is retried; a death by signal yields -1 below, unlike
        // Daemon::stop's 128 plus the signal number.
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        res.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    res.out = read_file(base + ".out");
    res.err = read_file(base + ".err");
    unlink((base + ".out").c_str());
    unlink((base + ".err").c_str());
    return res;
}

std::vector<std::string> varbind_lines(const std::string &out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" = ") == std::string::npos) continue;
        // A kept line always contains " = ", so line[0] exists. Continuation lines of values that
        // span several lines are dropped.
        lines.push_back(line[0] == '.' ? line.substr(1) : line);
    }
    return lines;
}

}  // namespace snmptest
