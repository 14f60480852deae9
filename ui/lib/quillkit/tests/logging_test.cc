// The logging front end: filtering, outputs by mode, errno, "%m", abort on LOG_EMERG.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "quillkit.h"

namespace {

// One recorded vsyslog call; g_syslog is shared by all tests and emptied in SetUp.
struct SyslogCall {
    int priority;
    std::string text;
};
std::vector<SyslogCall> g_syslog;

// Tag and text are copied, while extra and params keep the caller's pointers so that a test can
// check the very same array was passed on.
struct EventCall {
    int priority;
    std::string tag;
    const char *extra;
    const char *const *params;
    std::string text;
};
std::vector<EventCall> g_events;

// Reads ap once into a 2048-byte buffer, so longer text is cut.
std::string format(const char *fmt, va_list ap) {
    char buf[2048];
    vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

// Stands in for the event client; clobbers errno the way a real sender may.
void record_event(int priority, const char *tag, const char *extra, const char *const *params,
                  const char *fmt, va_list ap) {
    g_events.push_back({priority, tag, extra, params, format(fmt, ap)});
    errno = EPIPE;
}

}  // namespace

// The test program's vsyslog is found before the C library's, so what the front
// end sends to the system log is seen here (no syslog daemon is needed).
extern "C" __attribute__((visibility("default"))) void vsyslog(int priority, const char *fmt,
                                                               va_list ap) {
    g_syslog.push_back({priority, format(fmt, ap)});
    errno = EIO;
}

namespace {

class Logging : public ::testing::Test {
protected:
    // Level, mode and log function are process-wide settings that outlive a test, so every test
    // starts from the defaults.
    void SetUp() override {
        logging_set_level(LOG_INFO);
        logging_set_mode(LOGGING_MODE_STDERR);
        logging_register_logfunc(nullptr);
        g_syslog.clear();
        g_events.clear();
    }

