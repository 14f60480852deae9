// The attribute-value list: one "<name> <length> <value> " group per converted
// argument, in the order of the names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "herald_fixture.h"

namespace herald_test {
namespace {

// Frees the list even when a check fails, and shows a null list as "(null)" so that it differs
// from an empty one.
std::string take(char *list) {
    std::unique_ptr<char, decltype(&std::free)> owned(list, &std::free);
    return list != nullptr ? std::string(list) : std::string("(null)");
}

TEST(Avlist, PairsConversionsWithNames) {
    static const char *const two[] = {"first", "second", nullptr};
    int flags = 0;
    // A third conversion without a name shows only in the text.
    EXPECT_EQ(take(avlist(two, &flags, "%s and %d then %s", "x y", 42, "z")),
              "first 3 x y second 2 42 ");
    EXPECT_EQ(flags, 0);
    // No names means no list at all; a format without conversions, or an empty name list, gives an
    // empty list.
    EXPECT_EQ(take(avlist(nullptr, &flags, "%s", "x")), "(null)");
    EXPECT_EQ(take(avlist(two, &flags, "")), "");
    static const char *const none[] = {nullptr};
    EXPECT_EQ(take(avlist(none, &flags, "%s", "x")), "");
}

TEST(Avlist, LeadingFlagNameOrsIntoTheFlags) {
    static const char *const names[] = {"FLAG_16", "first", nullptr};
    int flags = 0x20;
    // FLAG_16 takes no argument; it ORs 0x10 into the flags (0x20 | 0x10 = 0x30), and "first"
    // pairs with the first conversion.
    EXPECT_EQ(take(avlist(names, &flags, "%s", "v")), "first 1 v ");
    EXPECT_EQ(flags, 0x30);
}

TEST(Avlist, PrecisionStarStringAndWhatFollows) {
    static const char *const names[] = {"cut", "next", nullptr};
    int flags = 0;
    // The star precision takes the 3, so the value is cut to "abc" and %d still reads 7.
    EXPECT_EQ(take(avlist(names, &flags, "%.*s%d", 3, "abcdef", 7)), "cut 3 abc next 1 7 ");
}

TEST(Avlist, PercentPairConsumesNothing) {
    static const char *const names[] = {"a", "b", nullptr};
    int flags = 0;
    // Neither "%%" reads an argument, so "disk" pairs with a and 5 with b.
    EXPECT_EQ(take(avlist(names, &flags, "100%% of %s, %%d %d", "disk", 5)), "a 4 disk b 1 5 ");
}

TEST(Avlist, StarWidthTakesItsArgument) {
    static const char *const names[] = {"a", "b", nullptr};
    int flags = 0;
    // The star width takes the 6 but adds no padding to the value.
    EXPECT_EQ(take(avlist(names, &flags, "[%*d] %s", 6, 42, "next")), "a 2 42 b 4 next ");
}

struct Case {
    const char *format;
    const char *expected;  // the value of the single group "v"
};

// One argument per row, each of the type its conversion reads.
TEST(Avlist, ValuesByConversion) {
    static const char *const names[] = {"v", nullptr};
    int flags = 0;
    // Takes the value out of the single group. For "v 3 255 ", the blank after the length is at
    // index 3, so the substring from index 4 of length 8 − 3 − 2 = 3 is "255".
    auto one = [&](const char *format, auto arg) {
        std::string list = take(avlist(names, &flags, format, arg));
        return list.size() > 2
                   ? list.substr(list.find(' ', 2) + 1, list.size() - list.find(' ', 2) - 2)
                   : list;
    };
    // Each value is decimal whatever the conversion, flags, width or precision; %hd keeps 70000 −
    // 65536 = 4464, and %D reads a long.
    EXPECT_EQ(one("%x", 255u), "255");
    EXPECT_EQ(one("%o", 8u), "8");
    EXPECT_EQ(one("%08X", 255ul), "255");
    EXPECT_EQ(one("%d", -3), "-3");
    EXPECT_EQ(one("%ld", -70000L), "-70000");
    EXPECT_EQ(one("%hd", 70000), "4464");
    EXPECT_EQ(one("%llu", std::uint64_t{1} << 40), "1099511627776");
    EXPECT_EQ(one("%qd", std::int64_t{-1} << 40), "-1099511627776");
    EXPECT_EQ(one("%lld", std::int64_t{5}), "5");
    EXPECT_EQ(one("%D", 123456L), "123456");
    EXPECT_EQ(one("%c", 'A'), "A");
    EXPECT_EQ(one("%.2f", 1.5), "1.500000");
    EXPECT_EQ(one("%Lf", 2.25L), "2.250000");
    EXPECT_EQ(one("%-10s|", "left"), "left");
    EXPECT_EQ(one("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(one("%p", reinterpret_cast<void *>(uintptr_t{4096})), "4096");
    // A NUL character gives a zero-length value, so the group ends in two blanks.
    EXPECT_EQ(take(avlist(names, &flags, "%c", 0)), "v 0  ") << "a NUL character is an empty value";
}

// A daemon's formatter for its own conversions; everything else goes to vsnprintf.
int daemon_snprintf(char *buf, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n;
    // The list code hands the formatter one conversion at a time, so fmt[1] is the character after
    // '%'. Specifications ending in one of "TtAaBbZz", or with Z or z right after the '%', are
    // printed as "<spec:value>".
    if (std::strchr("TtAaBbZz", fmt[std::strlen(fmt) - 1]) != nullptr || fmt[1] == 'Z' ||
        fmt[1] == 'z') {
        n = std::snprintf(buf, size, "<%s:%lu>", fmt,
                          static_cast<unsigned long>(va_arg(ap, uintptr_t)));
    } else {
        n = std::vsnprintf(buf, size, fmt, ap);
    }
    va_end(ap);
    return n;
}

TEST(Avlist, DaemonConversionsGoToTheInstalledFormatter) {
    static const char *const names[] = {"t", "z", "b", "end", nullptr};
    int flags = 0;
    libevent_set_snprintf_func(daemon_snprintf);
    const std::string list =
        take(avlist(names, &flags, "%T %Zq %lB %s", uintptr_t{7}, uintptr_t{8}, 9ul, "s"));
    // Puts the standard formatter back before the checks so that later tests do not use this one.
    libevent_set_snprintf_func(std::snprintf);
    // "%Zq" keeps the character after Z as part of its conversion, and "%lB" keeps its l modifier.
    EXPECT_EQ(list, "t 6 <%T:7> z 7 <%Zq:8> b 7 <%lB:9> end 1 s ");
    // %Z at the very end has no next character to take.
    libevent_set_snprintf_func(daemon_snprintf);
    const std::string tail = take(avlist(names, &flags, "%Z", uintptr_t{1}));
    libevent_set_snprintf_func(std::snprintf);
    EXPECT_EQ(tail, "t 6 <%Z:1> ");
}

TEST(Avlist, LongValuesAreCutAndLengthsAgree) {
    static const char *const names[] = {"a", "b", "c", "d", "e", nullptr};
    int flags = 0;
    const std::string big(2000, 'v');
    const std::string list = take(avlist(names, &flags, "%s%s%s%s%s", big.c_str(), big.c_str(),
                                         big.c_str(), big.c_str(), big.c_str()));
    // Each value is cut to 1023 characters; only whole groups fit the 4095 characters.
    const std::string group = " 1023 " + std::string(1023, 'v') + " ";
    EXPECT_EQ(list, "a" + group + "b" + group + "c" + group);
    EXPECT_LE(list.size(), 4095u);
}

}  // namespace
}  // namespace herald_test
