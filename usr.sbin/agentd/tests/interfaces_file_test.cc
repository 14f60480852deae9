// The interfaces file: what a good file gives, where a bad one fails, and the TLV
// bytes the plug-ins read.
#include "interfaces_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using agentd::parse_interfaces;

const char kGood[] = R"(# two lines and an Ethernet port
interface 5 at-0/0/0
    atur-snr-margin-halfdb -7
    atur-errored-seconds 4294967295
    atur-serial "SN 0001 # not a comment"
    atuc-vendor-id ABCDEFGH
    init-failure-code 15
    alarms atur-los 0x4000
interface 12 at-0/0/1
  link down

interface 3 ge-0/0/0
	port-type 6
)";

// Interfaces keep file order. Interface 5 has no port-type line yet gets 63, and its link is up
// without a link line. "atur-los 0x4000" gives 0x4080: the named alarm contributes 0x80, ORed with
// the hex value. Interface 12 sets only link, which is held in link_up and not in fields.
TEST(InterfacesFile, GoodFileGivesEveryInterfaceInOrder) {
    const auto r = parse_interfaces(kGood);
    ASSERT_TRUE(r.model) << r.error.text();
    const auto &ifs = r.model->interfaces;
    ASSERT_EQ(ifs.size(), 3u);
    EXPECT_EQ(ifs[0].ifindex, 5u);
    EXPECT_EQ(ifs[0].name, "at-0/0/0");
    EXPECT_EQ(ifs[0].port_type, 63u);
    EXPECT_TRUE(ifs[0].link_up);
    EXPECT_EQ(ifs[0].alarms, 0x4080u);
    EXPECT_EQ(ifs[0].line, 2);
    EXPECT_EQ(ifs[1].ifindex, 12u);
    EXPECT_FALSE(ifs[1].link_up);
    EXPECT_TRUE(ifs[1].fields.empty());
    EXPECT_EQ(ifs[2].port_type, 6u);
    EXPECT_EQ(ifs[2].line, 12);
}

// Empty text, blank lines and comment-only lines, including an indented comment and a CRLF ending,
// all give a model with no interfaces rather than an error.
TEST(InterfacesFile, EmptyAndCommentOnlyFilesHaveNoInterfaces) {
    for (const char *text : {"", "\n\n", "# nothing\n   # still nothing\r\n"}) {
        const auto r = parse_interfaces(text);
        ASSERT_TRUE(r.model) << r.error.text();
        EXPECT_TRUE(r.model->interfaces.empty());
    }
}

TEST(InterfacesFile, ErrorsNameTheLineAndTheFault) {
    struct Case {
        const char *text;
        int line;
        const char *message;
    };
    const Case cases[] = {
        {"port-type 63\n", 1, "before the first interface line"},
        {"interface 0 at-0\n", 1, "ifIndex must be a number from 1 to 2147483647"},
        {"interface 2147483648 at-0\n", 1, "ifIndex must be a number"},
        {"interface +5 at-0\n", 1, "ifIndex must be a number"},
        {"interface 5\n", 1, "needs an ifIndex and a name"},
        {"interface 5 a b\n", 1, "unexpected \"b\" after the name"},
        {"interface 5 a\ninterface 5 b\n", 2, "ifIndex 5 is already used on line 1"},
        {"interface 5 a\ninterface 6 a\n", 2, "interface a is already defined on line 1"},
        {"interface 5 a\n link sideways\n", 2, "link must be up or down"},
        {"interface 5 a\n colour red\n", 2, "unknown setting \"colour\""},
        {"interface 5 a\n atur-lof-seconds 4294967296\n", 2, "from 0 to 4294967295"},
        {"interface 5 a\n atur-lof-seconds -1\n", 2, "from 0 to 4294967295"},
        {"interface 5 a\n atur-lof-seconds 12abc\n", 2, "not \"12abc\""},
        {"interface 5 a\n atur-snr-margin-halfdb 128\n", 2, "from -128 to 127"},
        {"interface 5 a\n atur-attenuation-halfdb -1\n", 2, "from 0 to 255"},
        {"interface 5 a\n atur-lof maybe\n", 2, "must be yes or no"},
        {"interface 5 a\n atur-vendor-id 123456789\n", 2, "at most 8 characters, not 9"},
        {"interface 5 a\n atur-serial \"open\n", 2, "unclosed quote"},
        {"interface 5 a\n atur-serial\n", 2, "needs a value"},
        {"interface 5 a\n alarms atur-los loud\n", 2, "unknown alarm \"loud\""},
        {"interface 5 a\n alarms\n", 2, "alarms needs"},
        {"interface 5 a\n link up\n\n link down\n", 4, "given twice"},
        {"interface 5 a\n atur-serial x\x01y\n", 2, "character 0x01 is not allowed"},
        {"interface 5 a\n atur-serial caf\xc3\xa9\n", 2, "character 0xc3"},
    };
    for (const auto &c : cases) {
        const auto r = parse_interfaces(c.text);
        ASSERT_FALSE(r.model) << c.text;
        EXPECT_EQ(r.error.line, c.line) << c.text;
        EXPECT_NE(r.error.message.find(c.message), std::string::npos)
            << c.text << " gave " << r.error.text();
    }
    // A NUL byte stops no scan: the fault is reported on its own line.
    const auto r = parse_interfaces(std::string_view("interface 5 a\n# x\n\0\n", 20));
    // The explicit length of 20 covers every byte through the final newline. A plain C string
    // would end at the NUL, leaving no faulty line.
    ASSERT_FALSE(r.model);
    EXPECT_EQ(r.error.text(), "line 3: character 0x00 is not allowed");
}

