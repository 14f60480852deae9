// Network namespaces for tests: a private one with loopback up, and two named ones
// joined by a veth pair whose link can be taken down under a connection.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netns.h"

namespace {

// SO_REUSEADDR lets the same fixed port be bound again while an earlier connection lingers.
// Returns -1 when bind or listen fails.
int listen_on(const std::string &address, unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connect_to(const std::string &address, unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Makes a single read of at most 256 bytes after poll. A timeout, an error or end of file all give
// "", and a message that arrives in pieces may come back partial.
std::string read_within(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Passes only when the fresh namespace lists exactly one interface and a root-only port below 1024
// can be bound and reached on 127.0.0.7. The connect succeeds through the listen backlog without
// any accept.
TEST(NetnsPrivate, HasOnlyLoopbackAndItIsUp) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    // In a child, so that this test program keeps its own namespace.
    EXPECT_EXIT(
        {
            const std::string why = netns::enter_private();
            if (!why.empty()) {
                std::fprintf(stderr, "%s\n", why.c_str());
                // Exit code 1 means the namespace could not be entered. Code 2, below, means a
                // check inside it failed; either one fails the EXPECT_EXIT.
                _exit(1);
            }
            struct if_nameindex *names = if_nameindex();
            int count = 0;
            for (struct if_nameindex *i = names; i && i->if_index != 0; ++i) ++count;
            if_freenameindex(names);
            // Every 127.0.0.N is usable, on any port, privileged ones too.
            const int l = listen_on("127.0.0.7", 38);
            const int c = connect_to("127.0.0.7", 38);
            _exit(count == 1 && l >= 0 && c >= 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// "out" and "err" arrive in one string because both streams share the pipe. A program that cannot
// be executed is expected to report status 127.
TEST(NetnsPrograms, RunProgramReportsStatusAndOutput) {
    std::string out;
    EXPECT_EQ(netns::run_program({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, &out), 3);
    EXPECT_EQ(out, "out\nerr\n");
    EXPECT_EQ(netns::run_program({"/nonexistent/program"}), 127);
}

// SetUp skips when root, ip or kernel veth support is missing; veth support is detected by
// matching "Operation not supported" in create's error. Any other create error fails the test.
class NetnsVeth : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for named network namespaces";
        if (netns::ip_program().empty()) GTEST_SKIP() << "needs the ip program (iproute2)";
        const std::string why = pair_.create();
        if (why.find("Operation not supported") != std::string::npos) {
            GTEST_SKIP() << "the kernel has no veth: " << why;
        }
        ASSERT_EQ(why, "");
    }
    // The server blocks in pause() forever, so it is killed, then reaped to leave no zombie.
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
        }
    }

    // A server in namespace 1 that accepts one connection, writes "first", then,
    // when the client writes a byte, writes "second".
    void serve_in_side1(unsigned port) {
        // The parent waits for the "r" byte, which is written only after listen succeeds, so the
        // client cannot connect too early. If the child exits first, the read returns 0 and the
        // assertion fails.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            // Only the forked child moves into side 1; the parent's namespace is unchanged.
            if (setns(pair_.ns_fd(1), CLONE_NEWNET) != 0) _exit(1);
            const int l = listen_on(pair_.address(1), port);
            if (l < 0 || write(ready[1], "r", 1) != 1) _exit(1);
            const int c = accept(l, nullptr, nullptr);
            if (c < 0 || write(c, "first", 5) != 5) _exit(1);
            char b;
            if (read(c, &b, 1) != 1 || write(c, "second", 6) != 6) _exit(1);
            // Keeps the connection open, so the client never sees end of file while it waits for
            // data.
            pause();
            _exit(0);
        }
        close(ready[1]);
        char b = 0;
        ASSERT_EQ(read(ready[0], &b, 1), 1);
        close(ready[0]);
    }

    netns::VethPair pair_;
    pid_t server_ = -1;
};

// The guard puts this thread in side 0, so the connection crosses the veth. While side 1 is down,
// the write of "x" succeeds into the local send buffer but never arrives, and no answer comes
// within 500 ms. After the link comes back, TCP retransmits "x" and the server sends "second". The
// 10 s wait covers retransmission backoff.
TEST_F(NetnsVeth, LinkDownHoldsTrafficAndUpReleasesIt) {
    serve_in_side1(4000);
    netns::Enter inside(pair_.ns_fd(0));
    ASSERT_EQ(inside.error(), "");
    const int c = connect_to(pair_.address(1), 4000);
    ASSERT_GE(c, 0) << std::strerror(errno);
    EXPECT_EQ(read_within(c, 5000), "first");

    ASSERT_EQ(pair_.set_link(1, false), "");
    ASSERT_EQ(write(c, "x", 1), 1);
    EXPECT_EQ(read_within(c, 500), "");  // nothing crosses a link that is down

    ASSERT_EQ(pair_.set_link(1, true), "");
    EXPECT_EQ(read_within(c, 10000), "second");  // retransmitted once the link is back
    close(c);
}

// The files under /run/netns exist only while the namespaces are bound. After destroy, both must
// be gone and the descriptors reset to -1.
TEST_F(NetnsVeth, DestroyDeletesBothNamespaces) {
    const std::string a = "/run/netns/" + pair_.ns(0), b = "/run/netns/" + pair_.ns(1);
    struct stat st;
    EXPECT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(stat(b.c_str(), &st), 0);
    pair_.destroy();
    EXPECT_NE(stat(a.c_str(), &st), 0);
    EXPECT_NE(stat(b.c_str(), &st), 0);
    EXPECT_EQ(pair_.ns_fd(0), -1);
}

// Needs no root, because the names are computed in the constructor. IFNAMSIZ counts the
// terminating NUL, hence the strict less-than.
TEST(NetnsVethNames, FitTheKernelsLimits) {
    netns::VethPair p;
    for (int side = 0; side < 2; ++side) {
        EXPECT_LT(p.device(side).size(), static_cast<std::size_t>(IFNAMSIZ));
        EXPECT_NE(p.ns(side), "");
    }
    EXPECT_NE(p.ns(0), p.ns(1));
}

}  // namespace
