// Debug print: stream selection, newline handling, the debug trace file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "quillkit.h"
#include "test_files.h"

namespace {

using test_files::read_file;

// Each test gets its own temporary directory; TearDown sets the debug stream and the trace file
// back to null so no test leaves either one set for the next test.
class DebugPrint : public ::testing::Test {
protected:
    test_files::TempDir dir;
    void TearDown() override {
        debug_init_fp(nullptr);
        dbgpr_set_trace_file(nullptr);
    }
};

// "-" selects standard output and "--" standard error; dbgpr adds a newline to "to stdout" but
// does not add a second one to "to stderr\n".
TEST_F(DebugPrint, DashesSelectStandardStreams) {
    debug_init("-");
    EXPECT_EQ(debug_log, stdout);
    ::testing::internal::CaptureStdout();
    dbgpr("to %s", "stdout");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout\n");
    debug_init("--");
    EXPECT_EQ(debug_log, stderr);
    ::testing::internal::CaptureStderr();
    dbgpr("to %s\n", "stderr");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
}

TEST_F(DebugPrint, OtherNamesCreateAFileAndNewlinesAreAddedOnlyWhenMissing) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory is changed only around debug_init, so the relative name "-x" creates
    // its file inside the temporary directory; a name that merely starts with a dash is taken as a
    // file name.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    debug_init("-x");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(debug_log, nullptr);
    dbgpr("one");
    dbgpr("two\n");
    // An empty message still becomes one line of its own, a lone newline.
    dbgpr("%s", "");
    dbgpr_debug_log("peer", "state %d", 4);
    EXPECT_EQ(read_file(dir.file("-x")), "one\ntwo\n\ndebug-peer state 4\n");

    // A second file replaces the first, which is closed, not leaked.
    debug_init(dir.file("second").c_str());
    dbgpr("again");
    EXPECT_EQ(read_file(dir.file("second")), "again\n");
    // A path inside a missing directory leaves debug_log null, and the two calls that follow must
    // then write nothing and not crash.
    debug_init(dir.file("no/such/dir").c_str());
    EXPECT_EQ(debug_log, nullptr);
    dbgpr("nowhere");
    dbgpr_debug_log("x", "nowhere");
}

TEST_F(DebugPrint, TraceFileGetsEveryLineWhateverItsFlags) {
    trace_file *h = trace_file_open(nullptr, dir.file("dbg.trace").c_str(), 1 << 20, 2);
    ASSERT_NE(h, nullptr);
    trace_aux_flags_set(h, TRACE_AUX_NOTIME);
    // Setting the auxiliary flag does not touch trace_flags, and the expected file text has no
    // time in front of the line.
    EXPECT_EQ(h->trace_flags, 0u);
    dbgpr_set_trace_file(h);
    // With the debug stream off, the trace file is the only place dbgpr writes; dbgpr_debug_log
    // adds nothing to the trace file.
    debug_init_fp(nullptr);
    dbgpr("value %d", 3);
    dbgpr_debug_log("name", "only on the debug stream");
    trace_file_flush(h);
    EXPECT_EQ(read_file(dir.file("dbg.trace")), "value 3\n");
    dbgpr_set_trace_file(nullptr);
    trace_file_close(h);
}

// The object is 8 bytes, and its categories start at zero.
TEST(DebugCategories, ObjectIsTwoWordsStartingAtZero) {
    EXPECT_EQ(sizeof ddl_debug, 8u);
    EXPECT_EQ(ddl_debug.categories, 0u);
}

}  // namespace