    // Standard error written while fn runs.
    template <typename Fn> static std::string stderr_of(Fn fn) {
        ::testing::internal::CaptureStderr();
        fn();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Logging, DefaultsWriteErrorsAndInfoToStderrButNotDebug) {
    EXPECT_EQ(logging_get_level(), LOG_INFO);
    EXPECT_EQ(logging_get_mode(), LOGGING_MODE_STDERR);
    EXPECT_EQ(stderr_of([] { logging(LOG_ERR, "disk %s failed", "da0"); }), "disk da0 failed\n");
    EXPECT_EQ(stderr_of([] { logging(LOG_INFO, "info %d", 6); }), "info 6\n");
    EXPECT_EQ(stderr_of([] { logging(LOG_DEBUG, "debug"); }), "");
    EXPECT_TRUE(g_syslog.empty());
}

TEST_F(Logging, LevelGatesOnlyInfoAndDebug) {
    // logging_set_level returns the level it replaces.
    EXPECT_EQ(logging_set_level(LOG_DEBUG), LOG_INFO);
    EXPECT_EQ(stderr_of([] { logging(LOG_DEBUG, "debug"); }), "debug\n");
    logging_set_level(LOG_NOTICE);
    EXPECT_EQ(stderr_of([] { logging(LOG_INFO, "info"); }), "");
    // Severities 0..5 pass whatever the level; the facility bits are ignored here.
    logging_set_level(0);
    EXPECT_EQ(stderr_of([] { logging(LOG_DAEMON | LOG_NOTICE, "notice"); }), "notice\n");
    EXPECT_EQ(stderr_of([] { logging(LOG_ALERT, "alert"); }), "alert\n");
}

// The mask is (1 << (level + 1)) - 1 on the clamped level: LOG_ERR (3) gives 0x0f, -1 clamps to 0
// and gives 0x01, 40 clamps to 7 and gives 0xff; setlogmask(0) reads the mask back without
// changing it, while logging_get_level returns the unclamped value.
TEST_F(Logging, LevelSetsTheSystemLogMaskClamped) {
    const struct {
        int level;
        int mask;
    } cases[] = {{LOG_INFO, 0x7f},  {LOG_ERR, 0x0f}, {0, 0x01},
                 {LOG_DEBUG, 0xff}, {-1, 0x01},      {40, 0xff}};
    for (const auto &c : cases) {
        logging_set_level(c.level);
        EXPECT_EQ(setlogmask(0), c.mask) << "level " << c.level;
        EXPECT_EQ(logging_get_level(), c.level);
    }
}

// In system-log mode a message with a tag goes to the registered function with its whole priority,
// while plain logging has a null tag and goes to vsyslog.
TEST_F(Logging, TaggedMessagesReachTheRegisteredFunctionOthersTheSystemLog) {
    static const char *const kParams[] = {"source-filename", "destination-filename", nullptr};
    EXPECT_EQ(logging_set_mode(LOGGING_MODE_SYSLOG), LOGGING_MODE_STDERR);
    logging_register_logfunc(record_event);
    EXPECT_EQ(logging_get_registered_logfunc(), &record_event);

    std::string err = stderr_of([] {
        logging_event(LOG_DAEMON | LOG_ERR, "LIBVRX_FILE_COPY_FAILED", kParams,
                      "LIBVRX_FILE_COPY_FAILED: Failed to copy from %s to %s", "a", "b");
        logging_event_ls(LOG_WARNING, "LIBVRX_X", "extra-text", kParams, "x %d", 1);
        logging(LOG_ERR, "plain %s", "text");
    });
    EXPECT_EQ(err, "") << "mode 2 writes nothing to standard error";
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].priority, LOG_DAEMON | LOG_ERR) << "the whole priority is passed on";
    EXPECT_EQ(g_events[0].tag, "LIBVRX_FILE_COPY_FAILED");
    EXPECT_EQ(g_events[0].extra, nullptr);
    EXPECT_EQ(g_events[0].params, kParams);
    EXPECT_EQ(g_events[0].text, "LIBVRX_FILE_COPY_FAILED: Failed to copy from a to b");
    EXPECT_STREQ(g_events[1].extra, "extra-text");
    ASSERT_EQ(g_syslog.size(), 1u);
    EXPECT_EQ(g_syslog[0].priority, LOG_ERR);
    EXPECT_EQ(g_syslog[0].text, "plain text");

    // Without a registered function, tagged messages go to the system log too.
    logging_register_logfunc(nullptr);
    logging_event(LOG_ERR, "LIBVRX_Y", kParams, "y");
    ASSERT_EQ(g_syslog.size(), 2u);
    EXPECT_EQ(g_syslog[1].text, "y");
}

// Both outputs are on, so each message is formatted twice; seven arguments make it plain if the
// second output read a va_list the first one had already consumed.
TEST_F(Logging, EveryOutputFormatsItsOwnCopyOfTheArguments) {
    logging_set_mode(LOGGING_MODE_STDERR | LOGGING_MODE_SYSLOG);
    logging_register_logfunc(record_event);
    std::string err = stderr_of([] {
        logging_event(LOG_ERR, "T", nullptr, "%s %d %s %d %s %d %s", "a", 1, "b", 2, "c", 3, "d");
        logging(LOG_ERR, "%s %d %s %d %s %d %s", "e", 4, "f", 5, "g", 6, "h");
    });
    EXPECT_EQ(err, "a 1 b 2 c 3 d\ne 4 f 5 g 6 h\n");
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].text, "a 1 b 2 c 3 d");
    ASSERT_EQ(g_syslog.size(), 1u);
    EXPECT_EQ(g_syslog[0].text, "e 4 f 5 g 6 h");
}

