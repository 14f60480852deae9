// The parsed request: arguments, their removal and the command text rebuilt.
#include <gtest/gtest.h>

#include <string>

#include "cfgdb.h"

namespace {

// Owns one request with no client and frees it when the test ends.
struct Req {
    ddl_request *req;
    explicit Req(const char *command) : req(cfgdb_request_new(nullptr, command)) {}
    ~Req() { cfgdb_request_free(req); }
};

// The buffer starts filled with '#', so c_str() stops exactly at the terminator the call wrote.
std::string rebuilt(const ddl_request *req, size_t size = 4096) {
    std::string buf(size, '#');
    if (ddl_build_original_command(req, buf.data(), size) != 0) return "<does not fit>";
    return buf.c_str();
}

TEST(CfgdbRequest, ArgumentsFlagsAndValues) {
    Req r("  show   chassis hardware ");
    ASSERT_EQ(cfgdb_request_add_arg(r.req, "lcc", "2"), 0);
    ASSERT_EQ(cfgdb_request_add_arg(r.req, "all-chassis", nullptr), 0);
    // The repeated name is refused and the first value "2" stays.
    EXPECT_EQ(cfgdb_request_add_arg(r.req, "lcc", "3"), -1);  // given twice
    EXPECT_EQ(ddl_get_value_length(r.req, "lcc"), 1);
    EXPECT_STREQ(ddl_get_value_string(r.req, "lcc"), "2");
    // A flag has a value: its own name.
    EXPECT_GT(ddl_get_value_length(r.req, "all-chassis"), 0);
    EXPECT_EQ(ddl_get_value_length(r.req, "member"), 0);
    EXPECT_EQ(ddl_get_value_string(r.req, "member"), nullptr);
    // The command's extra blanks are gone, and the flag is written as its name alone.
    EXPECT_EQ(rebuilt(r.req), "show chassis hardware lcc 2 all-chassis");

    EXPECT_EQ(ddl_build_remove_arg(r.req, "lcc"), 0);
    EXPECT_EQ(ddl_build_remove_arg(r.req, "lcc"), 1);
    EXPECT_EQ(ddl_get_value_length(r.req, "lcc"), 0);
    EXPECT_EQ(rebuilt(r.req), "show chassis hardware all-chassis");
    EXPECT_EQ(ddl_request_client(r.req), nullptr);
}

TEST(CfgdbRequest, ValuesThatNeedQuotesAreQuoted) {
    Req r("request message");
    ASSERT_EQ(cfgdb_request_add_arg(r.req, "message", "say \"hi\" \\ there"), 0);
    ASSERT_EQ(cfgdb_request_add_arg(r.req, "user", ""), 0);
    // The value has blanks, so it is quoted, and its quotes and backslash each get a backslash.
    // The empty value becomes "".
    EXPECT_EQ(rebuilt(r.req), "request message message \"say \\\"hi\\\" \\\\ there\" user \"\"");
}

TEST(CfgdbRequest, RebuiltTextMustFitWithItsTerminator) {
    Req r("show version");  // 12 characters
    EXPECT_EQ(rebuilt(r.req, 13), "show version");
    // With size 12 there is no room for the terminator, so the call fails.
    EXPECT_EQ(rebuilt(r.req, 12), "<does not fit>");
    char buf[12] = "untouched";
    EXPECT_NE(ddl_build_original_command(r.req, buf, sizeof buf), 0);
    // The buffer was cleared before the size check.
    EXPECT_STREQ(buf, "");  // never a cut command
    EXPECT_NE(ddl_build_original_command(nullptr, buf, sizeof buf), 0);
    Req empty("");
    // An empty command rebuilds as an empty string, which fits in one byte.
    EXPECT_EQ(rebuilt(empty.req, 1), "");
}

}  // namespace
