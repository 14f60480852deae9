// The bytes of an event datagram, read by the test itself from the event daemon's
// socket: big-endian header, TLVs padded to 4 bytes, lengths that agree.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "herald_fixture.h"

namespace herald_test {
namespace {

// The event daemon's socket, bound by the test; returns the descriptor.
int bind_eventd() {
    unlink("/var/run/eventd_events");
    const int fd = socket(AF_LOCAL, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_LOCAL;
    std::strcpy(addr.sun_path, "/var/run/eventd_events");
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    return fd;
}

std::vector<unsigned char> receive(int fd) {
    std::vector<unsigned char> buf(70000);
    const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

void exact_bytes() {
    const int fd = bind_eventd();
    event_open("eventd-test", LOG_NDELAY, LOG_LOCAL1);
    static const char *const names[] = {"FLAG_256", "user", nullptr};
    // An earlier, longer event leaves its bytes where the next one is built: the
    // reserved words, NULs and fill of the next one must still be zeros.
    const std::string filler(400, 'x');
    event_send_syslog(LOG_WARNING, filler.c_str(), names, "%s", filler.c_str());
    ASSERT_GT(receive(fd).size(), 1200u);
    event_send_syslog(LOG_WARNING, "UI_LOGIN", names, "UI_LOGIN: %s", "root");
    const std::vector<unsigned char> got = receive(fd);
    // clang-format off
    const unsigned char expected[] = {
        0, 0, 0, 112,   0, 0, 0, 4,   0, 0, 0, 2,   0, 0, 0, 0,  // length, format, kind, reserved
        0, 0, 0, 0, 0, 0, 0, 0,                                  // time (masked below)
        0, 0, 0, 0x8c,                                           // LOG_LOCAL1 | LOG_WARNING
        0, 0, 0, 0,                                              // pid (masked below)
        0, 0, 1, 0x08,                                           // LOG_NDELAY | 256
        0, 72, 0, 0,                                             // TLV length, reserved
        0, 0, 0, 13, 'U', 'I', '_', 'L', 'O', 'G', 'I', 'N', 0, 0, 0, 0,       // tag
        0, 1, 0, 16, 'e', 'v', 'e', 'n', 't', 'd', '-', 't', 'e', 's', 't', 0,  // sender
        0, 2, 0, 19, 'U', 'I', '_', 'L', 'O', 'G', 'I', 'N', ':', ' ', 'r', 'o', 'o', 't', 0, 0,
        0, 3, 0, 17, 'u', 's', 'e', 'r', ' ', '4', ' ', 'r', 'o', 'o', 't', ' ', 0, 0, 0, 0,
    };
    // clang-format on
    ASSERT_EQ(got.size(), sizeof expected);
    std::vector<unsigned char> masked = got;
    std::memset(masked.data() + 16, 0, 8);
    std::memset(masked.data() + 28, 0, 4);
    EXPECT_EQ(std::memcmp(masked.data(), expected, sizeof expected), 0);
    const std::uint32_t pid = std::uint32_t{got[28]} << 24 | got[29] << 16 | got[30] << 8 | got[31];
    EXPECT_EQ(pid, static_cast<std::uint32_t>(getpid()));
    close(fd);
}

TEST_F(Herald, DatagramBytesAreBigEndianAndPadded) { RUN_IN_CHILD(exact_bytes()); }

void oversized_strings_keep_framing() {
    tool_support::ChildServer sink;
    ASSERT_TRUE(start_eventd(sink));
    event_open("big", 0, 0);
    const std::string tag(5000, 'T'), extra(70000, 'e');
    logging_register_logfunc(event_send_vsyslog);
    logging_set_mode(LOGGING_MODE_SYSLOG);
    logging_event_ls(LOG_ERR, tag.c_str(), extra.c_str(), nullptr, "%s", "short");
    // The sink prints the event as one long line, which may reach its file in pieces:
    // wait for the line's end, the closing quote after the extra string's 'e's.
    ASSERT_TRUE(sink.wait_for("event 1:") && sink.wait_for("e\"")) << sink.output().substr(0, 300);
    // Cut cleanly: the tag to 4095 characters, the extra string to what the
    // 16-bit TLV total leaves; the sink checks every length against the bytes.
    EXPECT_EQ(sink.count("bad event"), 0) << sink.output().substr(0, 300);
    EXPECT_EQ(sink.count("tag=" + std::string(4095, 'T') + " sender=big"), 1);
    const std::string out = sink.output();
    const std::size_t at = out.find("extra=\"");
    ASSERT_NE(at, std::string::npos);
    const std::size_t len = out.find('"', at + 7) - (at + 7);
    // 65535 - (4100 + 8 + 12) leaves 61415 bytes: a TLV of 61412 holds 61407 characters.
    EXPECT_EQ(len, 61407u);
}

TEST_F(Herald, OversizedStringsAreCutWithoutBreakingTheFraming) {
    RUN_IN_CHILD(oversized_strings_keep_framing());
}

}  // namespace
}  // namespace herald_test