// record_event sets errno to EPIPE and vsyslog sets it to EIO, yet the standard error line still
// shows ENOENT's text, and the caller sees ENOENT afterwards, even for a filtered message.
TEST_F(Logging, ErrnoIsUnchangedAndSeenByEveryOutput) {
    logging_set_mode(LOGGING_MODE_STDERR | LOGGING_MODE_SYSLOG);
    logging_register_logfunc(record_event);  // sets errno to EPIPE
    std::string err = stderr_of([] {
        errno = ENOENT;
        logging_event(LOG_ERR, "T", nullptr, "open: %m");
        EXPECT_EQ(errno, ENOENT);
        logging(LOG_ERR, "again: %m");  // vsyslog sets errno to EIO
        EXPECT_EQ(errno, ENOENT);
        logging(LOG_DEBUG, "filtered");
        EXPECT_EQ(errno, ENOENT);
    });
    EXPECT_EQ(err, "open: No such file or directory\nagain: No such file or directory\n");
}

// "%%m" stays a literal "%m", "%%%m" gives a percent sign and then the text, and 98765 has no
// text, so EINVAL's text is used.
TEST_F(Logging, PercentMExpansionOnStderr) {
    const struct {
        const char *fmt;
        int err;
        const char *line;
    } cases[] = {
        {"open: %m", ENOENT, "open: No such file or directory\n"},
        {"%m%m", EACCES, "Permission deniedPermission denied\n"},
        {"100%% %m", EPERM, "100% Operation not permitted\n"},
        {"literal %%m stays", EPERM, "literal %m stays\n"},
        {"%%%m", EPERM, "%Operation not permitted\n"},
        {"unknown: %m", 98765, "unknown: Invalid argument\n"},
    };
    for (const auto &c : cases) {
        std::string err = stderr_of([&] {
            errno = c.err;
            logging(LOG_ERR, c.fmt);
        });
        EXPECT_EQ(err, c.line) << c.fmt;
    }
}

// Traced: 16 text characters plus 1006 'a' make 1022, then the '%' of "%d" fills the 1023rd place;
// with nothing after it, that '%' is dropped, and the unused 7 is never printed.
TEST_F(Logging, ExpandedFormatIsCutAt1023CharactersNeverInsideAConversion) {
    const std::string text = "Invalid argument";  // EINVAL, 16 characters
    // The cut lands after the '%' of "%d": the lone '%' is dropped with the rest.
    std::string fmt = "%m" + std::string(1022 - text.size(), 'a') + "%d tail";
    std::string err = stderr_of([&] {
        errno = EINVAL;
        logging(LOG_ERR, fmt.c_str(), 7);
    });
    EXPECT_EQ(err, text + std::string(1022 - text.size(), 'a') + "\n");

    // A "%%" pair that would be split is dropped whole.
    fmt = "%m" + std::string(1022 - text.size(), 'b') + "%%";
    err = stderr_of([&] {
        errno = EINVAL;
        logging(LOG_ERR, fmt.c_str());
    });
    EXPECT_EQ(err, text + std::string(1022 - text.size(), 'b') + "\n");

    // A format that needs no cut keeps all 1023 characters.
    fmt = "%m" + std::string(1023 - text.size(), 'c');
    err = stderr_of([&] {
        errno = EINVAL;
        logging(LOG_ERR, fmt.c_str());
    });
    EXPECT_EQ(err.size(), 1024u);
}

// 5000 characters are more than the 1024-byte stack line, so the text is formatted again into a
// heap buffer and still gets exactly one newline.
TEST_F(Logging, LongLinesAreWrittenWholeWithOneNewline) {
    const std::string big(5000, 'x');
    EXPECT_EQ(stderr_of([&] { logging(LOG_ERR, "%s", big.c_str()); }), big + "\n");
}

using LoggingDeathTest = Logging;

// Each EXPECT_DEATH runs in a child process, so setting the level to -5 there does not change it
// for the rest of the tests; severity 0 is never filtered and aborts after it is written.
TEST_F(LoggingDeathTest, EmergencyIsDeliveredThenAborts) {
    EXPECT_DEATH(logging(LOG_EMERG, "fatal %d", 42), "fatal 42\n");
    EXPECT_DEATH(logging(LOG_DAEMON | LOG_EMERG, "with facility"), "with facility");
    // The level never holds back an emergency.
    EXPECT_DEATH(
        {
            logging_set_level(-5);
            logging(LOG_EMERG, "still delivered");
        },
        "still delivered");
}

}  // namespace
