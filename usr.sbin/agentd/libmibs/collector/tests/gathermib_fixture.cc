/*
 * Runs the collector plug-in inside the agent host for each test and gives the tests ways to drive
 * it and inspect it. SetUp resets the host, routes the plug-in's log lines into logged() and its
 * held-back answers into completed_, then starts the plug-in. The builders lay out raw messages at
 * fixed byte offsets in zeroed buffers, so any field a test leaves alone reads as zero. TearDown
 * shuts the plug-in down and then checks that no record, deferred request, message or notification
 * is still live, so each test must leave everything releasable.
 */
#include "gathermib_fixture.h"

#include <cstdio>

namespace gathermib_test {

// A function-local static, so it outlives each test; SetUp clears it, and record_tagged appends to
// it in call order.
std::vector<Logged> &logged() {
    static std::vector<Logged> lines;
    return lines;
}

namespace {

// Formats into a 512-byte buffer, so vsnprintf cuts longer text short; a null tag is stored as ""
// so the std::string is never built from null.
void record_tagged(int priority, const char *tag, const char *, const char *const *,
                   const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    logged().push_back({priority, tag != nullptr ? tag : "", text});
}

// arg is the completed_ vector that SetUp registers; each held-back answer is copied in the order
// the host completes it.
void on_completion(void *arg, const agenthost_result *result) {
    static_cast<std::vector<agenthost_result> *>(arg)->push_back(*result);
}

}  // namespace

// The reply is 560 bytes: a 32-byte head, then the block, with each counter at 32 plus its block
// offset; every other field stays zero.
Bytes stats_reply(uint64_t created, uint64_t destroyed, uint64_t ftp_files) {
    Bytes b(560);
    put<uint64_t>(b, 32 + VRXCPIC_ST_CREATED_FILES, created);
    put<uint64_t>(b, 32 + VRXCPIC_ST_DESTROYED_FILES, destroyed);
    put<uint64_t>(b, 32 + VRXCPIC_ST_FTP_FILES, ftp_files);
    return b;
}

// 224 bytes: type 'C' at byte 5, 1 at byte 6, record count at 40, raw state at 92, device index at
// 100 and the name from 108. At most 116 name bytes are copied, so a 116-byte name fills the field
// with no terminator, while a shorter one ends at the zero bytes that follow it.
Bytes file_msg(uint32_t ifd_index, const std::string &name, uint32_t raw_state, uint64_t records) {
    Bytes b(224);
    b[5] = 'C';
    b[6] = 1;
    put<uint64_t>(b, 40, records);
    put<uint32_t>(b, 92, raw_state);
    put<uint32_t>(b, 100, ifd_index);
    std::memcpy(b.data() + 108, name.data(), std::min<std::size_t>(name.size(), 116));
    return b;
}

// An end marker is an empty-named file message with 1 written at offset 104.
Bytes end_marker(uint32_t ifd_index) {
    Bytes b = file_msg(ifd_index, "");
    put<uint32_t>(b, 104, 1);
    return b;
}

// Only the type and op bytes are set; callers write the other fields at their offsets.
Bytes pic_msg(char type, std::size_t length, uint8_t op) {
    Bytes b(length);
    b[5] = static_cast<uint8_t>(type);
    b[6] = op;
    return b;
}

// The host is reset first, and the log function and completion callback are installed before
// mib_coll_init, so lines and answers from start-up are captured too.
void Gathermib::SetUp() {
    agenthost_reset();
    logging_set_mode(LOGGING_MODE_SYSLOG);
    logging_register_logfunc(record_tagged);
    logged().clear();
    agenthost_set_completion(on_completion, &completed_);
    ASSERT_EQ(mib_coll_init(0, nullptr), 0);
}

// Shutdown comes first, so held-back requests are answered and records are returned before the
// leak checks; the hooks are removed afterwards.
void Gathermib::TearDown() {
    vrxcoll_shutdown();
    EXPECT_EQ(vrxcpic_count(), 0u);
    EXPECT_EQ(vrxcpicfile_count(), 0u);
    EXPECT_EQ(agenthost_deferred_count(), 0) << "every held-back request is answered";
    EXPECT_EQ(agenthost_pool_live(VRXCOLL_POOL), 0) << "every record goes back to the pool";
    EXPECT_EQ(agenthost_pool_bad_frees(), 0);
    EXPECT_EQ(agenthost_rts_live(), 0) << "every message is released";
    EXPECT_EQ(agenthost_rts_bad_releases(), 0) << "no message is released twice";
    EXPECT_EQ(agenthost_trap_live(), 0) << "every notification is released";
    agenthost_set_completion(nullptr, nullptr);
    logging_register_logfunc(nullptr);
}

// The interface entry and the scripted statistics must exist before AGENTHOST_IF_ADD announces the
// PIC. PIC n reports 10·n files created and n destroyed, for example 20 and 2 for PIC 2.
void Gathermib::add_pic(int n, uint32_t rtid, uint32_t port_type) {
    const std::string name = pic_name(n);
    agenthost_ifd ifd{};
    ifd.hi_ifindex = pic_ifindex(n);
    ifd.hi_name = name.c_str();
    ifd.hi_port_type = port_type;
    ifd.hi_link = 1;
    ifd.hi_type = 2;
    ifd.hi_ifd_index = pic_ifd(n);
    ifd.hi_rtid = rtid;
    ASSERT_EQ(agenthost_if_set(&ifd), 0);
    const Bytes reply = stats_reply(10u * static_cast<uint64_t>(n), static_cast<uint64_t>(n));
    ASSERT_EQ(agenthost_rts_set_stats_reply(pic_ifd(n), reply.data(),
                                            static_cast<uint32_t>(reply.size()), 0, 0),
              0);
    if_handle intf{};
    ASSERT_EQ(get_if_handle_by_snmpid(pic_ifindex(n), &intf), 0);
    ASSERT_EQ(agenthost_if_call(VRXCOLL_POOL, AGENTHOST_IF_ADD, &intf), 0);
}

void Gathermib::delete_pic(int n) {
    if_handle intf{};
    ASSERT_EQ(get_if_handle_by_snmpid(pic_ifindex(n), &intf), 0);
    ASSERT_EQ(agenthost_if_call(VRXCOLL_POOL, AGENTHOST_IF_DELETE, &intf), 0);
}

// The host call is expected to return 0 even when the answer is held back; the outcome is read
// from the zeroed result.
agenthost_result Gathermib::request(int op, const Oid &name, bool inclusive, uint32_t rtid) {
    agenthost_query q{name.data(), static_cast<int>(name.size()), op, inclusive ? 1 : 0, rtid};
    agenthost_result r{};
    EXPECT_EQ(agenthost_request(&q, &r), 0);
    return r;
}

// Any non-negative return from the host counts as delivered.
void Gathermib::deliver(const Bytes &msg) {
    ASSERT_GE(agenthost_rts_deliver(msg.data(), static_cast<uint32_t>(msg.size()), 0), 0);
}

// Each message is queued under the PIC's name with the same delay.
void Gathermib::answer_files(int n, const std::vector<Bytes> &msgs, uint32_t delay_ms) {
    for (const Bytes &m : msgs) {
        ASSERT_EQ(agenthost_rts_add_file_answer(pic_name(n).c_str(), m.data(),
                                                static_cast<uint32_t>(m.size()), delay_ms),
                  0);
    }
}

// Joins every host trace, one per line, so traced() can search all of them with a single substring
// match.
std::string Gathermib::traces() const {
    std::string all;
    for (int i = 0; i < agenthost_trace_count(); ++i) {
        all += agenthost_trace_get(i, nullptr, nullptr);
        all += '\n';
    }
    return all;
}

}  // namespace gathermib_test
