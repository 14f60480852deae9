// Forming the configuration XML of an SNMP write: single lines, paths, the merge
// command, escaping, bounds, and the row tests.
#include <gtest/gtest.h>

#include <string>

#include "oidbase.h"

namespace {

// Expected indentation: n spaces.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Each level indents two spaces, so level 2 gives 4 spaces and level 5 gives 10. The boolean adds
// a delete="delete" attribute. Every call writes one newline-terminated line and returns 0 on
// success.
TEST(Mxml, SingleLines) {
    char buf[256];
    ASSERT_EQ(mxml_open_tag(buf, sizeof buf, &snmp_xml, 2, false), 0);
    EXPECT_EQ(std::string(buf), blanks(4) + "<snmp>\n");
    ASSERT_EQ(mxml_open_tag(buf, sizeof buf, &snmpCommunityTable_xml, 4, true), 0);
    EXPECT_EQ(std::string(buf), blanks(8) + "<snmp-community delete=\"delete\">\n");
    ASSERT_EQ(mxml_close_tag(buf, sizeof buf, &snmp_xml, 2), 0);
    EXPECT_EQ(std::string(buf), blanks(4) + "</snmp>\n");
    ASSERT_EQ(mxml_form_toggle_set(buf, sizeof buf, &ifDisable_xml, 4, false), 0);
    EXPECT_EQ(std::string(buf), blanks(8) + "<disable/>\n");
    ASSERT_EQ(mxml_form_toggle_set(buf, sizeof buf, &ifDisable_xml, 4, true), 0);
    EXPECT_EQ(std::string(buf), blanks(8) + "<disable delete=\"delete\"/>\n");
    ASSERT_EQ(mxml_form_empty_elmt(buf, sizeof buf, &ifDisable_xml, 1), 0);
    EXPECT_EQ(std::string(buf), blanks(2) + "<disable/>\n");
    ASSERT_EQ(mxml_form_int_value(buf, sizeof buf, &snmpTargetAddrTimeout_xml, -1500, 5), 0);
    EXPECT_EQ(std::string(buf), blanks(10) + "<timeout>-1500</timeout>\n");
    // By-length forms copy at most len characters: 8 of "router-1-extra" gives "router-1". A len
    // beyond the text stops at its end, and a negative len gives an empty element.
    ASSERT_EQ(mxml_form_value_by_len(buf, sizeof buf, &sysName_xml, "router-1-extra", 8, 3), 0);
    EXPECT_EQ(std::string(buf), blanks(6) + "<name>router-1</name>\n");
    ASSERT_EQ(mxml_form_value_by_len(buf, sizeof buf, &sysName_xml, "ab", 50, 3), 0);
    EXPECT_EQ(std::string(buf), blanks(6) + "<name>ab</name>\n");  // never past the text's end
    ASSERT_EQ(mxml_form_value_by_len(buf, sizeof buf, &sysName_xml, "ab", -4, 3), 0);
    EXPECT_EQ(std::string(buf), blanks(6) + "<name></name>\n");
    // The nokeyword form writes an empty element named by the given text, here the tag taken from
    // a catalogue entry.
    ASSERT_EQ(mxml_form_nokeyword_value(buf, sizeof buf, usmHMACSHAAuthProtocol_xml.mp_tag, 4), 0);
    EXPECT_EQ(std::string(buf), blanks(8) + "<sha/>\n");
}

// Levels are clamped: 25 gives 40 spaces, so 20 levels at most, and a negative level gives no
// indentation.
TEST(Mxml, IndentationIsClamped) {
    char buf[256];
    ASSERT_EQ(mxml_open_tag(buf, sizeof buf, &snmp_xml, 25, false), 0);
    EXPECT_EQ(std::string(buf), blanks(40) + "<snmp>\n");
    ASSERT_EQ(mxml_open_tag(buf, sizeof buf, &snmp_xml, -3, false), 0);
    EXPECT_EQ(std::string(buf), "<snmp>\n");
}

// The five XML special characters become entity references, both in element content and in the tag
// text of the nokeyword form.
TEST(Mxml, ValuesAreEscaped) {
    char buf[256];
    ASSERT_EQ(mxml_form_value(buf, sizeof buf, &sysContact_xml, "<ops> & \"noc\" 'x'", 3), 0);
    EXPECT_EQ(std::string(buf),
              blanks(6) + "<contact>&lt;ops&gt; &amp; &quot;noc&quot; &apos;x&apos;</contact>\n");
    ASSERT_EQ(mxml_form_nokeyword_value(buf, sizeof buf, "a<b", 0), 0);
    EXPECT_EQ(std::string(buf), "<a&lt;b/>\n");
}

// The escaped value must fit a fixed work area. 1023 plain characters succeed and 1024 fail. 300
// ampersands become 1500 characters once escaped, so they fail even though the raw text is short.
// A null value also fails.
TEST(Mxml, ValuesThatCannotBeEscapedIntoTheWorkAreaFail) {
    char buf[8192];
    EXPECT_EQ(mxml_form_value(buf, sizeof buf, &sysContact_xml, std::string(1023, 'a').c_str(), 3),
              0);
    EXPECT_EQ(mxml_form_value(buf, sizeof buf, &sysContact_xml, std::string(1024, 'a').c_str(), 3),
              1);
    EXPECT_EQ(mxml_form_value(buf, sizeof buf, &sysContact_xml, std::string(300, '&').c_str(), 3),
              1);
    EXPECT_EQ(mxml_form_value(buf, sizeof buf, &sysContact_xml, nullptr, 3), 1);
}

// The size counts the terminator: the line length plus one fits. One byte less returns 1 and
// leaves the line, minus its last character, still terminated. A zero size, a null buffer and a
// null path element each return 1.
TEST(Mxml, BufferOneTooSmallIsCut) {
    const std::string line = blanks(6) + "<contact>noc</contact>\n";
    char buf[64];
    ASSERT_EQ(mxml_form_value(buf, static_cast<int>(line.size()) + 1, &sysContact_xml, "noc", 3),
              0);
    EXPECT_EQ(std::string(buf), line);
    EXPECT_EQ(mxml_form_value(buf, static_cast<int>(line.size()), &sysContact_xml, "noc", 3), 1);
    EXPECT_EQ(std::string(buf), line.substr(0, line.size() - 1));
    EXPECT_EQ(mxml_form_value(buf, 0, &sysContact_xml, "noc", 3), 1);
    EXPECT_EQ(mxml_form_value(nullptr, 64, &sysContact_xml, "noc", 3), 1);
    EXPECT_EQ(mxml_open_tag(buf, sizeof buf, nullptr, 3, false), 1);
}

// open_path writes each ancestor from the top down, starting at level 2, and stores the given
// element's level in *level: sysContact gives <snmp> at 2 and <contact> at 3. close_path writes
// them in reverse from the given level, one shallower each time, stopping at zero indentation.
TEST(Mxml, Paths) {
    char buf[512];
    int level = -1;
    ASSERT_EQ(mxml_open_path(buf, sizeof buf, &sysContact_xml, &level), 0);
    EXPECT_EQ(std::string(buf), blanks(4) + "<snmp>\n" + blanks(6) + "<contact>\n");
    EXPECT_EQ(level, 3);
    ASSERT_EQ(mxml_close_path(buf, sizeof buf, &sysContact_xml, 3), 0);
    EXPECT_EQ(std::string(buf), blanks(6) + "</contact>\n" + blanks(4) + "</snmp>\n");
    ASSERT_EQ(mxml_close_path(buf, sizeof buf, &ifDisable_xml, 1), 0);
    EXPECT_EQ(std::string(buf), "  </disable>\n</interface>\n</interfaces>\n");
    ASSERT_EQ(mxml_close_path(buf, sizeof buf, &sysContact_xml, 0), 0);
    EXPECT_EQ(std::string(buf), "</contact>\n</snmp>\n");
    // A 13-element path starting at level 2 leaves its last element at level 14.
    ASSERT_EQ(mxml_open_path(buf, sizeof buf, &vacmAccessNotifyViewName_xml, &level), 0);
    EXPECT_EQ(level, 14);
    // With only 20 bytes, the output stops mid-tag, stays terminated, and the call fails.
    EXPECT_EQ(mxml_open_path(buf, 20, &sysContact_xml, nullptr), 1);
    EXPECT_EQ(std::string(buf), blanks(4) + "<snmp>\n" + blanks(6) + "<c");
}

// A two-element parent cycle makes both path calls return 1 instead of looping.
TEST(Mxml, CyclicParentChainIsRefused) {
    mxml_path a{"a", nullptr}, b{"b", &a};
    a.mp_parent = &b;
    char buf[4096];
    EXPECT_EQ(mxml_open_path(buf, sizeof buf, &a, nullptr), 1);
    EXPECT_EQ(mxml_close_path(buf, sizeof buf, &a, 3), 1);
}

// The calls for one change go in this order. The merge command opens two outer elements at levels
// 0 and 1. The parent path opens at level 2 and reports that level. The value goes one level
// deeper. Then the path and the command close in reverse order.
TEST(Mxml, SystemContactChangeComposes) {
    char part[512];
    std::string xml;
    int level = 0;
    ASSERT_EQ(mxml_open_merge_command(part, sizeof part), 0);
    xml += part;
    ASSERT_EQ(mxml_open_path(part, sizeof part, sysContact_xml.mp_parent, &level), 0);
    xml += part;
    ASSERT_EQ(
        mxml_form_value(part, sizeof part, &sysContact_xml, "ops <noc@example.net>", level + 1), 0);
    xml += part;
    ASSERT_EQ(mxml_close_path(part, sizeof part, sysContact_xml.mp_parent, level), 0);
    xml += part;
    ASSERT_EQ(mxml_close_merge_command(part, sizeof part), 0);
    xml += part;
    EXPECT_EQ(xml, "<load-configuration action = \"merge\">\n"
                   "  <configuration>\n"
                   "    <snmp>\n"
                   "      <contact>ops &lt;noc@example.net&gt;</contact>\n"
                   "    </snmp>\n"
                   "  </configuration>\n"
                   "</load-configuration>\n");
}

// These expectations pin each test's return value for pairs of status arguments. The create and
// destroy tests return 0 or 1, and the update test returns 0, 1 or 2 depending on all four
// arguments.
TEST(Mxml, RowTests) {
    EXPECT_EQ(mxml_create_test(4, 3), 1);
    EXPECT_EQ(mxml_create_test(1, 3), 1);
    EXPECT_EQ(mxml_create_test(5, 3), 0);  // createAndWait
    EXPECT_EQ(mxml_create_test(4, 2), 0);
    for (short s : {1, 2, 3}) EXPECT_EQ(mxml_destroy_test(s, 3), 1);
    EXPECT_EQ(mxml_destroy_test(4, 3), 0);
    EXPECT_EQ(mxml_destroy_test(1, 4), 0);
    EXPECT_EQ(mxml_update_test(2, 3, 1, 3), 2);
    EXPECT_EQ(mxml_update_test(2, 3, 2, 3), 1);
    EXPECT_EQ(mxml_update_test(1, 2, 2, 2), 0);
}

}  // namespace
