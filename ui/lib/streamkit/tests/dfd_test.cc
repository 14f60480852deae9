// Descriptor tracking, status flags, and descriptor passing between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "streamkit.h"
#include "test_util.h"

namespace {

// The table is process-wide and made once; every test closes what it opened
// through the table, so the tests can share it.
class Dfd : public ::testing::Test {
protected:
    // dfd_init runs on the first SetUp only, since the table is made once per process; each test's
    // reports go to a fresh memory stream through all five report hooks.
    void SetUp() override {
        static bool initialised = false;
        if (!initialised) {
            dfd_init();
            initialised = true;
        }
        out_ = open_memstream(&text_, &size_);
        dfd_set_trace_open(nullptr, out_, nullptr);
        dfd_set_already_open(nullptr, out_, nullptr);
        dfd_set_trace_close(nullptr, out_, nullptr);
        dfd_set_already_close(nullptr, out_, nullptr);
        dfd_set_never_open(nullptr, out_, nullptr);
    }
    // The hooks are reset before the stream closes, so no later report, from this test or another,
    // writes to a closed stream.
    void TearDown() override {
        dfd_set_trace_open(nullptr, nullptr, nullptr);
        dfd_set_already_open(nullptr, nullptr, nullptr);
        dfd_set_trace_close(nullptr, nullptr, nullptr);
        dfd_set_already_close(nullptr, nullptr, nullptr);
        dfd_set_never_open(nullptr, nullptr, nullptr);
        fclose(out_);
        free(text_);
    }
    // open_memstream updates text_ and size_ only on a flush, hence the fflush; the copy stays
    // valid when later writes move the buffer.
    std::string reports() {
        fflush(out_);
        std::string s(text_, size_);
        return s;
    }
    FILE *out_ = nullptr;
    char *text_ = nullptr;
    size_t size_ = 0;
};

TEST_F(Dfd, OpenAndCloseReports) {
    const int fd = dfd_open(nullptr, __LINE__, __func__, __FILE__, "/dev/null", O_RDONLY, 0);
    // 0 to 2 are the standard streams, so a fresh open gets at least 3.
    ASSERT_GE(fd, 3);
    const std::string f = std::to_string(fd);
    // A null operation is reported as "open", the wrapper's own name.
    EXPECT_EQ(reports(), f + " - OPENED by open in " + __func__ + "\n");
    EXPECT_EQ(dfd_close("mine", __LINE__, "closer", __FILE__, fd), 0);
    // A second close of the same number returns -1 and reports both the earlier open and the
    // earlier close.
    EXPECT_EQ(dfd_close("again", __LINE__, "closer2", __FILE__, fd), -1);
    EXPECT_EQ(reports(), f + " - OPENED by open in " + __func__ + "\n" + f +
                             " - CLOSED by mine in closer [opened in " + __func__ + " by open]\n" +
                             f + " - ALREADY CLOSED by again in closer2 [previous open: open in " +
                             __func__ + " - previous close: mine in closer]\n");
}

TEST_F(Dfd, NeverOpenedAndAlreadyOpened) {
    // Opened outside the table, so the table holds nothing for fd until dfd_add.
    const int fd = open("/dev/null", O_RDONLY);  // behind the table's back
    ASSERT_GE(fd, 0);
    // The highest possible number, which no test opens, serves as a descriptor never recorded; the
    // null function name is reported as UNKNOWN.
    const int high = getdtablesize() - 1;
    dfd_close("x", 1, nullptr, __FILE__, high);
    EXPECT_EQ(reports(), std::to_string(high) + " - CLOSE of NEVER OPENED by x in UNKNOWN\n");
    // A null operation is recorded as "add"; the second add of the same descriptor reports the
    // record already there.
    dfd_add(nullptr, 1, "f1", __FILE__, fd);
    dfd_add("second", 2, "f2", __FILE__, fd);
    EXPECT_NE(
        reports().find(std::to_string(fd) + " - ALREADY OPENED by second in f2 [old: add in f1]\n"),
        std::string::npos);
    // Closed through the table so its record goes too, leaving the shared table as it was.
    dfd_close(nullptr, 3, "f3", __FILE__, fd);
}

TEST_F(Dfd, Dup2RecordsOnlyTheTargetAndSameDescriptorNothing) {
    int p[2];
    ASSERT_EQ(dfd_pipe("p", 1, "f", __FILE__, p), 0);
    // A dup2 onto itself returns the descriptor; repeating it adds no report at all.
    EXPECT_EQ(dfd_dup2("d", 2, "g", __FILE__, p[0], p[0]), p[0]);
    const size_t before = reports().size();
    EXPECT_EQ(dfd_dup2("d", 2, "g", __FILE__, p[0], p[0]), p[0]);
    EXPECT_EQ(reports().size(), before);
    // Duplicating onto p[1] first reports the close of p[1]'s old record, then the new open under
    // the dup2 caller.
    EXPECT_EQ(dfd_dup2("d", 3, "g", __FILE__, p[0], p[1]), p[1]);
    const std::string r = reports().substr(before);
    const std::string w = std::to_string(p[1]);
    EXPECT_EQ(r, w + " - CLOSED by d in g [opened in f by p]\n" + w + " - OPENED by d in g\n");
    // The old descriptor is still open and closes without a report of trouble.
    dfd_close("c", 4, "h", __FILE__, p[0]);
    dfd_close("c", 4, "h", __FILE__, p[1]);
    EXPECT_EQ(reports().find("ALREADY"), std::string::npos);
}

// Mode 0 calls back once per tracked descriptor and returns their count; base is what the table
// tracks before this test.
TEST_F(Dfd, IterateAndTheOtherWrappers) {
    const int base = dfd_iterate(
        0, [](int, const dfd_record *, const dfd_record *, void *) {}, nullptr);
    int sv[2];
    ASSERT_EQ(dfd_socketpair(nullptr, 1, "f", __FILE__, AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int d = dfd_dup(nullptr, 2, "f", __FILE__, sv[0]);
    const int s = dfd_socket(nullptr, 3, "f", __FILE__, AF_UNIX, SOCK_DGRAM, 0);
    // mkstemps keeps the 4-character suffix ".txt" after the six replaced characters; the name is
    // removed at once while the descriptor stays open.
    char tmpl[] = "/tmp/dfd-XXXXXX.txt";
    const int t = dfd_mkstemps(nullptr, 4, "f", __FILE__, tmpl, 4);
    unlink(tmpl);
    std::vector<std::string> ops;
    dfd_iterate(
        0,
        [](int, const dfd_record *o, const dfd_record *, void *u) {
            static_cast<std::vector<std::string> *>(u)->push_back(o->dr_operation);
        },
        &ops);
    // socketpair records one entry per end, named socketpair_0 and socketpair_1, so five new
    // entries in all.
    EXPECT_EQ(static_cast<int>(ops.size()), base + 5);
    for (const char *op : {"socketpair_0", "socketpair_1", "dup", "socket", "mkstemps"}) {
        EXPECT_NE(std::find(ops.begin(), ops.end(), op), ops.end()) << op;
    }
    // Mode 1 calls back once for every possible descriptor, tracked or not, and returns the table
    // size.
    EXPECT_EQ(dfd_iterate(
                  1, [](int, const dfd_record *, const dfd_record *, void *) {}, nullptr),
              getdtablesize());
    for (int fd : {sv[0], sv[1], d, s, t}) dfd_close(nullptr, 5, "f", __FILE__, fd);
    // Closing all five brings the count back to base.
    EXPECT_EQ(dfd_iterate(
                  0, [](int, const dfd_record *, const dfd_record *, void *) {}, nullptr),
              base);
    // A failed call records nothing.
    const size_t before = reports().size();
    // A missing path gives -1 and no report of any kind.
    EXPECT_EQ(dfd_open(nullptr, 6, "f", __FILE__, "/nonexistent/x", O_RDONLY, 0), -1);
    EXPECT_EQ(reports().size(), before);
}

TEST(DfdDeath, BrokenPreconditionsAbort) {
    // A negative descriptor, a null path and a null callback each abort with an insist message
    // naming the condition; the first also names the module, the function and a line number.
    EXPECT_DEATH(dfd_close(nullptr, 1, "f", "x.c", -1),
                 "ui/lib/streamkit/dfd:dfd_close:[0-9]+: insist 'fd >= 0' failed");
    EXPECT_DEATH(dfd_open(nullptr, 1, "f", "x.c", nullptr, 0, 0), "insist 'path' failed");
    EXPECT_DEATH(dfd_iterate(0, nullptr, nullptr), "insist 'callback' failed");
}

// fdf_set_flags and fdf_clear_flags return the flags as they were before the call, so the second
// set already shows O_NONBLOCK. fdf_set replaces the whole status word and returns the old one, or
// -1 for an invalid descriptor.
TEST(FdFlags, ChangeOnlyWhatDiffers) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int before = fcntl(p[0], F_GETFL);
    EXPECT_EQ(fdf_set_flags(p[0], O_NONBLOCK), before);
    EXPECT_EQ(fdf_set_flags(p[0], O_NONBLOCK), before | O_NONBLOCK);  // already set
    EXPECT_EQ(fdf_clear_flags(p[0], O_NONBLOCK), before | O_NONBLOCK);
    EXPECT_EQ(fcntl(p[0], F_GETFL), before);
    EXPECT_EQ(fdf_set(p[0], before | O_NONBLOCK), before);
    EXPECT_EQ(fcntl(p[0], F_GETFL), before | O_NONBLOCK);
    EXPECT_EQ(fdf_set(-1, 0), -1);
    close(p[0]);
    close(p[1]);
}

// The child opens the file and sends it over the socket pair, exiting 0 only when both steps
// succeed. The parent closes its copy of the child's end, so once the child is gone the second
// read sees the peer closed and returns -1.
TEST(FdPass, BetweenTwoProcesses) {
    streamkit_test::TempDir dir;
    const std::string path = dir.write("shared", "passed along");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(sv[0]);
        const int fd = open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 && fdpass_send_fd(sv[1], fd) == 0 ? 0 : 1);
    }
    close(sv[1]);
    const int got = fdpass_read_fd(sv[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    ASSERT_GE(got, 0);
    // The received descriptor comes marked close-on-exec.
    EXPECT_TRUE(fcntl(got, F_GETFD) & FD_CLOEXEC);
    char buf[64] = {};
    // "passed along" is 12 bytes, read from the start of the shared file.
    EXPECT_EQ(read(got, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "passed along");
    close(got);
    EXPECT_EQ(fdpass_read_fd(sv[0]), -1);  // the peer is gone
    close(sv[0]);
}

TEST(FdPass, SeveralDescriptorsAreRefusedAndNotLeaked) {
#ifdef CORVO_CROSS_TARGET
    GTEST_SKIP() << "qemu-user cuts a control message to the receiver's buffer without MSG_CTRUNC";
#endif
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Two descriptors travel in one SCM_RIGHTS message with a single data byte; the sender's
    // copies are closed right after sending, so only copies made for the receiver remain.
    int fds[2] = {open("/dev/null", O_RDONLY), open("/dev/null", O_RDONLY)};
    char byte = 0;
    iovec iov = {&byte, 1};
    union {
        char buf[CMSG_SPACE(2 * sizeof(int))];
        cmsghdr a;
    } control{};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.buf;
    msg.msg_controllen = sizeof control.buf;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(2 * sizeof(int));
    memcpy(CMSG_DATA(c), fds, sizeof fds);
    ASSERT_EQ(sendmsg(sv[1], &msg, 0), 1);
    close(fds[0]);
    close(fds[1]);
    // The lowest free number at this point: had fdpass_read_fd kept either received descriptor
    // open, it would hold this number and the next open would get another.
    const int probe = open("/dev/null", O_RDONLY);  // the lowest free number before
    close(probe);
    EXPECT_EQ(fdpass_read_fd(sv[0]), -1);
    const int after = open("/dev/null", O_RDONLY);
    EXPECT_EQ(after, probe);  // nothing received stayed open
    close(after);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
