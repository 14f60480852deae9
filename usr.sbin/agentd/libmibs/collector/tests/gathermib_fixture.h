// The collector plug-in started inside the agent host: collector PICs with scripted
// statistics replies and file answers, SNMP requests (held back ones completed through the
// host's completion callback), PIC messages, and what the plug-in left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "agenthost_host.h"
#include "gathermib.h"
#include "quillkit.h"

namespace gathermib_test {

using Oid = std::vector<oidbase_subid>;
using Bytes = std::vector<uint8_t>;

// vrxCollectorMIB: group 1 global scalars, 2 PIC table, 3 file table, 4 notification objects.
inline Oid coll(std::initializer_list<oidbase_subid> rest) {
    Oid oid{1, 3, 6, 1, 4, 1, 32473, 3, 28};
    oid.insert(oid.end(), rest);
    return oid;
}
inline Oid pic_col(oidbase_subid column, std::initializer_list<oidbase_subid> inst = {}) {
    Oid oid = coll({2, 1, column});
    oid.insert(oid.end(), inst);
    return oid;
}
// A file-table instance: ifIndex, then the name length-prefixed.
inline Oid file_inst(uint32_t ifindex, const std::string &name) {
    Oid inst{ifindex, static_cast<oidbase_subid>(name.size())};
    inst.insert(inst.end(), name.begin(), name.end());
    return inst;
}
inline Oid file_col(oidbase_subid column, const Oid &inst = {}) {
    Oid oid = coll({3, 1, column});
    oid.insert(oid.end(), inst.begin(), inst.end());
    return oid;
}

template <typename T> void put(Bytes &b, std::size_t off, T v) {
    std::memcpy(b.data() + off, &v, sizeof v);
}
template <typename T> T get_at(const uint8_t *p, std::size_t off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}

// A PIC statistics reply: 32 bytes of head, then the 528-byte block.
Bytes stats_reply(uint64_t created, uint64_t destroyed, uint64_t ftp_files = 0);
// A file-statistics message ('C') of a PIC.
Bytes file_msg(uint32_t ifd_index, const std::string &name, uint32_t raw_state = 1,
               uint64_t records = 0);
Bytes end_marker(uint32_t ifd_index);
// A PIC notification message of this type with room for every field.
Bytes pic_msg(char type, std::size_t length, uint8_t op = 1);

struct Logged {
    int priority;
    std::string tag;
    std::string text;
};
std::vector<Logged> &logged();

// A collector PIC as the fixture numbers them: ifIndex 500 + n, device index 100 + n.
inline uint32_t pic_ifindex(int n) { return 500u + static_cast<uint32_t>(n); }
inline uint32_t pic_ifd(int n) { return 100u + static_cast<uint32_t>(n); }
inline std::string pic_name(int n) { return "cp-1/0/" + std::to_string(n); }

class Gathermib : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A collector PIC in the interface cache, announced to the plug-in, with a statistics
    // reply scripted.
    void add_pic(int n, uint32_t rtid = 0, uint32_t port_type = VRXCOLL_PORT_TYPE);
    void delete_pic(int n);

    agenthost_result request(int op, const Oid &name, bool inclusive = false, uint32_t rtid = 0);
    agenthost_result get(const Oid &name, uint32_t rtid = 0) {
        return request(NS_MIB_OP_GET, name, false, rtid);
    }
    agenthost_result getnext(const Oid &name, uint32_t rtid = 0) {
        return request(NS_MIB_OP_GETNEXT, name, false, rtid);
    }
    // Delivers an asynchronous message now.
    void deliver(const Bytes &msg);
    // Queues a PIC's answers to its next file statistics request (delay in ms each).
    void answer_files(int n, const std::vector<Bytes> &msgs, uint32_t delay_ms = 10);

    std::string traces() const;
    bool traced(const std::string &text) const { return traces().find(text) != std::string::npos; }

    // Results of held-back requests, in completion order.
    std::vector<agenthost_result> completed_;
};

}  // namespace gathermib_test
