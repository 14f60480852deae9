// The line plug-in started inside the agent host: ADSL interfaces with line data, SNMP
// requests, interval closes, alarms, and what the plug-in left behind.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "agenthost_host.h"
#include "loopmib.h"
#include "quillkit.h"

namespace loopmib_test {

using Oid = std::vector<oidbase_subid>;

// adslMibObjects: every served table is one arc below it.
inline Oid object(oidbase_subid table, oidbase_subid column,
                  std::initializer_list<oidbase_subid> inst = {}) {
    Oid oid{1, 3, 6, 1, 2, 1, 10, 94, 1, 1, table, 1, column};
    oid.insert(oid.end(), inst);
    return oid;
}

// The ten-character profile name of an ifIndex as sub-identifiers.
inline Oid profile_inst(const std::string &name) { return Oid(name.begin(), name.end()); }

inline Oid with(Oid oid, const Oid &more) {
    oid.insert(oid.end(), more.begin(), more.end());
    return oid;
}

// The two TLVs of a line as the interface cache carries them, numbers in native order.
struct LineData {
    std::array<uint8_t, 292> counters{};
    std::array<uint8_t, 168> status{};
    std::size_t counters_len = 292;
    std::size_t status_len = 168;
    uint32_t rtid = 0;  // routing instance of the interface

    void word(std::size_t off, uint32_t v) { std::memcpy(counters.data() + off, &v, sizeof v); }
    void status_byte(std::size_t off, int v) { status[off] = static_cast<uint8_t>(v); }
    void status_word(std::size_t off, uint32_t v) {
        std::memcpy(status.data() + off, &v, sizeof v);
    }
    void status_text(std::size_t off, const std::string &text) {
        std::memcpy(status.data() + off, text.data(), text.size());
    }
};

// Word offsets in the counters TLV of the seconds counters.
inline constexpr std::size_t kAturLofs = 0, kAturLoss = 8, kAturLprs = 40, kAturEss = 80;
inline constexpr std::size_t kAtucLofs = 48, kAtucLoss = 56, kAtucEss = 84, kAtucInits = 288;

struct Logged {
    int priority;
    std::string tag;
    std::string text;
};

std::vector<Logged> &logged();

class Loopmib : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // An interface in the cache with line data, announced to the plug-in.
    void add_line(uint32_t ifindex, const LineData &data = {}, uint32_t port_type = ADSL_PORT_TYPE);
    // Replaces the line data the cache holds for the interface.
    void set_line(uint32_t ifindex, const LineData &data, uint32_t port_type = ADSL_PORT_TYPE);
    void delete_line(uint32_t ifindex);

    agenthost_result get(const Oid &name);
    agenthost_result getnext(const Oid &name, bool inclusive = false);
    // A getnext through the registration of one object only: past its last row it answers
    // AGENTHOST_NO_NEXT instead of moving on to the next object.
    agenthost_result getnext_in(const char *object_name, const Oid &name, bool inclusive = false);
    // The value of a get that must answer, as a number.
    int64_t number(const Oid &name);

    // Closes the current interval of one line at up-time second `second`.
    void close_interval(uint32_t ifindex, uint32_t second);

    std::string traces() const;

    std::vector<std::vector<uint8_t>> ext_;  // extension areas handed to the cache
};

}  // namespace loopmib_test
