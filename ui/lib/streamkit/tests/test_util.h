// Helpers of the streamkit tests: private directories and descriptors that
// deliver prepared input in chosen pieces.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace streamkit_test {

// A private directory, removed with its contents at the end of the test.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/streamkit-test-XXXXXX";
        const char *made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path_;
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &content) const {
        const std::string p = file(name);
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        close(fd);
        return p;
    }

private:
    std::string path_;
};

inline std::string read_file(const std::string &path) {
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

// A descriptor from which each read returns exactly one of the chunks, then end
// of input (a SOCK_SEQPACKET pair keeps message boundaries). The chunks must
// fit the socket's buffer.
inline int chunked_input(const std::vector<std::string> &chunks) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
    for (const std::string &c : chunks) {
        if (send(sv[1], c.data(), c.size(), 0) != static_cast<ssize_t>(c.size())) ADD_FAILURE();
    }
    close(sv[1]);
    return sv[0];
}

// A side-channel handler that keeps what it reads in side_channel_text().
inline std::string &side_channel_text() {
    static std::string text;
    return text;
}
inline void collect_side_channel(int fd, char *scratch) {
    ssize_t n;
    while ((n = read(fd, scratch, 1024)) > 0)
        side_channel_text().append(scratch, static_cast<size_t>(n));
}

}  // namespace streamkit_test
