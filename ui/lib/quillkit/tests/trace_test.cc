// Trace files: line format, flags, filtering, rotation by size, the lock bracket,
// write retry, in-memory copies, lines marked for logging, secure lines, layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "quillkit.h"
#include "test_files.h"

namespace {

// Each call of the secure hook appends "marker|key|line|path"; the test that reads it clears it
// first.
std::vector<std::string> g_secure;

}  // namespace

// A strong definition in the program replaces the library's empty weak hook.
extern "C" __attribute__((visibility("default"))) void
write_trace_via_ssl(char *marker, uintptr_t key, const char *line, const char *path) noexcept {
    g_secure.push_back(std::string(marker) + "|" + std::to_string(key) + "|" + line + "|" + path);
}

namespace {

using test_files::exists;
using test_files::read_file;
using test_files::TempDir;

// The line the handle would write for one message.
std::string format(trace_file *h, const char *fmt, ...) {
    char buf[65536];
    uint32_t len = 0;
    va_list ap;
    va_start(ap, fmt);
    char *line = trace_format_msg_r(h, buf, &len, fmt, ap);
    va_end(ap);
    // len counts the terminating NUL: the line "x\n" gives 3, and no line gives 0.
    EXPECT_EQ(len, line != nullptr ? std::strlen(line) + 1 : 0);
    return line != nullptr ? line : "";
}

class Trace : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("trace.log");
    trace_file *h = nullptr;

    void SetUp() override {
        // Timestamps are formatted in UTC; tzset is needed for the new TZ to take effect.
        setenv("TZ", "UTC", 1);
        tzset();
        trace_buf_resize(512);
        // The live file may reach 1 MiB and there are 3 files in all.
        h = trace_file_open(nullptr, path.c_str(), 1 << 20, 3);
        ASSERT_NE(h, nullptr);
        // Flag values carry a bit index in their second byte: 0x0300 selects TRACE_FLAG(3), so the
        // tests' 0x0300 lines are written and 0x0400 lines (bit 4) are not.
        trace_flag_set(&h->trace_flags, TRACE_FLAG(3));
    }
    void TearDown() override { trace_file_close(h); }
};

TEST_F(Trace, LineFormatFollowsTheAuxiliaryFlags) {
    struct Case {
        uint32_t aux;
        const char *pattern;
    } cases[] = {
        {0, R"(^[A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d hello 7\n$)"},
        {TRACE_AUX_USEC, R"(^[A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d\.\d{6} hello 7\n$)"},
        {TRACE_AUX_MSEC, R"(^[A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d\.\d{3} hello 7\n$)"},
        {TRACE_AUX_USEC | TRACE_AUX_MSEC, R"(^.{15}\.\d{6} hello 7\n$)"},
        {TRACE_AUX_NOTIME, R"(^hello 7\n$)"},
    };
    // The time prefix is "Mmm dd hh:mm:ss", 15 characters; with both USEC and MSEC set, the
    // six-digit fraction wins.
    for (const Case &c : cases) {
        trace_aux_flags_set(h, c.aux);
        EXPECT_TRUE(std::regex_match(format(h, "hello %d", 7), std::regex(c.pattern)))
            << c.aux << ": " << format(h, "hello %d", 7);
    }
    // A null handle still yields a line, with the plain time prefix.
    EXPECT_TRUE(std::regex_match(format(nullptr, "x"), std::regex(R"(^.{15} x\n$)")));
}

TEST_F(Trace, LongMessageIsCutToTheLineSizeAndSizesOutsideTheRangeAreRefused) {
    EXPECT_EQ(trace_buf_resize(64), 512);
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    std::string line = format(h, "%s", std::string(200, 'z').c_str());
    // With a 64-byte line, 62 characters, the newline and the NUL fill it, so 200 'z' become 62.
    EXPECT_EQ(line, std::string(62, 'z') + "\n");
    // Sizes below 64 or above 65536 are refused, leave the size as it was and return it.
    for (int bad : {0, -5, 63, 65537}) EXPECT_EQ(trace_buf_resize(bad), 64) << bad;
    EXPECT_EQ(trace_buf_resize(512), 64);
}

