// Installation paths, string lists and bounded string building.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "strutil.h"

namespace {

// The prefix is read once, so changing the variable after first use has no effect. The setenv here
// stays for the rest of the test binary.
TEST(Paths, FollowThePrefixReadOnce) {
    const char *env = std::getenv(STRUTIL_PREFIX_ENV);
    const std::string prefix = env != nullptr ? env : "";
    EXPECT_EQ(path_ostrand_prefix(), prefix);
    setenv(STRUTIL_PREFIX_ENV, "/elsewhere", 1);
    EXPECT_EQ(path_ostrand_prefix(), prefix);
    // Every path is built from the cached prefix, not from "/elsewhere".
    EXPECT_EQ(path_ostrand_data(), prefix + "/var/db/ostrand.data");
    EXPECT_EQ(path_ostrand_sync_other_re(), prefix + "/var/db/sync_other_re");
    EXPECT_EQ(path_ostrand_conf_new(), prefix + "/config/ostrand.conf.new");
    EXPECT_EQ(path_ostrand_conf_lcc_new(), prefix + "/config/ostrand.conf.lcc.new");
}

TEST(StrList, FindsByValueAndFreesAll) {
    str_list *head = str_list_new("sys-util");
    ASSERT_NE(head, nullptr);
    // The list is linked by hand through sl_next.
    head->sl_next = str_list_new("other");
    EXPECT_EQ(str_list_find(head, "other"), head->sl_next);
    EXPECT_EQ(str_list_find(head, "sys-util"), head);
    EXPECT_EQ(str_list_find(head, "missing"), nullptr);
    EXPECT_EQ(str_list_find(head, nullptr), nullptr);
    EXPECT_EQ(str_list_new(nullptr), nullptr);
    str_list_free(head);
}

TEST(Strcreplace, InPlaceIntoABufferAndNothingForZero) {
    char name[] = "abc-def";
    // A from of 0 returns src and leaves it unchanged.
    EXPECT_EQ(strcreplace(nullptr, 0, name, 0, 0), name);
    EXPECT_STREQ(name, "abc-def");
    char out[8];
    // "abc-def" is 7 characters plus the terminator, which fills the 8 bytes exactly.
    EXPECT_EQ(strcreplace(out, sizeof out, name, '-', '_'), out);
    EXPECT_STREQ(out, "abc_def");
    EXPECT_STREQ(name, "abc-def");
    // With a null dst, name itself is edited.
    EXPECT_EQ(strcreplace(nullptr, 0, name, '-', '_'), name);
    EXPECT_STREQ(name, "abc_def");
    char small[4];
    // The 7-character string does not fit in 4 bytes.
    EXPECT_EQ(strcreplace(small, sizeof small, name, '-', '_'), nullptr);
}

TEST(Strlcpy, CutsAndTerminates) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    // The result is the source length 6, while buf holds "abc" and a terminator.
    EXPECT_EQ(strlcpy(buf, "abcdef", sizeof buf), 6u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(strlcpy(buf, "ab", sizeof buf), 2u);
    EXPECT_STREQ(buf, "ab");
    // Size 0 writes nothing but still reports the length.
    EXPECT_EQ(strlcpy(buf, "ab", 0), 2u);
}

TEST(SnprintfSafe, AppendsUntilTheEnd) {
    char buf[12];
    char *end = buf + sizeof buf;
    char *p = snprintf_safe(buf, end, " pid %d", 42);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(buf, " pid 42");
    EXPECT_EQ(p, buf + 7);
    // " ppid 4242" needs 11 bytes and only 5 remain. The call fails, yet the buffer stays
    // terminated.
    EXPECT_EQ(snprintf_safe(p, end, " ppid %d", 4242), nullptr);
    EXPECT_EQ(buf[sizeof buf - 1], '\0');
    // A pos equal to end leaves no room and is refused.
    EXPECT_EQ(snprintf_safe(end, end, "x"), nullptr);
}

TEST(Straddquoted, EscapesQuotesAndBackslashes) {
    char buf[64] = "";
    char *p = straddquoted(buf, sizeof buf, "user", "a\"b\\c");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(buf, " user \"a\\\"b\\\\c\"");
    EXPECT_EQ(*p, '\0');
    char tiny[8];
    // " user \"" takes 7 bytes plus the terminator, filling all 8, so the first value byte fails.
    EXPECT_EQ(straddquoted(tiny, sizeof tiny, "user", "value"), nullptr);
}

}  // namespace
