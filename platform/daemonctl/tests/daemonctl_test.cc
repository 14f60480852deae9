// The daemon-control table: records by tag, copies, replacement.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "daemonctl.h"

namespace {

// The table is global, so the test clears it first to start with no records left by earlier tests.
TEST(DaemonControl, AddFindReplaceClear) {
    daemon_control_clear();
    std::string name = "routing";
    dct_entry e = {"navd", name.c_str(), "/var/run/navd.pid", "/usr/sbin/navd", "-N", 0, 0, 0};
    ASSERT_EQ(daemon_control_add(&e), 0);
    // The entry's name pointed into this string; find still reports "routing" below, which shows
    // the table copied it.
    name = "changed";  // the table keeps its own copy
    const dct_record *r = daemon_control_find("navd");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(dct_tag(r), "navd");
    EXPECT_STREQ(dct_name(r), "routing");
    EXPECT_STREQ(dct_pidfile(r), "/var/run/navd.pid");
    EXPECT_STREQ(dct_binary(r), "/usr/sbin/navd");
    EXPECT_STREQ(dct_args(r), "-N");
    EXPECT_EQ(dct_is_optional(r), 0);
    EXPECT_EQ(dct_is_foreign(r), 0);
    EXPECT_EQ(dct_pid(r), 0);

    // A second tag with pid 1 shows that replacing navd below leaves other records alone.
    dct_entry init = {"init", "init", nullptr, nullptr, nullptr, 0, 1, 1};
    ASSERT_EQ(daemon_control_add(&init), 0);
    // Re-adding navd replaces the whole record: fields given as null become null, and optional
    // goes from 0 to 1.
    dct_entry again = {"navd", "routing2", nullptr, nullptr, nullptr, 1, 1, 0};
    ASSERT_EQ(daemon_control_add(&again), 0);
    r = daemon_control_find("navd");
    EXPECT_STREQ(dct_name(r), "routing2");
    EXPECT_EQ(dct_pidfile(r), nullptr);
    EXPECT_EQ(dct_is_optional(r), 1);
    EXPECT_EQ(dct_pid(daemon_control_find("init")), 1);

    EXPECT_EQ(daemon_control_find("missing"), nullptr);
    EXPECT_EQ(daemon_control_find(nullptr), nullptr);
    daemon_control_clear();
    EXPECT_EQ(daemon_control_find("navd"), nullptr);
}

// A null tag, an empty tag and a null entry each make add return -1; errno is checked only for the
// first.
TEST(DaemonControl, RefusesRecordsWithoutTag) {
    dct_entry e = {nullptr, "x", nullptr, nullptr, nullptr, 0, 0, 0};
    errno = 0;
    EXPECT_EQ(daemon_control_add(&e), -1);
    EXPECT_EQ(errno, EINVAL);
    e.tag = "";
    EXPECT_EQ(daemon_control_add(&e), -1);
    EXPECT_EQ(daemon_control_add(nullptr), -1);
}

}  // namespace