TEST_F(Trace, ErrnoTextAndErrnoKept) {
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    errno = ENOENT;
    // %m takes the text of the errno in force at the call, %% stays a literal percent, and errno
    // is left as trace found it.
    trace(h, TRACE_FLAG(3), "open: %m (%d%%)", 5);
    EXPECT_EQ(errno, ENOENT);
    trace_file_flush(h);
    EXPECT_EQ(read_file(path), "open: No such file or directory (5%)\n");
}

TEST_F(Trace, FlagsSelectWhatIsWritten) {
    uint32_t word = 0;
    // trace_flag_set and trace_flag_clear return the new word; TRACE_ALL_FLAGS sets or clears all
    // 32 bits.
    EXPECT_EQ(trace_flag_set(&word, 0x0300), 1u << 3);
    EXPECT_EQ(trace_flags_are_set(&word), 1);
    EXPECT_EQ(trace_flag_set(&word, TRACE_ALL_FLAGS), ~0u);
    EXPECT_EQ(trace_flag_clear(&word, 0x0300), ~0u & ~(1u << 3));
    EXPECT_EQ(trace_flag_clear(&word, TRACE_ALL_FLAGS), 0u);
    EXPECT_EQ(trace_flags_are_set(&word), 0);
    EXPECT_EQ(trace_flag_is_set(nullptr, TRACE_ALL_FLAGS), 1);
    EXPECT_EQ(trace_flag_is_set(h, 0x0300), 1);
    EXPECT_EQ(trace_flag_is_set(h, 0x0400), 0);

    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    trace(h, 0x0300, "on");
    trace(h, 0x0400, "off");
    TRACE(h, 0x0400, "off %d", 1);
    TRACE(h, 0x0300, "macro %d", 2);
    trace(h, TRACE_ALL_FLAGS, "all");
    trace(nullptr, 0x0300, "no handle");
    trace_file_flush(h);
    EXPECT_EQ(read_file(path), "on\nmacro 2\nall\n");
}

// Matching ignores case, a leading "!" drops matching lines instead of keeping them, and a pattern
// that does not compile is still accepted with 0, and then every line is kept.
TEST_F(Trace, PatternDropsOrKeepsMatchingLinesInAnyCase) {
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    struct Case {
        const char *pattern;
        const char *kept;
    } cases[] = {
        {"!keepalive", "update sent\n"},
        {"keepalive", "KeepAlive sent\n"},
        {"(", "KeepAlive sent\nupdate sent\n"},  // invalid: filtering off
    };
    for (const Case &c : cases) {
        std::remove(path.c_str());
        // Opening over an existing handle reuses it for the freshly removed path, so each case
        // starts from an empty file.
        h = trace_file_open(h, path.c_str(), 1 << 20, 3);
        EXPECT_EQ(trace_set_file_match(h, c.pattern), 0);
        trace(h, 0x0300, "KeepAlive sent");
        trace(h, 0x0300, "update sent");
        trace_file_flush(h);
        EXPECT_EQ(read_file(path), c.kept) << c.pattern;
    }
}

TEST_F(Trace, MaximumSizeZeroRotatesBeforeEveryLine) {
    // With a limit of 0, every line after the first rotates first. "two" rotates "one" to .0 with
    // a note; "three" moves that to .1 and "two" to .0. With 3 files nothing reaches .2.
    h = trace_file_open(h, path.c_str(), 0, 3);
    // NOCOMPRESS keeps the generations as plain files that read_file can check.
    trace_aux_flags_set(h, TRACE_AUX_NOTIME | TRACE_AUX_NOCOMPRESS);
    trace(h, 0x0300, "one");
    trace(h, 0x0300, "two");
    trace(h, 0x0300, "three");
    trace_file_flush(h);
    EXPECT_EQ(read_file(path), "three\n");
    EXPECT_EQ(read_file(path + ".0"), "two\nRotating trace files\n");
    EXPECT_EQ(read_file(path + ".1"), "one\nRotating trace files\n");
    EXPECT_FALSE(exists(path + ".2"));
}