// The same setting on two interfaces is not "given twice": the duplicate check starts afresh at
// each interface line.
TEST(InterfacesFile, DuplicateSettingsAreCountedPerInterface) {
    const auto r = parse_interfaces("interface 1 a\n link up\ninterface 2 b\n link up\n");
    ASSERT_TRUE(r.model) << r.error.text();
}

template <typename T> T read_at(const std::vector<uint8_t> &v, size_t offset) {
    T x;
    std::memcpy(&x, v.data() + offset, sizeof x);
    return x;
}

// Settings land in one of two fixed-size TLVs: counters of kLineCountersLength bytes and status of
// kLineStatusLength bytes. Counters are 32-bit, so 4000000000 fits. Half-dB margins are signed
// bytes (-3), attenuations unsigned (200). "yes" becomes 1. The serial is zero-padded to 32 bytes
// from offset 88, while a 16-character version fills its 16 bytes at 128. A failure code sets a
// presence byte at 164 and its value at 167.
TEST(InterfacesFile, LineDataLandsAtItsTlvOffsets) {
    const auto r = parse_interfaces("interface 7 at-1/0/0\n"
                                    " atur-lof-seconds 11\n"
                                    " atur-errored-seconds 4000000000\n"
                                    " atuc-initializations 3\n"
                                    " atuc-chan-uncorrected-blocks 77\n"
                                    " atuc-lsq 1\n"
                                    " atur-los yes\n"
                                    " atur-snr-margin-halfdb -3\n"
                                    " atuc-attenuation-halfdb 200\n"
                                    " atur-chan-rate-kbps 8000\n"
                                    " atur-serial ABC\n"
                                    " atur-version 0123456789abcdef\n"
                                    " init-failure-code 45\n");
    ASSERT_TRUE(r.model) << r.error.text();
    const auto &i = r.model->interfaces[0];

    const auto counters = i.line_tlv(agentd::kTlvLineCounters);
    ASSERT_EQ(counters.size(), agentd::kLineCountersLength);
    EXPECT_EQ(read_at<uint32_t>(counters, 0), 11u);
    EXPECT_EQ(read_at<uint32_t>(counters, 80), 4000000000u);
    EXPECT_EQ(read_at<uint32_t>(counters, 288), 3u);
    EXPECT_EQ(read_at<uint32_t>(counters, 204), 77u);
    EXPECT_EQ(read_at<uint32_t>(counters, 128), 1u);
    EXPECT_EQ(read_at<uint32_t>(counters, 8), 0u);  // not given: zero

    const auto status = i.line_tlv(agentd::kTlvLineStatus);
    ASSERT_EQ(status.size(), agentd::kLineStatusLength);
    EXPECT_EQ(status[9], 1);
    EXPECT_EQ(read_at<int8_t>(status, 26), -3);
    EXPECT_EQ(status[31], 200);
    EXPECT_EQ(read_at<uint32_t>(status, 32), 8000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&status[88]), 4), std::string("ABC\0", 4));
    EXPECT_EQ(status[88 + 31], 0);  // padded to the full width
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&status[128]), 16), "0123456789abcdef");
    EXPECT_EQ(status[164], 1);  // a failure code is present
    EXPECT_EQ(status[167], 45);
}

// Link and alarms are not line data, so both TLVs come back empty instead of as zero-filled
// blocks.
TEST(InterfacesFile, InterfaceWithoutLineDataHasNoTlvs) {
    const auto r = parse_interfaces("interface 7 at-1/0/0\n link down\n alarms none\n");
    ASSERT_TRUE(r.model);
    EXPECT_TRUE(r.model->interfaces[0].line_tlv(agentd::kTlvLineStatus).empty());
    EXPECT_TRUE(r.model->interfaces[0].line_tlv(agentd::kTlvLineCounters).empty());
}

// This checks every entry of line_fields(): U32 takes 4 bytes, Text takes its declared width and
// any other kind takes 1. Each field must end within its TLV's length. Any tlv other than status
// is checked against the counters length.
TEST(InterfacesFile, EveryFieldFitsItsTlv) {
    for (const auto &f : agentd::line_fields()) {
        const size_t length = f.tlv == agentd::kTlvLineStatus ? agentd::kLineStatusLength
                                                              : agentd::kLineCountersLength;
        const size_t width = f.kind == agentd::FieldKind::U32    ? 4
                             : f.kind == agentd::FieldKind::Text ? f.width
                                                                 : 1;
        EXPECT_LE(f.offset + width, length) << f.key;
    }
}

}  // namespace
