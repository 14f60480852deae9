// The stand-in table: names map to copies of their stand-ins until reset, and a
// full table refuses new names but still takes changes to the ones it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progpath.h"

namespace {

TEST(Progpath, NameItselfUntilAStandInIsSetAndAfterItIsReset) {
    const char *name = PROGPATH_GZIP;
    EXPECT_EQ(progpath(name), name);
    std::string stand_in = "/tmp/stand-in/gzip";
    ASSERT_EQ(progpath_set(name, stand_in.c_str()), 0);
    stand_in[1] = 'X';  // the table holds its own copy
    EXPECT_STREQ(progpath(PROGPATH_GZIP), "/tmp/stand-in/gzip");
    EXPECT_EQ(progpath(PROGPATH_GUNZIP), std::string(PROGPATH_GUNZIP));
    ASSERT_EQ(progpath_set(name, "/tmp/other/gzip"), 0);
    EXPECT_STREQ(progpath(name), "/tmp/other/gzip");
    ASSERT_EQ(progpath_set(name, nullptr), 0);
    EXPECT_EQ(progpath(name), name);
}

TEST(Progpath, FullTableRefusesNewNamesOnly) {
    std::vector<std::string> names;
    int taken = 0;
    for (int i = 0; i < 64; ++i) {
        names.push_back("/bin/prog" + std::to_string(i));
        if (progpath_set(names.back().c_str(), "/tmp/stand-in") != 0) break;
        ++taken;
    }
    ASSERT_GT(taken, 0);
    ASSERT_LT(taken, 64) << "the table never filled";
    EXPECT_EQ(progpath(names[taken].c_str()), names[taken].c_str());
    EXPECT_EQ(progpath_set(names[0].c_str(), "/tmp/changed"), 0) << "a held name still changes";
    EXPECT_STREQ(progpath(names[0].c_str()), "/tmp/changed");
    ASSERT_EQ(progpath_set(names[0].c_str(), nullptr), 0);
    EXPECT_EQ(progpath_set(names[taken].c_str(), "/tmp/stand-in"), 0) << "a freed slot is reused";
    for (int i = 1; i <= taken; ++i) EXPECT_EQ(progpath_set(names[i].c_str(), nullptr), 0);
}

}  // namespace