TEST_F(Trace, RotationBySizeCompressesGenerations) {
    // Each timestamped line is about 65 bytes, so a 200-byte limit rotates every few lines;
    // compression runs detached, hence the wait.
    h = trace_file_open(h, path.c_str(), 200, 3);
    for (int i = 0; i < 12; ++i) trace(h, 0x0300, "line %02d %s", i, std::string(40, 'x').c_str());
    ASSERT_TRUE(
        test_files::wait_until([&] { return exists(path + ".0.gz") && exists(path + ".1.gz"); }));
    EXPECT_TRUE(test_files::gzip_ok(path + ".0.gz"));
    const std::string gen0 = test_files::zcat(path + ".0.gz");
    EXPECT_NE(gen0.find("Rotating trace files\n"), std::string::npos);
    // After each rotation the live file restarts, so its size never passes the limit.
    EXPECT_LE(h->cur_size, 200u);
}

TEST_F(Trace, SingleFileHandleStartsItsFileAgainOnRotation) {
    // With one file there are no generations: rotation starts the same file again.
    h = trace_file_open(h, path.c_str(), 100, 1);
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    for (int i = 0; i < 10; ++i) trace(h, 0x0300, "%s %d", std::string(30, 'y').c_str(), i);
    trace_file_flush(h);
    EXPECT_LE(read_file(path).size(), 100u);
    EXPECT_FALSE(exists(path + ".0"));
}

struct LockLog {
    int locks = 0, unlocks = 0, releases = 0;
    std::mutex mu;
};

TEST_F(Trace, LockBracketsEachWriteAndReleaseRunsAtClose) {
    LockLog log;
    trace_ctx ctx{};
    ctx.user = &log;
    // The count is changed only while the mutex is held: after locking and before unlocking.
    ctx.lock = [](void *u) {
        static_cast<LockLog *>(u)->mu.lock();
        ++static_cast<LockLog *>(u)->locks;
    };
    ctx.unlock = [](void *u) {
        ++static_cast<LockLog *>(u)->unlocks;
        static_cast<LockLog *>(u)->mu.unlock();
    };
    ctx.release = [](void *u) { ++static_cast<LockLog *>(u)->releases; };
    set_trace_ctx(h, &ctx);
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 250; ++i) trace(h, 0x0300, "thread line %d", i);
        });
    }
    for (auto &t : threads) t.join();
    // 4 threads × 250 lines: one lock and one unlock per write.
    EXPECT_EQ(log.locks, 1000);
    EXPECT_EQ(log.unlocks, 1000);
    // The handle's own lock mark is cleared after every write.
    EXPECT_EQ(h->is_locked, 0);
    trace_file_flush(h);
    const std::string text = read_file(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
    // Closed here so the release count can be checked; h is nulled so TearDown does not close it a
    // second time.
    trace_file_close(h);
    h = nullptr;
    EXPECT_EQ(log.releases, 1);
}

TEST_F(Trace, FailedWriteReopensTheFileAndWritesOnceMore) {
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    trace(h, 0x0300, "before");
    // The stream is closed and the file removed: the next write fails, the handle reopens the path
    // and writes once more, so only "after" is there.
    fclose(h->fp);  // the stream is gone under the handle
    h->fp = nullptr;
    std::remove(path.c_str());
    trace(h, 0x0300, "after");
    trace_file_flush(h);
    EXPECT_EQ(read_file(path), "after\n");
    EXPECT_NE(h->fp, nullptr);
}

