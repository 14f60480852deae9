// TextBuilder and shell_quote: bounded, always terminated, truncation reported;
// quoted text read back by the real shell as the same single word.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "corvo/shell_quote.h"
#include "corvo/text_builder.h"

namespace {

// Each case builds in the first area bytes of a 64-byte array filled with '#', so the byte at
// index area must still be '#'.
TEST(TextBuilder, KeepsWhatFitsAndReportsTheRest) {
    struct Case {
        const char *name;
        std::size_t area;
        void (*build)(corvo::TextBuilder &);
        const char *text;
        bool truncated;
    } cases[] = {
        {"fits", 16, [](corvo::TextBuilder &t) { t.append("abc").append('d'); }, "abcd", false},
        {"exactly fills", 5, [](corvo::TextBuilder &t) { t.append("abcd"); }, "abcd", false},
        {"one too many", 5, [](corvo::TextBuilder &t) { t.append("abcde"); }, "abcd", true},
        {"format cut", 8, [](corvo::TextBuilder &t) { t.format("%s-%d", "name", 12345); },
         "name-12", true},
        {"format after append", 16, [](corvo::TextBuilder &t) { t.append("x=").format("%04d", 7); },
         "x=0007", false},
        {"decimal", 32, [](corvo::TextBuilder &t) { t.append_decimal(18446744073709551615ull); },
         "18446744073709551615", false},
        {"decimal zero", 4, [](corvo::TextBuilder &t) { t.append_decimal(0); }, "0", false},
        {"decimal cut", 4, [](corvo::TextBuilder &t) { t.append_decimal(12345); }, "123", true},
        {"cut back", 16,
         [](corvo::TextBuilder &t) {
             // Cutting to 4 leaves keep; cut_back does not set truncated, so the case ends as
             // keep! with no truncation.
             t.append("keep|drop");
             t.cut_back(4);
             t.append("!");
         },
         "keep!", false},
        {"one-byte area", 1, [](corvo::TextBuilder &t) { t.append("a"); }, "", true},
    };
    // For format cut, 10 characters are wanted and 7 fit in 8 bytes, leaving name-12; decimal cut
    // keeps 3 of 12345 in 4 bytes.
    for (const Case &c : cases) {
        std::array<char, 64> area;
        area.fill('#');
        corvo::TextBuilder t(std::span<char>(area.data(), c.area));
        c.build(t);
        EXPECT_STREQ(t.c_str(), c.text) << c.name;
        EXPECT_EQ(t.view(), c.text) << c.name;
        EXPECT_EQ(t.truncated(), c.truncated) << c.name;
        EXPECT_EQ(area[c.area], '#') << c.name << ": wrote past the area";
    }
}

// With no byte to write, every call reports truncation and c_str returns a literal, leaving the
// guard byte untouched.
TEST(TextBuilder, EmptyAreaTakesNothing) {
    char guard = '#';
    corvo::TextBuilder t(std::span<char>(&guard, 0));
    t.append("x").format("%d", 1);
    EXPECT_STREQ(t.c_str(), "");
    EXPECT_TRUE(t.truncated());
    EXPECT_EQ(guard, '#');
}

// popen runs the command through the shell and this collects all it prints; a failed popen gives
// an empty string.
std::string run_shell(const std::string &command) {
    std::string out;
    if (FILE *f = popen(command.c_str(), "r")) {
        char buf[256];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

// What the shell makes of the quoted word is the text itself, byte for byte.
TEST(ShellQuote, ShellReadsBackExactlyTheText) {
    // The texts mix quotes, command substitution, globbing and a leading dash; any of these taken
    // by the shell instead of passed on would change the printed word.
    const char *texts[] = {
        "plain",
        "",
        "it's",
        "''",
        "a \"b\" $(touch pwned) `touch pwned2` \\x $HOME *",
        "new\nline",
        "tab\there",
        "-n",
        "!bang ; | & < > ( ) { } ~",
    };
    for (const char *text : texts) {
        std::array<char, 512> area;
        // The whole 512-byte array becomes the span, so every quoted text fits.
        corvo::TextBuilder cmd(area);
        cmd.append("printf '%s|' ");
        ASSERT_TRUE(corvo::shell_quote(cmd, text)) << text;
        // printf prints its one argument followed by |, so the empty text must come back as |
        // alone.
        EXPECT_EQ(run_shell(cmd.c_str()), std::string(text) + "|") << cmd.c_str();
    }
}

// The single quote inside becomes the four characters '\'' between the opening and closing quotes.
TEST(ShellQuote, FormIsSingleQuotesWithEscapedQuotes) {
    std::array<char, 64> area;
    corvo::TextBuilder t(area);
    ASSERT_TRUE(corvo::shell_quote(t, "it's"));
    EXPECT_EQ(t.view(), R"('it'\''s')");
}

// A quoted form that does not fit is cut after a whole piece and reported; the
// cut never splits the four characters of an escaped quote.
TEST(ShellQuote, RefusesWhatDoesNotFitWhole) {
    // In 8 bytes room is 7: the opening quote and abcde leave 1, held for the closing quote, so f
    // is refused; ab' needs 4 plus 1 but only 4 are left, while 9 bytes leave exactly 5.
    struct Case {
        std::size_t area;
        const char *text;
        const char *kept;
        bool whole;
    } cases[] = {
        {8, "abcde", "'abcde'", true},
        {8, "abcdef", "'abcde", false},
        {8, "ab'", "'ab", false},
        {9, "ab'", "'ab'\\'''", true},
        {2, "", "", false},
        {3, "", "''", true},
    };
    for (const Case &c : cases) {
        std::array<char, 16> area;
        corvo::TextBuilder t(std::span<char>(area.data(), c.area));
        EXPECT_EQ(corvo::shell_quote(t, c.text), c.whole) << c.text << " in " << c.area;
        EXPECT_STREQ(t.c_str(), c.kept) << c.text << " in " << c.area;
        EXPECT_EQ(t.truncated(), !c.whole);
    }
}

}  // namespace
