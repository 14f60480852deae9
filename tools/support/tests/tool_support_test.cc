// The stand-in daemons' socket and stop signal, and a server in a child process.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_support/child_server.h"
#include "tool_support/server_socket.h"

namespace {

using tool_support::ChildServer;

// A socket path in a fresh temporary folder, removed with the fixture.
class SocketPath : public ::testing::Test {
protected:
    // A fresh mkdtemp folder per test keeps socket paths from colliding; a failed ASSERT here
    // skips the test body.
    void SetUp() override {
        char dir[] = "/tmp/corvo-tool-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/sock";
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    int connect_to(int type) const {
        const int fd = socket(AF_LOCAL, type | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_LOCAL;
        // addr{} zeroed every byte and strncpy copies at most one less than sun_path, so the path
        // always stays terminated.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    std::string dir_, path_;
};

TEST_F(SocketPath, BindsOverAStaleFileAndListensOnAStreamSocket) {
    // A file left by a server that died must not keep the next one from starting.
    std::FILE *stale = std::fopen(path_.c_str(), "w");
    ASSERT_NE(stale, nullptr);
    std::fclose(stale);

    // bind_local has to unlink the stale file first, since bind refuses a path that already
    // exists.
    const int server = tool_support::bind_local(path_.c_str(), SOCK_STREAM);
    ASSERT_GE(server, 0) << std::strerror(errno);
    const int client = connect_to(SOCK_STREAM);
    EXPECT_GE(client, 0) << "a stream socket listens";
    close(client);
    close(server);
}

TEST_F(SocketPath, ADatagramSocketReceives) {
    const int server = tool_support::bind_local(path_.c_str(), SOCK_DGRAM);
    ASSERT_GE(server, 0) << std::strerror(errno);
    const int client = connect_to(SOCK_DGRAM);
    ASSERT_GE(client, 0);
    // The connected datagram socket has a default destination, so send needs no address.
    ASSERT_EQ(send(client, "hi", 2, 0), 2);
    char buf[8] = {};
    EXPECT_EQ(recv(server, buf, sizeof buf, 0), 2);
    EXPECT_STREQ(buf, "hi");
    close(client);
    close(server);
}

TEST(ServerSocket, RefusesAPathTooLongForASocketAddress) {
    // The path is 5 characters longer than sun_path (113 against 108 bytes on Linux), so it cannot
    // fit even without its terminator.
    const std::string path = "/tmp/" + std::string(sizeof(sockaddr_un::sun_path), 'x');
    // errno is cleared first so the check proves bind_local itself set ENAMETOOLONG.
    errno = 0;
    EXPECT_EQ(tool_support::bind_local(path.c_str(), SOCK_DGRAM), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

// The serve loop of every sink: SIGTERM ends it cleanly with the server's own status.
int serve_until_stopped(std::FILE *out) {
    // The handler is installed before "ready" is printed, so a SIGTERM sent as soon as start
    // returns ends the loop instead of killing the child.
    tool_support::stop_on_signals();
    std::fprintf(out, "ready\n");
    std::fflush(out);
    while (!tool_support::stop_requested()) poll(nullptr, 0, 5);
    std::fprintf(out, "stopped\n");
    std::fflush(out);
    // 7 differs from 0 and 1, so the test can tell the serve function's result from any other
    // exit.
    return 7;
}

TEST(ChildServer, StartsServesAndStopsOnSigterm) {
    ChildServer server;
    ASSERT_TRUE(server.start(serve_until_stopped, "ready"));
    EXPECT_GT(server.pid(), 0);
    EXPECT_EQ(server.count("ready"), 1);
    EXPECT_EQ(server.count("stopped"), 0);
    EXPECT_EQ(server.stop(), 7) << "the exit status is the serve function's result";
    // The "stopped" line shows SIGTERM ended the loop through the handler rather than killing the
    // process.
    EXPECT_EQ(server.count("stopped"), 1);
    EXPECT_EQ(server.stop(), -1) << "a second stop has no child";
}

TEST(ChildServer, WaitsForRepeatedLines) {
    ChildServer server;
    ASSERT_TRUE(server.start(
        [](std::FILE *out) {
            for (int i = 0; i < 3; ++i) std::fprintf(out, "line %d\n", i);
            std::fflush(out);
            return serve_until_stopped(out);
        },
        "ready"));
    // All three lines are printed before "ready", so this wait returns at once; the destructor
    // stops the server.
    EXPECT_TRUE(server.wait_for("line", 3));
    EXPECT_EQ(server.count("line"), 3);
}

}  // namespace
