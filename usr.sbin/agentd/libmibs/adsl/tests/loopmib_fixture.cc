/*
 * Implements the Loopmib test fixture around the agent host. SetUp resets the host, sends log
 * output into the static list that logged() returns, and starts the plug-in. set_line builds the
 * two extension TLVs of a line and keeps their buffers in ext_, because the interface record holds
 * only pointers to them. add_line and delete_line then hand the interface to the plug-in's add and
 * delete handlers. The query helpers wrap agenthost_request, and TearDown clears every line before
 * it checks that the host's pools, device messages and notifications are back to zero.
 */
#include "loopmib_fixture.h"

#include <cstdio>

namespace loopmib_test {

// A function-local static, so the lines outlive any one call; SetUp empties it at the start of
// each test.
std::vector<Logged> &logged() {
    static std::vector<Logged> lines;
    return lines;
}

namespace {

// Log callback: the text is formatted into 512 bytes, so vsnprintf cuts longer messages short; a
// null tag is stored as an empty string, and the third and fourth arguments are ignored.
void record_tagged(int priority, const char *tag, const char *, const char *const *,
                   const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    logged().push_back({priority, tag != nullptr ? tag : "", text});
}

}  // namespace

void Loopmib::SetUp() {
    agenthost_reset();
    logging_set_mode(LOGGING_MODE_SYSLOG);
    logging_register_logfunc(record_tagged);
    // Cleared after the callback is registered, so the list holds only this test's lines.
    logged().clear();
    // Every refresh reads the cache unless a test says otherwise.
    agenthost_set_cache_window(0, 0);
    // A start that returns zero or a negative number fails SetUp, and the test body does not run.
    ASSERT_GT(mib_adsl_init(0, nullptr), 0);
}

void Loopmib::TearDown() {
    // The lines have to be cleared first: the pool, message and notification checks below would
    // otherwise count the records of lines still held.
    if_adsl_clear();
    EXPECT_EQ(if_adsl_count(), 0u);
    EXPECT_EQ(agenthost_pool_live(2), 0) << "every record goes back to the pool";
    EXPECT_EQ(agenthost_pool_bad_frees(), 0);
    EXPECT_EQ(agenthost_rts_live(), 0) << "every device message is released";
    EXPECT_EQ(agenthost_trap_live(), 0) << "every notification is released";
    logging_register_logfunc(nullptr);
}

void Loopmib::set_line(uint32_t ifindex, const LineData &data, uint32_t port_type) {
    // Each TLV is written into 512 bytes and then cut down to the length agenthost_tlv_append
    // reports used.
    std::vector<uint8_t> ext1(512), ext2(512);
    std::size_t used1 = 0, used2 = 0;
    ASSERT_EQ(agenthost_tlv_append(ext1.data(), ext1.size(), &used1, 130, data.counters.data(),
                                   static_cast<uint16_t>(data.counters_len)),
              0);
    ASSERT_EQ(agenthost_tlv_append(ext2.data(), ext2.size(), &used2, 129, data.status.data(),
                                   static_cast<uint16_t>(data.status_len)),
              0);
    ext1.resize(used1);
    ext2.resize(used2);
    // Moving a vector keeps its heap buffer, so the pointers taken below stay valid while ext_
    // grows; buffers from earlier calls stay in ext_ until the fixture is destroyed.
    ext_.push_back(std::move(ext1));
    ext_.push_back(std::move(ext2));
    const std::string name = "at-0/0/" + std::to_string(ifindex);
    agenthost_ifd ifd{};
    ifd.hi_ifindex = ifindex;
    ifd.hi_name = name.c_str();
    ifd.hi_port_type = port_type;
    // For example, ifIndex 10 gets device index 1010.
    ifd.hi_ifd_index = ifindex + 1000;
    ifd.hi_rtid = data.rtid;
    ifd.hi_ext[0] = ext_[ext_.size() - 2].data();
    ifd.hi_ext_length[0] = static_cast<uint32_t>(ext_[ext_.size() - 2].size());
    ifd.hi_ext[1] = ext_.back().data();
    ifd.hi_ext_length[1] = static_cast<uint32_t>(ext_.back().size());
    ASSERT_EQ(agenthost_if_set(&ifd), 0);
}

void Loopmib::add_line(uint32_t ifindex, const LineData &data, uint32_t port_type) {
    set_line(ifindex, data, port_type);
    if_handle intf{};
    // The handle is looked up by SNMP ifIndex, so set_line must have put the interface in the
    // cache first.
    ASSERT_EQ(get_if_handle_by_snmpid(ifindex, &intf), 0);
    // The add handler itself decides by port type; call it for any interface.
    ASSERT_EQ(agenthost_if_call(2, AGENTHOST_IF_ADD, &intf), 0);
}

void Loopmib::delete_line(uint32_t ifindex) {
    if_handle intf{};
    ASSERT_EQ(get_if_handle_by_snmpid(ifindex, &intf), 0);
    ASSERT_EQ(agenthost_if_call(2, AGENTHOST_IF_DELETE, &intf), 0);
}

agenthost_result Loopmib::get(const Oid &name) {
    // The fourth field is the inclusive flag, always 0 for a get.
    agenthost_query q{name.data(), static_cast<int>(name.size()), NS_MIB_OP_GET, 0, 0};
    agenthost_result r{};
    EXPECT_EQ(agenthost_request(&q, &r), 0);
    return r;
}

agenthost_result Loopmib::getnext(const Oid &name, bool inclusive) {
    agenthost_query q{name.data(), static_cast<int>(name.size()), NS_MIB_OP_GETNEXT,
                      inclusive ? 1 : 0, 0};
    agenthost_result r{};
    EXPECT_EQ(agenthost_request(&q, &r), 0);
    return r;
}

// Goes through the registrations in order and queries only the first one whose name matches; an
// unknown name adds a failure and returns a zeroed result.
agenthost_result Loopmib::getnext_in(const char *object_name, const Oid &name, bool inclusive) {
    agenthost_result r{};
    for (int i = 0; i < agenthost_reg_count(); ++i) {
        agenthost_reg reg{};
        EXPECT_EQ(agenthost_reg_get(i, &reg), 0);
        if (std::strcmp(reg.hr_name, object_name) != 0) continue;
        agenthost_query q{name.data(), static_cast<int>(name.size()), NS_MIB_OP_GETNEXT,
                          inclusive ? 1 : 0, 0};
        EXPECT_EQ(agenthost_request_reg(i, &q, &r), 0);
        return r;
    }
    ADD_FAILURE() << object_name << " is not registered";
    return r;
}

int64_t Loopmib::number(const Oid &name) {
    const agenthost_result r = get(name);
    EXPECT_EQ(r.ar_status, AGENTHOST_VALUE);
    // INTEGER values come from the signed field, every other type from the unsigned one.
    if (r.ar_type == NS_MIB_TYPE_INTEGER) return r.ar_int;
    return static_cast<int64_t>(r.ar_uint);
}

void Loopmib::close_interval(uint32_t ifindex, uint32_t second) {
    // The clock is set first, so the close is recorded at that second; the assertion requires the
    // host to report exactly 1.
    agenthost_clock_set(second, 0);
    ASSERT_EQ(agenthost_intstats_close_now(ifindex), 1);
}

// Every trace is followed by a newline, so zero traces give an empty string.
std::string Loopmib::traces() const {
    std::string all;
    for (int i = 0; i < agenthost_trace_count(); ++i) {
        all += agenthost_trace_get(i, nullptr, nullptr);
        all += '\n';
    }
    return all;
}

}  // namespace loopmib_test