TEST_F(Trace, OpenRefusesWhatIsNotARegularFileAndFreesTheHandle) {
    // Memory trace and pattern are set so that the refused open of a directory has them to free
    // along with the handle.
    h->memtrace = set_mem_trace(nullptr, 1);  // must not leak
    trace_set_file_match(h, "x");
    EXPECT_EQ(trace_file_open(h, dir.path().c_str(), 100, 2), nullptr);
    h = nullptr;
    EXPECT_EQ(trace_file_open(nullptr, nullptr, 100, 2), nullptr);
    // A path that cannot be opened still yields a handle without a stream, and tracing to it does
    // not fail.
    trace_file *unopenable = trace_file_open(nullptr, dir.file("no/such/dir").c_str(), 100, 2);
    ASSERT_NE(unopenable, nullptr) << "a file that cannot be opened keeps a handle";
    EXPECT_EQ(trace_fileptr(unopenable), nullptr);
    EXPECT_EQ(trace_fileno(unopenable), -1);
    trace(unopenable, TRACE_ALL_FLAGS, "retried, still nowhere");
    trace_file_close(unopenable);
}

TEST_F(Trace, PermissionsAreChangedAndRemembered) {
    // The new mode is applied to the file and kept in h->mode; when the file is gone the call
    // returns -1 and the old mode stays.
    EXPECT_EQ(trace_set_file_perms(h, 0640), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(h->mode, 0640);
    std::remove(path.c_str());
    EXPECT_EQ(trace_set_file_perms(h, 0600), -1);
    EXPECT_EQ(h->mode, 0640);
}

TEST_F(Trace, MemoryHandleRecordsLinesWithTheTimeValueAndWritesNoFile) {
    trace_file *mem = trace_memory_open(nullptr);
    // Opening over an existing memory handle returns that same handle.
    EXPECT_EQ(trace_memory_open(mem), mem);
    mem->memtrace = set_mem_trace(nullptr, 1);
    set_memtrace_time(42, mem->memtrace);
    trace_flag_set(&mem->trace_flags, TRACE_ALL_FLAGS);
    // MEMTIME puts the value set by set_memtrace_time (42) before each line kept in memory.
    trace_aux_flags_set(mem, TRACE_AUX_NOTIME | TRACE_AUX_MEMTIME);
    trace(mem, 0x0500, "in memory %d", 1);
    EXPECT_STREQ(mem->memtrace->start, "42 in memory 1\n");
    EXPECT_EQ(trace_fileptr(mem), nullptr);
    trace_file_close(mem);
}

TEST_F(Trace, MarkedLineWithItsFlagOffIsLoggedAndKeptInMemoryButNotWritten) {
    h->memtrace = set_mem_trace(nullptr, 1);
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    ::testing::internal::CaptureStderr();
    // TRACE_LOG_FLAG with a level logs the line and keeps it in memory even though flag 4 is off,
    // but the file gets nothing.
    trace(h, 0x0400 | TRACE_LOG_FLAG | LOG_ERR, "peer %s down", "re1");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "peer re1 down\n");
    EXPECT_STREQ(h->memtrace->start, "peer re1 down\n");
    trace_file_flush(h);
    EXPECT_EQ(read_file(path), "");

    ::testing::internal::CaptureStderr();
    // With flag 3 on, the marked line is also written to the file.
    trace(h, 0x0300 | TRACE_LOG_FLAG | LOG_WARNING, "both");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "both\n");
    trace_file_flush(h);
    EXPECT_EQ(read_file(path), "both\n");
}

TEST_F(Trace, SecureLineStartsAFreshFileOnceAndGoesToTheHook) {
    trace_aux_flags_set(h, TRACE_AUX_NOTIME | TRACE_AUX_NOCOMPRESS);
    trace(h, 0x0300, "plain");
    char marker[] = "0";
    g_secure.clear();
    // tracev_secure needs a va_list, hence the variadic lambda.
    auto secure = [&](const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        tracev_secure(h, 0x0300, fmt, ap, marker, 99);
        va_end(ap);
    };
    secure("secret %d", 1);
    secure("secret %d", 2);
    // The first secure line rotates once and sets the marker to "1", so the second one finds it
    // set and does not rotate again.
    EXPECT_STREQ(marker, "1");
    ASSERT_EQ(g_secure.size(), 2u);
    // The hook gets the updated marker, the key 99, the formatted line with its newline, and the
    // file path.
    EXPECT_EQ(g_secure[0], "1|99|secret 1\n|" + path);
    EXPECT_EQ(read_file(path + ".0"), "plain\nRotating trace files\n");
}

