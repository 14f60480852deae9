// The collector part of the interfaces file: PIC statistics, files and events laid out as
// the collector plug-in reads them, and the faults a bad line is rejected with.
#include <gtest/gtest.h>

#include <cstring>

#include "interfaces_file.h"

namespace agentd {
namespace {

// Reads a T from byte offset off with memcpy, so offsets with no alignment can be read without
// breaking alignment or aliasing rules. The value comes out in host byte order. Nothing checks the
// bounds, so the caller must keep off + sizeof(T) within m.
template <typename T> T at(const std::vector<uint8_t> &m, std::size_t off) {
    T v;
    std::memcpy(&v, m.data() + off, sizeof v);
    return v;
}

// One PIC interface with statistics, two files and three events. Every setting must land at a
// fixed offset of the buffer the collector plug-in reads.
TEST(CollectorFile, PicStatisticsFilesAndEventsBecomeMessages) {
    const ParseResult r = parse_interfaces("interface 20 cp-1/0/0\n"
                                           " port-type 56\n"
                                           " pic-created-files 120\n"
                                           " pic-created-file-rate 7\n"
                                           " pic-stats-delay-ms 30\n"
                                           " file flows-1.gz records 500 raw-state 4\n"
                                           " file flows-2.gz\n"
                                           " event memory-overload overload set free 12\n"
                                           " event destination status available address "
                                           "192.0.2.9 url ftp://192.0.2.9/in\n"
                                           " event switchover from 10.0.0.1 to 10.0.0.2 "
                                           "from-type secondary\n");
    ASSERT_TRUE(r.model) << r.error.text();
    const CollectorData &c = r.model->interfaces[0].collector;
    EXPECT_EQ(c.stats_delay_ms, 30u);

    // The statistics reply is 560 bytes. pic-created-files is read as 64 bits at 32 + 72 = 104,
    // and pic-created-file-rate as 32 bits at 32 + 420 = 452.
    const std::vector<uint8_t> reply = c.stats_reply();
    ASSERT_EQ(reply.size(), 560u);
    EXPECT_EQ(at<uint64_t>(reply, 32 + 72), 120u);
    EXPECT_EQ(at<uint32_t>(reply, 32 + 420), 7u);

    // file_answers gives one message per file line, in file order, plus a trailing end marker, so
    // two files give three messages. The ifIndex passed in comes back at offset 100. The name is
    // NUL-terminated at offset 108.
    const auto files = c.file_answers(20);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0][5], 'C');
    EXPECT_EQ(at<uint64_t>(files[0], 40), 500u);
    EXPECT_EQ(at<uint32_t>(files[0], 92), 4u);
    EXPECT_EQ(at<uint32_t>(files[0], 100), 20u);
    EXPECT_STREQ(reinterpret_cast<const char *>(files[0].data() + 108), "flows-1.gz");
    EXPECT_EQ(at<uint32_t>(files[1], 92), 1u) << "open by default";
    EXPECT_EQ(at<uint32_t>(files[2], 104), 1u) << "the end marker comes last";

    // event_messages gives one message per event line, in file order. For memory-overload, "free
    // 12" sits at 44, the ifIndex at 48, and "set" gives 1 at 52.
    const auto events = c.event_messages(20);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0][5], 'A');
    EXPECT_EQ(at<uint32_t>(events[0], 48), 20u);
    EXPECT_EQ(at<uint32_t>(events[0], 52), 1u);
    EXPECT_EQ(at<uint32_t>(events[0], 44), 12u);
    EXPECT_EQ(events[1][5], '>');
    EXPECT_EQ(events[1][300], 2);
    const uint8_t addr[4] = {192, 0, 2, 9};
    // The IPv4 address is stored as its four bytes in the order written, followed by the url as a
    // NUL-terminated string at 44.
    EXPECT_EQ(std::memcmp(events[1].data() + 36, addr, 4), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(events[1].data() + 44), "ftp://192.0.2.9/in");
    const std::vector<uint8_t> &sw = events[2];
    EXPECT_EQ(sw[4], 98);
    EXPECT_EQ(sw[5], 'O');
    EXPECT_EQ(sw[24], 4);
    // The switchover message carries, at offset 20, where its payload starts. The ASSERT_LE keeps
    // the reads at payload + 14 through payload + 27 inside the buffer before any of them happens.
    const uint16_t payload = at<uint16_t>(sw, 20);
    ASSERT_LE(payload + 28u, sw.size());
    EXPECT_EQ(at<uint16_t>(sw, payload + 14u), 20u);
    EXPECT_EQ(sw[payload + 24u], 2) << "from-type secondary";
    EXPECT_EQ(sw[payload + 27u], 1);
}

TEST(CollectorFile, BadLinesAreRejectedWithTheirFault) {
    const struct {
        const char *setting;
        const char *error;
    } cases[] = {
        {"pic-created-files -1", "line 2: pic-created-files must be a number"},
        {"pic-created-file-rate 4294967296", "line 2: pic-created-file-rate must be a number"},
        {"file", "line 2: file needs a name of 1 to 115 characters"},
        {"file a records", "line 2: \"records\" needs a value"},
        {"file a colour blue", "line 2: unknown file setting \"colour\""},
        {"event reboot", "line 2: unknown event \"reboot\""},
        {"event flow-overload type medium", "line 2: type must be soft or hard"},
        {"event destination address 300.1.1.1", "line 2: address must be an IPv4 address"},
        {"event memory-overload url x", "line 2: unknown memory-overload setting \"url\""},
        {"file-answers some", "line 2: file-answers must be all or none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        const ParseResult r =
            parse_interfaces(std::string("interface 20 cp-1/0/0\n ") + c.setting + "\n");
        ASSERT_FALSE(r.model);
        EXPECT_EQ(r.error.text().rfind(c.error, 0), 0u) << r.error.text();
    }
    // A setting repeated within one interface fails on the line of its second occurrence.
    const ParseResult twice =
        parse_interfaces("interface 20 cp\n pic-ftp-files 1\n pic-ftp-files 2\n");
    ASSERT_FALSE(twice.model);
    EXPECT_EQ(twice.error.text(), "line 3: \"pic-ftp-files\" is given twice for this interface");
    // 116 characters is one more than the 115 that the file-name error allows.
    const std::string long_name(116, 'f');
    EXPECT_FALSE(parse_interfaces("interface 20 cp\n file " + long_name + "\n").model);
}

}  // namespace
}  // namespace agentd
