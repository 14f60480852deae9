// The script lister: regular files only, relative to the base, in name order.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mgdkit.h"

namespace {

class AddScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(base_), nullptr);
        for (const char *d : {"/scripts", "/scripts/op", "/scripts/op/deep", "/scripts/event"}) {
            ASSERT_EQ(mkdir((std::string(base_) + d).c_str(), 0755), 0);
        }
        for (const char *f : {"/scripts/op/b.slax", "/scripts/op/a.py", "/scripts/op/deep/c.sh",
                              "/scripts/event/e.xsl"}) {
            std::ofstream(std::string(base_) + f) << "x";
        }
        // Neither a link nor a special file is a script.
        symlink("/etc/passwd", (std::string(base_) + "/scripts/op/link").c_str());
        mkfifo((std::string(base_) + "/scripts/op/fifo").c_str(), 0600);
    }
    void TearDown() override { std::system(("rm -rf " + std::string(base_)).c_str()); }

    // The list add_scripts writes, and its count in *count.
    std::string list_of(const std::string &dir, int selection, const char *base, int *count) {
        FILE *list = tmpfile();
        *count = add_scripts(list, dir.c_str(), selection, base);
        std::string text;
        rewind(list);
        for (int c; (c = fgetc(list)) != EOF;) text += static_cast<char>(c);
        fclose(list);
        return text;
    }
    char base_[32] = "/tmp/mgdkit_scripts_XXXXXX";
};

TEST_F(AddScripts, WritesEveryRegularFileRelativeToTheBase) {
    int count = 0;
    std::string op = std::string(base_) + "/scripts/op";
    EXPECT_EQ(list_of(op, ADD_SCRIPTS_ALL, base_, &count),
              "scripts/op/a.py\nscripts/op/b.slax\nscripts/op/deep/c.sh\n");
    EXPECT_EQ(count, 3);
    // A trailing slash on the base changes nothing.
    EXPECT_EQ(list_of(op, ADD_SCRIPTS_TOP, (std::string(base_) + "/").c_str(), &count),
              "scripts/op/a.py\nscripts/op/b.slax\n");
    EXPECT_EQ(count, 2);
}

TEST_F(AddScripts, ADirectoryOutsideTheBaseIsListedAsFound) {
    int count = 0;
    std::string event = std::string(base_) + "/scripts/event";
    // "<base>/scripts/ev" is a prefix of the text but not a directory above it.
    std::string shown =
        list_of(event, ADD_SCRIPTS_ALL, (std::string(base_) + "/scripts/ev").c_str(), &count);
    EXPECT_EQ(shown, event + "/e.xsl\n");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list_of(event, ADD_SCRIPTS_ALL, nullptr, &count), event + "/e.xsl\n");
}

TEST_F(AddScripts, AMissingDirectoryIsAnError) {
    int count = 0;
    EXPECT_EQ(list_of(std::string(base_) + "/nothing", ADD_SCRIPTS_ALL, base_, &count), "");
    EXPECT_EQ(count, -1);
    EXPECT_EQ(add_scripts(nullptr, base_, 0, base_), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