TEST(TraceDeathTest, LockingALockedHandleAborts) {
    trace_file *mem = trace_memory_open(nullptr);
    test_files::TempDir dir;
    mem = trace_file_open(mem, dir.file("t").c_str(), 1000, 2);
    // trace checks that the handle is not already locked before locking it; the death message is
    // that assertion's text.
    mem->is_locked = 1;
    EXPECT_DEATH(trace(mem, TRACE_ALL_FLAGS, "x"), "!traceptr->is_locked");
    mem->is_locked = 0;
    trace_file_close(mem);
}

// The disk fills up: no crash, lines are dropped while there is no room, and
// writing resumes silently once statfs shows room again.
TEST(TraceDiskFull, DropsLinesUntilThereIsRoomAgain) {
    const std::string why = test_files::namespace_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string mnt = dir.path();
    // A 64 KiB tmpfs with 40000 bytes of filler leaves about 24 KiB for the trace file.
    int rc = test_files::in_private_namespace(mnt, 64, [&] {
        const std::string filler = mnt + "/filler";
        test_files::run("head -c 40000 /dev/zero > '" + filler + "' 2>/dev/null");
        trace_file *t = trace_file_open(nullptr, (mnt + "/trace").c_str(), 1 << 30, 2);
        CHILD_CHECK(t != nullptr);
        trace_flag_set(&t->trace_flags, TRACE_ALL_FLAGS);
        trace_aux_flags_set(t, TRACE_AUX_NOTIME);
        const std::string payload(500, 'p');
        // 200 lines of 500 bytes exceed the free space, so the loop must stop on disk_full.
        for (int i = 0; i < 200 && !t->disk_full; ++i) trace(t, 0x0100, "%s", payload.c_str());
        CHILD_CHECK(t->disk_full == 1);
        const uint32_t size = t->cur_size;
        trace(t, 0x0100, "%s", payload.c_str());
        // While the disk is full a line is dropped before anything is written, so the size does
        // not move.
        CHILD_CHECK(t->cur_size == size);  // dropped before the write
        CHILD_CHECK(unlink(filler.c_str()) == 0);
        // With the filler gone, the next line sees room again and clears disk_full.
        trace(t, 0x0100, "after");
        CHILD_CHECK(t->disk_full == 0);
        trace_file_flush(t);
        const std::string text = test_files::read_file(mnt + "/trace");
        // Only the end is checked, since what came before depends on where the disk filled.
        CHILD_CHECK(text.size() >= 6 && text.substr(text.size() - 6) == "after\n");
        trace_file_close(t);
    });
    EXPECT_EQ(rc, 0);
}

TEST(TraceLayout, FieldOrderOfTheHandle) {
    // Field offsets are pinned so that code relying on this layout notices any reordering.
    EXPECT_EQ(offsetof(trace_file, aux_flags), 4u);
    EXPECT_EQ(offsetof(trace_file, fp), 8u);
    EXPECT_LT(offsetof(trace_file, match_re), offsetof(trace_file, buf));
    EXPECT_LT(offsetof(trace_file, memtrace), offsetof(trace_file, ctx));
    // is_locked follows ctx directly, and ctx is five pointers wide.
    EXPECT_EQ(offsetof(trace_file, is_locked), offsetof(trace_file, ctx) + sizeof(trace_ctx));
    EXPECT_EQ(sizeof(trace_ctx), 5 * sizeof(void *));
#if UINTPTR_MAX == 0xFFFFFFFF
    // On 32-bit targets the size is checked at compile time, on 64-bit ones (below) at run time.
    static_assert(sizeof(trace_file) == 112, "trace_file is 112 bytes on the target");
    static_assert(offsetof(trace_file, ctx) == 88, "context at 88 on the target");
#else
    EXPECT_EQ(sizeof(trace_file), 184u);
    EXPECT_EQ(offsetof(trace_file, match_re), 48u);
    EXPECT_EQ(offsetof(trace_file, ctx), 136u);
#endif
}

}  // namespace
