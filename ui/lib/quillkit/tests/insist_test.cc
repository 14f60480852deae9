// The insist checks of the ui/ and lib/ libraries: message forms and the abort.
#include <gtest/gtest.h>

#include <unistd.h>

#include "insist.h"
#include "quillkit.h"

namespace {

// Being a call, it puts parentheses into the expression text, which the expected message escapes
// for the regular expression.
int always_fails() { return -1; }

TEST(InsistDeathTest, FailedCheckNamesPathFunctionLineAndExpression) {
    // __LINE__ + 1 is the line of EXPECT_DEATH, where INSIST expands; the message gives the path
    // without its extension, the function name (TestBody, from gtest), that line and the
    // expression.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(INSIST(always_fails() == 0),
                 "^ui/lib/quillkit/tests/insist_test:TestBody:" + std::to_string(line) +
                     ": insist 'always_fails\\(\\) == 0' failed\n");
}

TEST(InsistDeathTest, FailedSystemCallAddsTheErrorText) {
    const int line = __LINE__ + 1;
    // The INSIST_ERRNO form has no function name and adds the error text of close(-1), which is
    // EBADF's text.
    EXPECT_DEATH(INSIST_ERRNO(close(-1) == 0),
                 "^ui/lib/quillkit/tests/insist_test:" + std::to_string(line) +
                     ": insist 'close\\(-1\\) == 0' failed: Bad file descriptor\n");
}

TEST(Insist, PassingChecksDoNothing) {
    // errno is set first so that the test shows passing checks leave it untouched.
    errno = ENOENT;
    INSIST(1 + 1 == 2);
    INSIST_ERRNO(true);
    EXPECT_EQ(errno, ENOENT);
}

// Only an extension in the last path component is removed; dots in directory names stay, and a
// name with no extension is kept whole.
TEST(Insist, PathLosesOnlyItsExtension) {
    const struct {
        const char *file;
        const char *path;
    } cases[] = {{"ui/lib/streamkit/dfd.cc", "ui/lib/streamkit/dfd"},
                 {"lib/herald/event.v2/send.cc", "lib/herald/event.v2/send"},
                 {"noext", "noext"},
                 {"dir.d/noext", "dir.d/noext"}};
    for (const auto &c : cases) {
        char buf[PATH_MAX];
        EXPECT_STREQ(quillkit_insist::path_without_extension(c.file, buf), c.path);
    }
}

}  // namespace
