// Events delivered to the event daemon sink: from the logging front end, with
// "%m", without any daemon, with the standard descriptors closed, and the copies
// for standard error and the console.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "herald_fixture.h"

namespace herald_test {
namespace {

using Sink = tool_support::ChildServer;

// Facility 0 in event_open leaves the default, so the expected pri=11 is LOG_USER (8) plus LOG_ERR
// (3); flags=1 is the LOG_PID option bit as given to event_open. Registering event_send_vsyslog
// and choosing syslog mode makes logging_event hand its event to the client.
void road_from_the_logging_front_end() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    event_open("streamkit-demo", LOG_PID, 0);
    logging_register_logfunc(event_send_vsyslog);
    logging_set_mode(LOGGING_MODE_SYSLOG);
    // The null-terminated names pair up with the format's arguments in order; each pair shows up
    // in the sink's data={...}, and a value holding a blank stays whole.
    static const char *const names[] = {"source-filename", "destination-filename", nullptr};
    logging_event(LOG_ERR, "LIBVRX_FILE_COPY_FAILED", names,
                  "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", "/var/tmp/a b.conf",
                  "/config/ostrand.conf");
    ASSERT_TRUE(sink.wait_for("event 1:")) << sink.output();
    EXPECT_EQ(
        sink.count("event 1: pri=11 flags=1 tag=LIBVRX_FILE_COPY_FAILED sender=streamkit-demo "
                   "text=\"LIBVRX_FILE_COPY_FAILED: Failed to copy from /var/tmp/a b.conf to "
                   "/config/ostrand.conf\" data={source-filename=\"/var/tmp/a b.conf\" "
                   "destination-filename=\"/config/ostrand.conf\"}"),
        1)
        << sink.output();
    // Delivery succeeded, so nothing fell back to the test's system logger.
    EXPECT_TRUE(syslog_lines().empty());
}

TEST_F(Herald, EventFromTheLoggingFrontEndReachesTheDaemon) {
    RUN_IN_CHILD(road_from_the_logging_front_end());
}

// Both events share one names list. In the first, %s fills path and %m fills error-message, so %m
// counts as an argument when pairing. In the second, "%%m" takes no argument, so path gets the
// error text and error-message has no value and is left out.
void percent_m_and_percent_pairs() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    static const char *const names[] = {"path", "error-message", nullptr};
    // errno is set just before each send because %m reads the error text at send time.
    errno = ENOENT;
    event_send_syslog(LOG_ERR, "T", names, "open %s: %m (100%%)", "/x");
    // "%%m" is a percent sign and an m, never the error text; an error text that
    // begins with S would otherwise make "%S" read a bogus argument.
    errno = ECONNABORTED;
    event_send_syslog(LOG_ERR, "T", names, "literal %%m, real %m");
    // Checked before waiting on the sink so that nothing else can have changed errno in between.
    EXPECT_EQ(errno, ECONNABORTED) << "sending an event keeps errno";
    ASSERT_TRUE(sink.wait_for("event 2:"));
    EXPECT_EQ(sink.count("text=\"open /x: No such file or directory (100%)\" "
                         "data={path=\"/x\" error-message=\"No such file or directory\"}"),
              1)
        << sink.output();
    EXPECT_EQ(sink.count("text=\"literal %m, real Software caused connection abort\" "
                         "data={path=\"Software caused connection abort\"}"),
              1)
        << sink.output();
}

TEST_F(Herald, PercentMIsTheErrorTextAndPercentPairsStay) {
    RUN_IN_CHILD(percent_m_and_percent_pairs());
}

// Removing the socket path leaves no daemon. The client then writes a LOG_DEBUG note and the
// formatted text, with its facility and severity unchanged, to the system logger. No event_open
// comes first, so the client opens on its own.
void no_daemon_falls_back_to_the_system_logger() {
    unlink("/var/run/eventd_events");
    event_send_syslog(LOG_LOCAL3 | LOG_NOTICE, "T", nullptr, "nobody %s", "listens");
    ASSERT_EQ(syslog_lines().size(), 2u);
    EXPECT_EQ(syslog_lines()[0].priority, LOG_DEBUG);
    EXPECT_EQ(syslog_lines()[0].text, "Could not send message to eventd");
    EXPECT_EQ(syslog_lines()[1].priority, LOG_LOCAL3 | LOG_NOTICE);
    EXPECT_EQ(syslog_lines()[1].text, "nobody listens");
    // The implicit open gave the system logger the process name.
    EXPECT_EQ(syslog_state().ident, program_invocation_short_name);
    EXPECT_EQ(syslog_state().options, LOG_NDELAY);
}

TEST_F(Herald, WithoutADaemonTheTextGoesToTheSystemLogger) {
    RUN_IN_CHILD(no_daemon_falls_back_to_the_system_logger());
}

void socket_avoids_standard_descriptors() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    // Standard error is saved on a descriptor of 10 or above before 0, 1 and 2 are closed, which
    // makes them the lowest free numbers a new socket would get.
    const int saved = fcntl(2, F_DUPFD_CLOEXEC, 10);
    close(0);
    close(1);
    close(2);
    // LOG_NDELAY connects right away, so any socket already exists when the descriptors are
    // checked; F_GETFD fails with -1 on a descriptor that is not open.
    event_open("lowfd", LOG_NDELAY, 0);
    bool low_free = true;
    for (int fd = 0; fd <= 2; ++fd) low_free = low_free && fcntl(fd, F_GETFD) == -1;
    event_send_syslog(LOG_ERR, "T", nullptr, "fd test");
    // Restored before the expectations so that failure text reaches the real standard error;
    // low_free was read first because dup2 takes descriptor 2 again.
    dup2(saved, 2);
    EXPECT_TRUE(low_free) << "descriptors 0, 1 and 2 stay free";
    ASSERT_TRUE(sink.wait_for("sender=lowfd text=\"fd test\""));
}

