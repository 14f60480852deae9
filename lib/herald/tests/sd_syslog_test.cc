// The structured syslog line: header fields, escaped structured data, the text
// without its tag; the enterprise number read from the SNMP engine's file.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "herald_fixture.h"

namespace herald_test {
namespace {

std::string take(char *s) {
    std::unique_ptr<char, decltype(&std::free)> owned(s, &std::free);
    return s != nullptr ? std::string(s) : std::string("(null)");
}

std::string construct(int priority, const char *tag, const char *const *names, const char *text,
                      int size, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string buf(static_cast<std::size_t>(size > 0 ? size : 1), '#');
    const long when[2] = {1700000000, 42};
    event_construct_syslog(priority, tag, names, when, format, ap, text, buf.data(), size);
    va_end(ap);
    return buf.substr(0, buf.find('\0'));
}

// Without an engine file the identifier is "-": checked in a child, since the
// enterprise number, once found, is kept for the life of the process.
void line_without_engine_file() {
    unlink("/var/db/snmp_engine.db");
    static const char *const names[] = {"source-filename", "note", nullptr};
    event_sender_set(const_cast<char *>("mgmtd"));
    EXPECT_EQ(construct(11, "TAG", names, "TAG: copy failed", 512, "%s %s", "/a b",
                        "say \"hi\" [x] a\\b"),
              "<11>[SD]sec=1700000000 usec=42 mgmtd - TAG [corvo@- source-filename=\"/a b\" "
              "note=\"say \\\"hi\\\" [x\\] a\\\\b\"] copy failed");
    // Cut to the caller's buffer, NUL-terminated inside it.
    EXPECT_EQ(construct(11, "TAG", names, "TAG", 24, "%s", "v"), "<11>[SD]sec=1700000000 ");
}

TEST_F(Herald, StructuredLineWithoutEngineFile) { RUN_IN_CHILD(line_without_engine_file()); }

void line_with_engine_file() {
    std::ofstream("/var/db/snmp_engine.db")
        << "engineBoots=3\nsysObjectId=1.3.6.1.4.1.32473.1.1.1.2.25\n";
    char oid[1024] = "untouched";
    snmp_sys_oid_read(oid);
    EXPECT_STREQ(oid, "1.3.6.1.4.1.32473.1.1.1.2.25");
    static const sd_pair pairs[] = {{"a", "1"}, {"b", "two"}, {nullptr, nullptr}};
    EXPECT_EQ(take(sd_syslog_create("snmpd", 77, "EV", pairs, "EV: up")),
              "snmpd 77 EV [corvo@32473.1.1.1.2.25 a=\"1\" b=\"two\"] up");
    unlink("/var/db/snmp_engine.db");
    // Found once, kept: the file is not read again.
    EXPECT_EQ(take(sd_syslog_create("snmpd", 77, "EV", pairs, nullptr)),
              "snmpd 77 EV [corvo@32473.1.1.1.2.25 a=\"1\" b=\"two\"]");
}

TEST_F(Herald, StructuredDataNamesTheEnterprise) { RUN_IN_CHILD(line_with_engine_file()); }

TEST(SdSyslog, TextWithoutItsTag) {
    static const sd_pair none[] = {{nullptr, nullptr}};
    struct Case {
        const char *tag, *text, *expected;
    } cases[] = {
        {"TAG", "TAG: more words", "s - TAG - more words"},
        {"TAG", "TAG", "s - TAG - "},
        {"TAG", "TAGX: y", "s - TAG - TAGX: y"},
        {"TAG", "TA", "s - TAG - TA"},
        {nullptr, "plain", "s - - - plain"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(take(sd_syslog_create("s", 0, c.tag, none, c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(take(sd_syslog_create(nullptr, 5, "T", nullptr, "x")), "- 5 T - x");
}

TEST(SdSyslog, EscapesWithoutCuttingAPair) {
    // Every character escaped: twice the length, never a dangling backslash.
    const std::string quotes(1023, '"');
    const sd_pair pairs[] = {{"q", quotes.c_str()}, {nullptr, nullptr}};
    std::string expected = "s - T [corvo@- q=\"";
    for (int i = 0; i < 1023; ++i) expected += "\\\"";
    EXPECT_EQ(take(sd_syslog_create("s", 0, "T", pairs, nullptr)).substr(0, expected.size()),
              expected);
}

TEST(SdSyslog, MalformedListStopsThePairs) {
    // A names list drives the list; a value holding blanks keeps its length.
    static const char *const names[] = {"a", "b", nullptr};
    const std::string line = construct(3, "T", names, "t", 512, "%s %s", "x y  z", "");
    EXPECT_NE(line.find("[corvo@- a=\"x y  z\" b=\"\"] t"), std::string::npos) << line;
}

}  // namespace
}  // namespace herald_test
