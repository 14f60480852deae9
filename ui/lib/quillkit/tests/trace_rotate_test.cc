// Rotation: generation moves, detached gzip, the daemon's compress function,
// removal, refusal of names that do not fit, and compressions still in flight.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "progpath.h"
#include "quillkit.h"
#include "test_files.h"

namespace {

using test_files::exists;
using test_files::read_file;
using test_files::TempDir;
using test_files::wait_until;
using test_files::write_file;

class Rotate : public ::testing::Test {
protected:
    TempDir dir;
    std::string a = dir.file("a");

    int rotate(int n, int flags) { return rotate_log(const_cast<char *>(a.c_str()), n, flags); }
    // True once no detached compressor has output pending in the folder.
    bool compressors_done() {
        return test_files::run("ls '" + dir.path() + "' | grep -c '\\.tmp$'") == "0\n";
    }
};

TEST_F(Rotate, ShiftsDropsTheOldestAndCompressesGenerationZero) {
    write_file(a, "live\n");
    write_file(a + ".0", "zero\n");
    write_file(a + ".1.gz", "stale");
    write_file(a + ".1", "one\n");
    ASSERT_EQ(rotate(3, ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS), 0);
    EXPECT_FALSE(exists(a));
    EXPECT_FALSE(exists(a + ".1.gz"));
    EXPECT_EQ(read_file(a + ".1"), "zero\n");
    ASSERT_TRUE(wait_until([&] { return exists(a + ".0.gz") && compressors_done(); }));
    EXPECT_FALSE(exists(a + ".0"));
    EXPECT_TRUE(test_files::gzip_ok(a + ".0.gz"));
    EXPECT_EQ(test_files::zcat(a + ".0.gz"), "live\n");
}

TEST_F(Rotate, CompressedGenerationsKeepTheirSuffixAsTheyMoveUp) {
    write_file(a, "live\n");
    write_file(a + ".0.gz", "gz0");
    write_file(a + ".1.gz", "gz1");
    ASSERT_EQ(rotate(4, ROTATE_LOG_FORCE), 0);
    EXPECT_EQ(read_file(a + ".0"), "live\n");
    EXPECT_EQ(read_file(a + ".1.gz"), "gz0");
    EXPECT_EQ(read_file(a + ".2.gz"), "gz1");
}

TEST_F(Rotate, EmptyMissingAndTooFewFiles) {
    write_file(a, "");
    EXPECT_EQ(rotate(3, 0), 0);
    EXPECT_TRUE(exists(a)) << "an empty file is left alone without force";
    EXPECT_FALSE(exists(a + ".0"));

    std::string missing = dir.file("missing");
    errno = 0;
    EXPECT_EQ(rotate_log(const_cast<char *>(missing.c_str()), 3, 0), -1);
    EXPECT_EQ(errno, ENOENT);

    write_file(a, "x\n");
    EXPECT_EQ(rotate(1, ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS), 0);
    EXPECT_EQ(read_file(a), "x\n") << "with fewer than 2 files nothing moves";
    EXPECT_FALSE(exists(a + ".0"));
}

TEST_F(Rotate, NameThatDoesNotFitIsRefusedAndTheLiveFileKept) {
    // A base of 1021 characters: "base.0" would be cut back to the base itself.
    std::string base = dir.path();
    while (base.size() < 1021 - 201) {
        base += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    }
    base += "/" + std::string(1021 - base.size() - 1, 'f');
    ASSERT_EQ(base.size(), 1021u);
    write_file(base, "keep\n");
    errno = 0;
    EXPECT_EQ(rotate_log(const_cast<char *>(base.c_str()), 3, ROTATE_LOG_FORCE), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(read_file(base), "keep\n");
}

std::vector<std::string> g_compressed;

int daemon_compress(void *user, int (*gzip_fn)(const char *), const char *path) {
    g_compressed.push_back(std::string(static_cast<const char *>(user)) + ":" + path);
    return gzip_fn(path) + 7;
}

// Rotates `path` over two files, compressing through daemon_compress.
int rotate_with_daemon_compress(const std::string &path) {
    trace_ctx ctx{};
    ctx.user = const_cast<char *>("ctx");
    ctx.compress = daemon_compress;
    return rotate_log_internal(const_cast<char *>(path.c_str()), 2,
                               ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS, &ctx);
}

TEST_F(Rotate, DaemonsCompressFunctionGetsTheLibrarysGzipAndGenerationZero) {
    std::string quoted = dir.file("it's a log");
    write_file(quoted, "quoted\n");
    g_compressed.clear();
    EXPECT_EQ(rotate_with_daemon_compress(quoted), 7);
    ASSERT_EQ(g_compressed.size(), 1u);
    EXPECT_EQ(g_compressed[0], "ctx:" + quoted + ".0");
    // The library's function waits for gzip: the result is there at once.
    EXPECT_TRUE(test_files::gzip_ok(quoted + ".0.gz"));
    EXPECT_EQ(test_files::zcat(quoted + ".0.gz"), "quoted\n");
    EXPECT_FALSE(exists(quoted + ".0"));
}

TEST_F(Rotate, RemoveAllTakesTheLiveFileAndEveryGeneration) {
    for (const char *suffix : {"", ".0.gz", ".1", ".2.gz", ".3"}) write_file(a + suffix, "x");
    trace_file *h = trace_memory_open(nullptr);
    h->nfiles = 3;
    trace_file_remove_all(h, a.c_str());
    for (const char *suffix : {"", ".0.gz", ".1", ".2.gz"})
        EXPECT_FALSE(exists(a + suffix)) << suffix;
    EXPECT_TRUE(exists(a + ".3")) << "beyond the handle's file count";
    EXPECT_EQ(trace_file_remove_all(nullptr, a.c_str()), 0);
    trace_file_close(h);
}

// Rotations faster than gzip: each generation must still hold its own data, in
// order, whether compressed or not, and no compressor output may linger.
TEST_F(Rotate, CompressionsInFlightNeverLoseOrOverwriteANewerGeneration) {
    const int rounds = 12;
    for (int k = 0; k < rounds; ++k) {
        write_file(a, "round " + std::to_string(k) + "\n" + std::string(20000, 'x'));
        ASSERT_EQ(rotate(4, ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS), 0);
    }
    ASSERT_TRUE(wait_until([&] {
        return compressors_done() && exists(a + ".0.gz") && exists(a + ".1.gz") &&
               exists(a + ".2.gz");
    }));
    for (int gen = 0; gen <= 2; ++gen) {
        const std::string name = a + "." + std::to_string(gen);
        EXPECT_FALSE(exists(name)) << name << " left uncompressed beside its .gz";
        EXPECT_TRUE(test_files::gzip_ok(name + ".gz"));
        const std::string text = test_files::zcat(name + ".gz");
        EXPECT_EQ(text.substr(0, text.find('\n')), "round " + std::to_string(rounds - 1 - gen));
    }
    EXPECT_FALSE(exists(a + ".3.gz"));
}

TEST_F(Rotate, CompressorInheritsNoDescriptorOfTheDaemon) {
    // A pipe end the daemon holds at a high number without close-on-exec: if the
    // compressor kept it, the read end would not see end-of-file while gzip runs.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[1], 200), 200);
    close(fds[1]);
    test_files::run("head -c 16000000 /dev/urandom > '" + a + "'");
    ASSERT_EQ(rotate(2, ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS), 0);
    close(200);
    struct pollfd p = {fds[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0);
    EXPECT_FALSE(exists(a + ".0.gz")) << "end-of-file came only when gzip had finished";
    close(fds[0]);
    EXPECT_TRUE(wait_until([&] { return exists(a + ".0.gz") && compressors_done(); }, 30));
}

struct LoggedEvent {
    pid_t pid;
    std::string tag, text;
};
std::vector<LoggedEvent> g_events;

void record_event(int, const char *tag, const char *, const char *const *, const char *fmt,
                  va_list ap) {
    char text[2048];
    vsnprintf(text, sizeof text, fmt, ap);
    g_events.push_back({getpid(), tag, text});
}

// gzip cannot be run: the failure is logged, and logged by the daemon itself.
// The compressor is a fork of a possibly threaded daemon, where the logging
// front end may sit behind a lock another thread held at the fork, so the
// processes after fork must not log.
TEST_F(Rotate, GzipThatCannotRunIsLoggedByTheDaemonNotAfterFork) {
    if (const std::string why = test_files::namespace_unavailable(); !why.empty())
        GTEST_SKIP() << why;
    write_file(a, "kept\n");
    const std::string gen0 = a + ".0";
    const std::string blocker = dir.file("not-a-program");
    write_file(blocker, "");
    const int rc = test_files::in_private_namespace("", 0, [&] {
        // A plain file over gzip in this mount namespace only: its exec fails (EACCES).
        CHILD_CHECK(mount(blocker.c_str(), "/usr/bin/gzip", nullptr, MS_BIND, nullptr) == 0);
        logging_set_mode(LOGGING_MODE_SYSLOG);
        logging_register_logfunc(record_event);
        CHILD_CHECK(rotate(2, ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS) == 0);
        CHILD_CHECK(g_events.size() == 1);
        CHILD_CHECK(g_events[0].pid == getpid());
        CHILD_CHECK(g_events[0].tag == "LIBVRX_COMPRESS_EXEC_FAILED");
        CHILD_CHECK(g_events[0].text == "LIBVRX_COMPRESS_EXEC_FAILED: Unable to compress file '" +
                                            gen0 + "' using /usr/bin/gzip: Permission denied");
        CHILD_CHECK(wait_until([&] { return compressors_done(); }));
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read_file(gen0), "kept\n") << "the generation stays as it was";
    EXPECT_FALSE(exists(gen0 + ".gz"));
}

// Points the program-path seam's gzip at `path` for one test.
class GzipStandIn {
public:
    explicit GzipStandIn(const std::string &path) { progpath_set(PROGPATH_GZIP, path.c_str()); }
    ~GzipStandIn() { progpath_set(PROGPATH_GZIP, nullptr); }
};

TEST_F(Rotate, BothCompressorsRunTheGzipOfTheProgramPathSeam) {
    // The stand-in logs its arguments and hands over to the real gzip.
    const std::string log = dir.file("gzip.log");
    const std::string stand_in = dir.file("gzip-stand-in");
    write_file(stand_in, "#!/bin/sh\necho \"$*\" >> '" + log + "'\nexec gzip \"$@\"\n");
    ASSERT_EQ(chmod(stand_in.c_str(), 0755), 0);
    GzipStandIn seam(stand_in);

    write_file(a, "detached\n");
    ASSERT_EQ(rotate(2, ROTATE_LOG_FORCE | ROTATE_LOG_COMPRESS), 0);
    ASSERT_TRUE(wait_until([&] { return exists(a + ".0.gz") && compressors_done(); }));
    EXPECT_EQ(test_files::zcat(a + ".0.gz"), "detached\n");

    write_file(a, "waited for\n");
    EXPECT_EQ(rotate_with_daemon_compress(a), 7);
    EXPECT_EQ(test_files::zcat(a + ".0.gz"), "waited for\n");
    EXPECT_EQ(read_file(log), "-f -q -c\n-f -q " + a + ".0\n");
}

TEST_F(Rotate, StandInPathTooLongForTheCommandIsRefused) {
    GzipStandIn seam("/" + std::string(1100, 'g'));
    write_file(a, "kept\n");
    EXPECT_EQ(rotate_with_daemon_compress(a), 7);
    EXPECT_EQ(read_file(a + ".0"), "kept\n");
    EXPECT_FALSE(exists(a + ".0.gz"));
}

}  // namespace