TEST_F(Herald, SocketNeverTakesAStandardDescriptor) {
    RUN_IN_CHILD(socket_avoids_standard_descriptors());
}

// Standard error (descriptor 2) while fn runs, read back from a file.
template <typename Fn> std::string fd2_of(Fn fn) {
    char path[] = "/tmp/herald-stderr-XXXXXX";
    const int fd = mkstemp(path);
    // The original descriptor 2 is kept and put back afterwards, so later output goes to the real
    // standard error; the file is removed once read.
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    unlink(path);
    return s.str();
}

void perror_copy() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    // With LOG_PERROR the visible line "ident[pid]: text" and a newline also go to standard error,
    // besides the event to the daemon.
    event_open("copier", LOG_PERROR | LOG_PID, 0);
    const std::string err =
        fd2_of([] { event_send_syslog(LOG_ERR, "T", nullptr, "to %s", "stderr"); });
    EXPECT_EQ(err, "copier[" + std::to_string(getpid()) + "]: to stderr\n");
    ASSERT_TRUE(sink.wait_for("text=\"to stderr\""));
}

TEST_F(Herald, PerrorCopyIsTheVisibleLine) { RUN_IN_CHILD(perror_copy()); }

void console_copy() {
    if (access("/dev/console", F_OK) != 0) GTEST_SKIP() << "no /dev/console to stand in for";
    std::ofstream("/tmp/herald-console") << "";
    // The test's own file over the console, in this private mount namespace only.
    ASSERT_EQ(mount("/tmp/herald-console", "/dev/console", nullptr, MS_BIND, nullptr), 0);
    // With the socket removed, delivery fails, and LOG_CONS still writes the line to the console
    // file.
    unlink("/var/run/eventd_events");
    event_open("cons", LOG_CONS, 0);
    event_send_syslog(LOG_CRIT, "T", nullptr, "console %d", 1);
    // Unmounted before reading so that the path no longer refers to the bound file; the file is
    // read through its own path.
    umount("/dev/console");
    std::ifstream in("/tmp/herald-console");
    std::string line;
    std::getline(in, line);
    unlink("/tmp/herald-console");
    // "Mmm dd hh:mm:ss " then the visible line; written even though delivery failed.
    ASSERT_GE(line.size(), 16u);
    // getline drops the newline, leaving the carriage return the console copy ends with.
    EXPECT_EQ(line.substr(16), "cons: console 1\r");
    EXPECT_EQ(syslog_count("console 1"), 1);
}

TEST_F(Herald, ConsoleCopyEvenWhenDeliveryFailed) { RUN_IN_CHILD(console_copy()); }

void priority_and_mask() {
    Sink sink;
    ASSERT_TRUE(start_eventd(sink));
    // The client starts with 0xff as its own mask; 0 changes nothing and only returns it, so the
    // next call still sees 0xff.
    EXPECT_EQ(event_setmask(0), 0xff) << "0 only asks";
    EXPECT_EQ(event_setmask(LOG_UPTO(LOG_WARNING)), 0xff);
    EXPECT_EQ(syslog_state().mask, LOG_UPTO(LOG_WARNING));
    // LOG_INFO (6) is above LOG_WARNING (4), so it is dropped before sending and the sink sees
    // only two events.
    event_send_syslog(LOG_INFO, "T", nullptr, "masked");
    event_send_syslog(0x1234, "T", nullptr, "reduced");  // 0x234: severity 4 passes
    event_send_syslog(LOG_ERR, "T", nullptr, "plain");
    ASSERT_TRUE(sink.wait_for("event 2:"));
    EXPECT_EQ(sink.count("masked"), 0);
    // 564 is 0x234: facility bits 0x230 plus severity 4.
    EXPECT_EQ(sink.count("pri=564 "), 1) << sink.output();
    EXPECT_EQ(sink.count("pri=11 "), 1) << "LOG_USER added to a priority without facility";
}

TEST_F(Herald, PriorityIsReducedMaskedAndGivenAFacility) { RUN_IN_CHILD(priority_and_mask()); }

void reconnects_after_restart() {
    {
        // The first sink lives only in this block; leaving it stops that daemon while the client
        // stays open.
        Sink first;
        ASSERT_TRUE(start_eventd(first));
        event_open("again", LOG_NDELAY, 0);
        event_send_syslog(LOG_ERR, "T", nullptr, "one");
        ASSERT_TRUE(first.wait_for("text=\"one\""));
    }
    Sink second;
    ASSERT_TRUE(start_eventd(second));
    event_send_syslog(LOG_ERR, "T", nullptr, "two");
    ASSERT_TRUE(second.wait_for("text=\"two\"")) << second.output();
    // Empty because "two" reached the second daemon through a new connection and nothing fell back
    // to the system logger.
    EXPECT_TRUE(syslog_lines().empty());
}

TEST_F(Herald, ReconnectsToARestartedDaemon) { RUN_IN_CHILD(reconnects_after_restart()); }

}  // namespace
}  // namespace herald_test
