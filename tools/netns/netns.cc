// netns.cc - network namespaces for tests that run peers for real.
#include "netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "corvo/spawn.h"
#include "corvo/unique_fd.h"

namespace netns {

namespace {

// Builds "what: reason" from the current errno, so it must run right after the failing call,
// before anything else can change errno.
std::string errno_text(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

// Reads lo's flags first and writes them back with IFF_UP added, so the interface's other flags
// are kept. Any AF_INET datagram socket can carry these interface ioctls. The socket is closed on
// every path, and the first step that fails is the one reported.
std::string loopback_up() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_text("socket");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        error = errno_text("SIOCGIFFLAGS lo");
    } else {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) error = errno_text("SIOCSIFFLAGS lo");
    }
    close(fd);
    return error;
}

// unshare(CLONE_NEWNET) moves only the calling thread. The new namespace starts with lo down, so
// 127.0.0.N cannot be used until loopback_up succeeds.
std::string enter_private() {
    if (geteuid() != 0) return "needs root for a private network namespace";
    if (unshare(CLONE_NEWNET) != 0) return errno_text("unshare(CLONE_NEWNET)");
    return loopback_up();
}

// Returns the first candidate the process may execute, in the order listed, or an empty string
// when none qualifies.
std::string ip_program() {
    for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return {};
}

// Standard output and standard error share one pipe, so *output holds both in the order the child
// wrote them. An empty argv, a failed pipe, a failed spawn or a failed waitpid gives -1, and
// *output is left untouched.
int run_program(const std::vector<std::string> &argv, std::string *output) {
    if (argv.empty()) return -1;
    int pipe_fd[2];
    if (pipe2(pipe_fd, O_CLOEXEC) != 0) return -1;
    corvo::UniqueFd read_end(pipe_fd[0]), write_end(pipe_fd[1]);
    std::vector<const char *> args;
    for (const std::string &a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    corvo::SpawnRequest request;
    request.path = args[0];
    request.argv = args.data();
    request.stdio = {-1, write_end.get(), write_end.get()};
    const corvo::SpawnResult started = corvo::spawn(request);
    write_end.reset();  // the child holds the only writer now
    // On this early return, both UniqueFd ends close the pipe.
    if (started.pid < 0) return -1;
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    // Retried only while interrupted by a signal. A child killed by a signal reaches the -1 below
    // instead of an exit status.
    while (waitpid(started.pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Runs "ip" with the arguments: "" or what it said.
std::string ip(std::vector<std::string> args) {
    // The program's path goes in front of the arguments. On failure, the message is the whole
    // command line followed by the program's output with trailing newlines removed. When the
    // program printed nothing, its status is used instead, e.g. "/usr/sbin/ip netns add x: exit
    // status 1".
    const std::string prog = ip_program();
    if (prog.empty()) return "the ip program (iproute2) is not installed";
    args.insert(args.begin(), prog);
    std::string out;
    const int status = run_program(args, &out);
    if (status == 0) return {};
    std::string cmd;
    for (const std::string &a : args) cmd += (cmd.empty() ? "" : " ") + a;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return cmd + ": " + (out.empty() ? "exit status " + std::to_string(status) : out);
}

// Atomic, so pairs built at the same time on different threads still get distinct ids.
std::atomic<unsigned> pair_count{0};

}  // namespace

VethPair::VethPair() {
    const unsigned id = pair_count.fetch_add(1);
    const std::string base = "corvo" + std::to_string(getpid()) + "-" + std::to_string(id);
    for (int side = 0; side < 2; ++side) {
        ns_[side] = base + (side == 0 ? "a" : "b");
        // Interface names have at most 15 characters.
        dev_[side] = "cv" + std::to_string(getpid() % 1000000) + "x" + std::to_string(id % 100) +
                     (side == 0 ? "a" : "b");
        addr_[side] = side == 0 ? "10.213.0.1" : "10.213.0.2";
    }
}

VethPair::~VethPair() { destroy(); }

// The steps must run in this order: namespaces, then the veth created inside side 0 with its peer
// placed straight into side 1, then each side's address, link and lo, then descriptors. Every loop
// stops once error is set. made_ records which namespaces exist, so destroy deletes only those.
std::string VethPair::create() {
    if (geteuid() != 0) return "needs root for named network namespaces";
    if (ip_program().empty()) return "the ip program (iproute2) is not installed";
    std::string error;
    for (int side = 0; side < 2 && error.empty(); ++side) {
        error = ip({"netns", "add", ns_[side]});
        if (error.empty()) made_[side] = true;
    }
    if (error.empty()) {
        error = ip({"-n", ns_[0], "link", "add", "name", dev_[0], "type", "veth", "peer", "name",
                    dev_[1], "netns", ns_[1]});
    }
    for (int side = 0; side < 2 && error.empty(); ++side) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"-n", ns_[side], "addr", "add", addr_[side] + "/24", "dev",
                                       dev_[side]},
              std::vector<std::string>{"-n", ns_[side], "link", "set", dev_[side], "up"},
              std::vector<std::string>{"-n", ns_[side], "link", "set", "lo", "up"}}) {
            error = ip(args);
            if (!error.empty()) break;
        }
    }
    for (int side = 0; side < 2 && error.empty(); ++side) {
        // "ip netns add" keeps each namespace bound at this path; opening it gives the descriptor
        // that setns needs.
        const std::string path = "/run/netns/" + ns_[side];
        fd_[side] = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_[side] < 0) error = errno_text(path.c_str());
    }
    if (!error.empty()) destroy();
    return error;
}

// Resets fd_ and made_ as it goes, so a second call does nothing. The destructor can therefore run
// after an explicit destroy(). Failures to delete are not reported.
void VethPair::destroy() {
    for (int side = 0; side < 2; ++side) {
        if (fd_[side] >= 0) close(fd_[side]);
        fd_[side] = -1;
        // Deleting a namespace also removes its end of the pair, and with it the other.
        if (made_[side]) ip({"netns", "delete", ns_[side]});
        made_[side] = false;
    }
}

// side must be 0 or 1; it indexes the arrays directly.
std::string VethPair::set_link(int side, bool up) {
    return ip({"-n", ns_[side], "link", "set", dev_[side], up ? "up" : "down"});
}

// The thread's current namespace is opened before switching, because that descriptor is the only
// way back. If setns fails, saved_ is reset to -1 so the destructor leaves the thread where it is.
Enter::Enter(int ns_fd) {
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved_ < 0) {
        error_ = errno_text("/proc/thread-self/ns/net");
    } else if (setns(ns_fd, CLONE_NEWNET) != 0) {
        error_ = errno_text("setns");
        close(saved_);
        saved_ = -1;
    }
}

// Returns the thread to the saved namespace and closes that descriptor; does nothing when the
// constructor did not switch.
Enter::~Enter() {
    if (saved_ < 0) return;
    setns(saved_, CLONE_NEWNET);
    close(saved_);
}

}  // namespace netns
