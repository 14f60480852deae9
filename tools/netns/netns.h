// netns.h - network namespaces for tests that run peers for real.
//
// A test that talks to simulated engines moves into a private network namespace
// whose loopback interface is up: every 127.0.0.N is then its own, fixed ports
// cannot collide with other tests, and nothing reaches the host's network. A
// transport test instead builds two named namespaces joined by a veth pair and
// takes the link down under a running connection. Both need root; the calls say
// why when they cannot.
#ifndef CORVO_TOOLS_NETNS_H
#define CORVO_TOOLS_NETNS_H

#include <string>
#include <vector>

namespace netns {

// Moves the calling thread, and the processes it starts later, into a new network
// namespace with the loopback interface up. Returns "" or why it could not.
std::string enter_private();

// Brings the loopback interface of the calling thread's namespace up: "" or why not.
std::string loopback_up();

// Path of the "ip" program, or "" when it is not installed.
std::string ip_program();

// Runs argv[0] with its arguments and waits for it. Returns its exit status (-1
// when it could not run or was killed); its standard output and error go to
// *output when given.
int run_program(const std::vector<std::string> &argv, std::string *output = nullptr);

// Two named network namespaces joined by a veth pair, one end with its address in
// each. Side 0 and side 1; names are unique to the process. The destructor (or
// destroy()) deletes both namespaces; processes still inside keep them alive until
// they end, so stop those first.
class VethPair {
public:
    VethPair();
    ~VethPair();
    VethPair(const VethPair &) = delete;
    VethPair &operator=(const VethPair &) = delete;

    // Creates the namespaces, the pair, the addresses and brings the links up.
    // Returns "" or why not (what was made is removed again).
    std::string create();
    void destroy();

    const std::string &ns(int side) const { return ns_[side]; }
    const std::string &device(int side) const { return dev_[side]; }
    const std::string &address(int side) const { return addr_[side]; }
    // An open descriptor of the namespace for setns(2), -1 before create().
    int ns_fd(int side) const { return fd_[side]; }

    // Takes one end of the link down or up again: "" or why not.
    std::string set_link(int side, bool up);

private:
    std::string ns_[2], dev_[2], addr_[2];
    int fd_[2] = {-1, -1};
    bool made_[2] = {false, false};
};

// Moves the calling thread into the namespace behind ns_fd while the guard lives;
// the thread's previous namespace comes back at the end of the scope.
class Enter {
public:
    explicit Enter(int ns_fd);
    ~Enter();
    Enter(const Enter &) = delete;
    Enter &operator=(const Enter &) = delete;
    // "" when the thread is inside, else why not.
    const std::string &error() const { return error_; }

private:
    int saved_ = -1;
    std::string error_;
};

}  // namespace netns

#endif  // CORVO_TOOLS_NETNS_H
