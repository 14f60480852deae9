// snmptest.h - real SNMP daemons and clients for tests.
//
//     snmptest::Workspace ws;                          // private dir, environment set
//     snmptest::Daemon trapd, snmpd;
//     ASSERT_TRUE(snmptest::start_snmptrapd(ws, trapd));
//     ASSERT_TRUE(snmptest::start_snmpd(ws, snmpd, {.trap_port = trapd.port}));
//     auto r = snmptest::run_client(ws, "snmpget", snmpd.port, {"1.3.6.1.2.1.1.1.0"});
//
// Every daemon runs in the foreground (-f) as a child of the caller, writes a pid file
// and its log to a file in the workspace, and is stopped by its pid (SIGTERM, then
// reaped). Confs are written into the workspace; nothing outside it is read (-C, and
// SNMPCONFPATH points into it) or written (SNMP_PERSISTENT_DIR points into it). Clients
// speak -v2c with numeric names (-On), and wait 10 s for one try (-t 10 -r 0) so that a
// request an agent holds back is never sent twice.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace snmptest {

// A UDP port on 127.0.0.1 that was free a moment ago (bound and released).
int free_udp_port();

// Absolute path of an installed program (searched in PATH, then /usr/sbin and /sbin);
// "" when missing.
std::string find_program(const std::string &name);

// Why the SNMP tests cannot run here ("" when snmpd, snmptrapd and the clients exist).
std::string missing_tools();

// A private directory, removed with everything in it by the destructor; while it
// lives the process environment has SNMP_PERSISTENT_DIR, SNMPCONFPATH and MIBS= set
// for every daemon and client started from it.
class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    const std::string &dir() const { return dir_; }
    // dir()/name
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Writes `text` to dir()/name; the path.
    std::string write(const std::string &name, const std::string &text) const;

private:
    std::string dir_;
};

// One daemon started by this process.
class Daemon {
public:
    Daemon() = default;
    ~Daemon();  // stops it
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Starts argv (argv[0] an absolute path) with standard output and error in
    // `log`; true once a line of the log contains `ready` (within `seconds`). On
    // failure the child is stopped and the log tells why.
    bool start(const std::vector<std::string> &argv, const std::string &log,
               const std::string &ready, int seconds = 10);
    // SIGTERM to the pid and reap; the exit status (128 + signal when killed, -1
    // when nothing runs). A daemon that ignores SIGTERM for 10 s gets SIGKILL.
    int stop();
    void signal(int sig) const;
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    std::string log() const;
    // Lines of the log that contain `text`.
    int count(const std::string &text) const;
    // Waits until `times` lines of the log contain `text`; false after `seconds`.
    bool wait_for(const std::string &text, int times = 1, int seconds = 10) const;

    int port = 0;        // the UDP port it serves, where it has one
    std::string agentx;  // the AgentX socket of a master snmpd
    std::string log_path;

private:
    pid_t pid_ = -1;
};

struct SnmpdOptions {
    int port = 0;  // 0: a free port
    bool agentx_master = true;
    std::string agentx_socket;  // "": a fresh path in the workspace
    int trap_port = 0;          // non-zero: trap2sink 127.0.0.1:<trap_port>
    std::string extra_conf;     // appended lines
};

// snmpd -f -Lo -C -c <conf> -p <pidfile>: community "public" for 127.0.0.1, an AgentX
// master on a private socket with a 10 s time-out when asked.
bool start_snmpd(const Workspace &ws, Daemon &d, const SnmpdOptions &opt = {});

// snmptrapd -f -Lo -C -c <conf> -p <pidfile> -On udp:127.0.0.1:<port>, accepting every
// trap and printing each as "TRAP <varbinds>" with one varbind per line.
bool start_snmptrapd(const Workspace &ws, Daemon &d, int port = 0);

struct ClientResult {
    int status = -1;  // exit status, -1 when it did not run or was killed
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs an SNMP client (snmpget, snmpgetnext, snmpwalk, snmpbulkwalk, ...) against
// udp:127.0.0.1:<port> with -On -v2c -c public -t 10 -r 0, then `args`.
ClientResult run_client(const Workspace &ws, const std::string &tool, int port,
                        const std::vector<std::string> &args);

// The "<oid> = <value>" lines of a client's output, the leading dot of the oid dropped.
std::vector<std::string> varbind_lines(const std::string &out);

}  // namespace snmptest
