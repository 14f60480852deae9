// interfaces_file.h - the interfaces file of corvo-agentd: the interfaces the agent
// serves and the line data its plug-ins read (format: README.md in this folder).
//
// parse_interfaces() turns the file's bytes into a model or an error that names the
// line; it reads nothing else and keeps no state, so a fuzzer can feed it any bytes.
// line_tlv() lays out one interface's line data as the value of a device-message TLV,
// the form the plug-ins read from the interface cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collector_data.h"

namespace agentd {

// Device-message TLV types of the line data.
inline constexpr uint16_t kTlvLineStatus = 129;    // flags, margins, rates, inventory
inline constexpr uint16_t kTlvLineCounters = 130;  // cumulative counters, 32-bit words

// How a field's value is stored in its TLV (numbers in native byte order).
enum class FieldKind : uint8_t {
    U32,      // unsigned 32-bit word
    U8,       // unsigned byte
    S8,       // signed byte
    Flag,     // byte 0 or 1, written "yes"/"no" or 1/0
    Text,     // octets of a fixed width, NUL-padded
    Failure,  // initialization failure code: byte at `offset`, and 1 at `offset` - 3
};

// One line-data key of the file and the TLV bytes it feeds.
struct FieldLayout {
    const char *key;
    uint16_t tlv;
    uint16_t offset;
    FieldKind kind;
    uint16_t width;  // Text only: the octets stored
};

// Every line-data key, in the order README.md lists them.
const std::vector<FieldLayout> &line_fields();

// Value length of each TLV: enough for its highest field.
inline constexpr uint16_t kLineStatusLength = 168;
inline constexpr uint16_t kLineCountersLength = 292;

// Alarm bits of the interface alarm messages, by their names in the file.
struct AlarmName {
    const char *name;
    uint32_t bit;
};
const std::vector<AlarmName> &alarm_names();

struct FieldValue {
    const FieldLayout *layout;
    int64_t number;    // numeric kinds
    std::string text;  // Text
};

struct Interface {
    uint32_t ifindex = 0;
    std::string name;
    uint32_t port_type = 63;  // ADSL unless the file says otherwise
    bool link_up = true;
    uint32_t alarms = 0;
    int line = 0;  // where its block starts
    std::vector<FieldValue> fields;
    CollectorData collector;  // what a collector PIC (port-type 56) answers and sends

    // The value of one TLV (kTlvLineStatus or kTlvLineCounters): the interface's
    // fields at their offsets, everything else zero. Empty when the interface has no
    // field of that TLV.
    std::vector<uint8_t> line_tlv(uint16_t type) const;
};

struct Model {
    std::vector<Interface> interfaces;  // in file order; ifIndex values unique
};

struct ParseError {
    int line;  // 1-based
    std::string message;
    // "line N: message"
    std::string text() const;
};

// The model of the file's bytes, or why not. Never throws for bad input; throws only
// std::bad_alloc.
struct ParseResult {
    std::optional<Model> model;
    ParseError error{0, ""};
};
ParseResult parse_interfaces(std::string_view bytes);

}  // namespace agentd
