// The interfaces file of corvo-agentd: a line-oriented text read into a model, and the
// TLV layout the plug-ins read the line data from.
#include "interfaces_file.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace agentd {

namespace {

// Offsets are bytes from the start of the TLV value; the counters are 32-bit words,
// the status fields bytes except the rates (words) and the inventory texts.
const std::vector<FieldLayout> kFields = {
    {"atur-lof-seconds", kTlvLineCounters, 0, FieldKind::U32, 0},
    {"atur-los-seconds", kTlvLineCounters, 8, FieldKind::U32, 0},
    {"atur-lpr-seconds", kTlvLineCounters, 40, FieldKind::U32, 0},
    {"atur-errored-seconds", kTlvLineCounters, 80, FieldKind::U32, 0},
    {"atuc-lof-seconds", kTlvLineCounters, 48, FieldKind::U32, 0},
    {"atuc-los-seconds", kTlvLineCounters, 56, FieldKind::U32, 0},
    {"atuc-errored-seconds", kTlvLineCounters, 84, FieldKind::U32, 0},
    {"atuc-initializations", kTlvLineCounters, 288, FieldKind::U32, 0},
    {"atur-chan-received-blocks", kTlvLineCounters, 92, FieldKind::U32, 0},
    {"atur-chan-transmitted-blocks", kTlvLineCounters, 100, FieldKind::U32, 0},
    {"atur-chan-corrected-blocks", kTlvLineCounters, 140, FieldKind::U32, 0},
    {"atur-chan-uncorrected-blocks", kTlvLineCounters, 156, FieldKind::U32, 0},
    {"atuc-chan-corrected-blocks", kTlvLineCounters, 188, FieldKind::U32, 0},
    {"atuc-chan-uncorrected-blocks", kTlvLineCounters, 204, FieldKind::U32, 0},
    {"atur-lsq", kTlvLineCounters, 120, FieldKind::U32, 0},
    {"atuc-lsq", kTlvLineCounters, 128, FieldKind::U32, 0},
    {"atur-lof", kTlvLineStatus, 8, FieldKind::Flag, 0},
    {"atur-los", kTlvLineStatus, 9, FieldKind::Flag, 0},
    {"atur-lpr", kTlvLineStatus, 13, FieldKind::Flag, 0},
    {"atuc-lof", kTlvLineStatus, 14, FieldKind::Flag, 0},
    {"atuc-los", kTlvLineStatus, 15, FieldKind::Flag, 0},
    {"atur-snr-margin-halfdb", kTlvLineStatus, 26, FieldKind::S8, 0},
    {"atuc-snr-margin-halfdb", kTlvLineStatus, 27, FieldKind::S8, 0},
    {"atur-output-power-halfdbm", kTlvLineStatus, 28, FieldKind::S8, 0},
    {"atuc-output-power-halfdbm", kTlvLineStatus, 29, FieldKind::S8, 0},
    {"atur-attenuation-halfdb", kTlvLineStatus, 30, FieldKind::U8, 0},
    {"atuc-attenuation-halfdb", kTlvLineStatus, 31, FieldKind::U8, 0},
    {"atur-chan-rate-kbps", kTlvLineStatus, 32, FieldKind::U32, 0},
    {"atuc-chan-rate-kbps", kTlvLineStatus, 36, FieldKind::U32, 0},
    {"atuc-vendor-id", kTlvLineStatus, 64, FieldKind::Text, 8},
    {"atuc-version", kTlvLineStatus, 72, FieldKind::Text, 16},
    {"atur-serial", kTlvLineStatus, 88, FieldKind::Text, 32},
    {"atur-vendor-id", kTlvLineStatus, 120, FieldKind::Text, 8},
    {"atur-version", kTlvLineStatus, 128, FieldKind::Text, 16},
    {"init-failure-code", kTlvLineStatus, 167, FieldKind::Failure, 0},
};

// Alarm names accepted by the alarms setting and the bit each sets; parse_alarms ORs the bits of
// every name given, so "atur-lof atuc-los" yields 0x40 | 0x8000 = 0x8040. These names are looked
// up only there, apart from the line-data flag keys of the same spelling in kFields.
const std::vector<AlarmName> kAlarms = {
    {"atur-lof", 0x40},   {"atur-los", 0x80},   {"atur-lpr", 0x20},
    {"atuc-lof", 0x4000}, {"atuc-los", 0x8000},
};

// Longest interface name parse_interface_line takes; a name of 64 characters or more is refused.
constexpr size_t kMaxName = 63;
// Upper bound of ifIndex; with the lower bound 1, every accepted value fits the uint32_t it is
// cast to.
constexpr int64_t kMaxIfIndex = 2147483647;  // InterfaceIndex

// Thrown by the parse helpers below and caught only in parse_interfaces, which pairs the message
// with the current line number; it never leaves this file.
struct Failure {
    std::string message;
};

// Only space and tab separate words; a trailing carriage return is removed before lines are split.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// First word of `s` and the trimmed rest.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
    // Callers pass trimmed text, so the word starts at index 0: "file a.dat records 3" gives
    // "file" and "a.dat records 3", and a lone word gives an empty rest.
    size_t i = 0;
    while (i < s.size() && !is_blank(s[i])) ++i;
    return {s.substr(0, i), trim(s.substr(i))};
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A decimal (or, with hex_ok, 0x-prefixed) integer in [lo, hi], the whole word.
std::optional<int64_t> parse_number(std::string_view s, int64_t lo, int64_t hi,
                                    bool hex_ok = false) {
    int base = 10;
    // The 0x prefix is taken only with at least one digit after it, so "0x" alone stays base 10
    // and fails on the x.
    if (hex_ok && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty() || s[0] == '+') return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars must consume the whole word and land inside [lo, hi]: "12abc", an empty word, a
    // leading plus sign and values beyond int64_t all give nullopt.
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

// Throws a Failure naming the key and range, for example: port-type must be a number from 0 to
// 65535, not "x". Hex is never taken here.
int64_t number_or_fail(std::string_view s, int64_t lo, int64_t hi, const char *what) {
    const auto v = parse_number(s, lo, hi);
    if (!v) {
        throw Failure{std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                      std::to_string(hi) + ", not " + quoted(s)};
    }
    return *v;
}

// The characters a line may hold: printable ASCII and tabs. Text values reach SNMP
// as octet strings and names reach logs, so nothing else is taken.
void check_characters(std::string_view line) {
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        // Tab is the only control character let through; DEL and every byte of 0x80 or above are
        // refused too, so a byte 0xc3 gives "character 0xc3 is not allowed".
        if (u != '\t' && (u < 0x20 || u >= 0x7f)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", u);
            throw Failure{std::string("character ") + hex + " is not allowed"};
        }
    }
}

// The value is the trimmed rest of the line, so it may hold inner blanks. One pair of surrounding
// quotes is removed before the width check, so atur-serial takes 32 characters whether quoted or
// bare.
std::string parse_text(std::string_view v, const FieldLayout &f) {
    if (!v.empty() && v.front() == '"') {
        // A lone quote character, or an opening quote with no closing one, is refused.
        if (v.size() < 2 || v.back() != '"') throw Failure{std::string(f.key) + ": unclosed quote"};
        v = v.substr(1, v.size() - 2);
    }
    if (v.size() > f.width) {
        throw Failure{std::string(f.key) + " holds at most " + std::to_string(f.width) +
                      " characters, not " + std::to_string(v.size())};
    }
    return std::string(v);
}

// Checks the value against its kind's range and keeps numbers in number and texts in text; the
// other member keeps its zero or empty start. A Failure code takes 0 to 255 like U8, and Flag
// accepts yes, 1, no or 0.
FieldValue parse_field(const FieldLayout &f, std::string_view v) {
    FieldValue fv{&f, 0, {}};
    switch (f.kind) {
    case FieldKind::U32:
        fv.number = number_or_fail(v, 0, 4294967295LL, f.key);
        break;
    case FieldKind::U8:
        fv.number = number_or_fail(v, 0, 255, f.key);
        break;
    case FieldKind::S8:
        fv.number = number_or_fail(v, -128, 127, f.key);
        break;
    case FieldKind::Failure:
        fv.number = number_or_fail(v, 0, 255, f.key);
        break;
    case FieldKind::Flag:
        if (v == "yes" || v == "1") {
            fv.number = 1;
        } else if (v == "no" || v == "0") {
            fv.number = 0;
        } else {
            throw Failure{std::string(f.key) + " must be yes or no, not " + quoted(v)};
        }
        break;
    case FieldKind::Text:
        fv.text = parse_text(v, f);
        break;
    }
    return fv;
}

// An empty value is refused and none means no bits. Otherwise each word is a known name or a
// number (hex allowed), and all are ORed: "atur-lof 0x100" gives 0x40 | 0x100 = 0x140. A name
// given twice sets its bit once.
uint32_t parse_alarms(std::string_view v) {
    if (v.empty()) throw Failure{"alarms needs alarm names, numbers or none"};
    if (v == "none") return 0;
    uint32_t bits = 0;
    while (!v.empty()) {
        const auto [word, rest] = split_word(v);
        v = rest;
        bool known = false;
        for (const auto &a : kAlarms) {
            if (word == a.name) {
                bits |= a.bit;
                known = true;
            }
        }
        if (!known) {
            const auto n = parse_number(word, 0, 4294967295LL, true);
            if (!n) throw Failure{"unknown alarm " + quoted(word)};
            bits |= static_cast<uint32_t>(*n);
        }
    }
    return bits;
}

// The ifIndex is read before the name is checked, so a bare interface line reports the ifIndex
// error. Exactly two words are taken; anything after the name is refused.
Interface parse_interface_line(std::string_view rest, int line) {
    const auto [index, tail] = split_word(rest);
    const auto [name, extra] = split_word(tail);
    Interface i;
    i.line = line;
    i.ifindex = static_cast<uint32_t>(number_or_fail(index, 1, kMaxIfIndex, "ifIndex"));
    if (name.empty()) throw Failure{"interface needs an ifIndex and a name"};
    if (!extra.empty()) throw Failure{"unexpected " + quoted(extra) + " after the name"};
    if (name.size() > kMaxName) {
        throw Failure{"interface name longer than " + std::to_string(kMaxName) + " characters"};
    }
    i.name = std::string(name);
    return i;
}

// Declared here because parse_setting tries it first and it is defined after the collector tables.
bool parse_collector_setting(Interface &i, std::string_view key, std::string_view value);

// One setting of the current interface; `seen` holds the keys set so far.
void parse_setting(Interface &i, std::string_view key, std::string_view value,
                   std::vector<std::string_view> &seen) {
    // Collector PIC settings; file and event lines repeat.
    if (parse_collector_setting(i, key, value)) return;
    // Collector settings never reach this check: file and event may repeat, the PIC statistics
    // fields check duplicates themselves, and a repeated delay or file-answers setting replaces
    // the earlier one.
    for (const auto s : seen) {
        if (s == key) throw Failure{quoted(key) + " is given twice for this interface"};
    }
    // The views point into the file's bytes, which outlive the parse; parse_interfaces clears the
    // list at each interface line.
    seen.push_back(key);
    if (key == "port-type") {
        i.port_type = static_cast<uint32_t>(number_or_fail(value, 0, 65535, "port-type"));
    } else if (key == "link") {
        if (value != "up" && value != "down") throw Failure{"link must be up or down"};
        i.link_up = value == "up";
    } else if (key == "alarms") {
        i.alarms = parse_alarms(value);
    } else {
        for (const auto &f : kFields) {
            if (key == f.key) {
                // A key given with nothing after it reaches here with an empty value.
                if (value.empty()) throw Failure{quoted(key) + " needs a value"};
                i.fields.push_back(parse_field(f, value));
                return;
            }
        }
        throw Failure{"unknown setting " + quoted(key)};
    }
}

// --- Collector PICs -----------------------------------------------------------------

// Statistics block fields (offsets within the block).
const CollectorField kPicStats[] = {
    {"pic-memory-used", 0, 8},           {"pic-memory-free", 8, 8},
    {"pic-destroyed-files", 64, 8},      {"pic-created-files", 72, 8},
    {"pic-processed-records", 80, 8},    {"pic-exported-files", 136, 8},
    {"pic-ftp-bytes", 336, 8},           {"pic-ftp-files", 352, 8},
    {"pic-ftp-failures", 368, 8},        {"pic-processed-records-rate", 388, 4},
    {"pic-created-file-rate", 420, 4},   {"pic-exported-file-rate", 428, 4},
    {"pic-destroyed-file-rate", 436, 4}, {"pic-ftp-byte-rate", 456, 4},
    {"pic-ftp-file-rate", 472, 4},
};

// File-statistics message fields (offsets within the message).
const CollectorField kFileFields[] = {
    {"compressed-bytes", 32, 8},
    {"records", 40, 8},
    {"uncompressed-bytes", 48, 8},
    {"record-rate", 60, 4},
    {"uncompressed-byte-rate", 68, 4},
    {"compressed-byte-rate", 76, 4},
    {"compressed-blocks", 84, 4},
    {"blocks", 88, 4},
    {"raw-state", 92, 4},
    {"transfer-attempts", 96, 4},
};

// Event fields: numbers, words (texts of at most width - 1 characters), IPv4 addresses
// (width 4) or one of two words (stored as 1 and 2). Switchover offsets are within the
// payload.
enum class EventValue : uint8_t { Number, Text, Address, Choice };
// One settable field of one event kind: where its value goes and how its word is read.
struct EventKey {
    const char *kind;
    CollectorField field;
    EventValue value;
    const char *first;   // Choice: the word stored as 1
    const char *second;  // and as 2
};
// A kind appears once for each field it takes, and the same key can sit at different offsets under
// different kinds, as address does at 36 for destination and at 44 for transfer-failed.
const EventKey kEventKeys[] = {
    {"memory-overload", {"overload", 52, 4}, EventValue::Choice, "set", "clear"},
    {"memory-overload", {"threshold", 36, 4}, EventValue::Number, nullptr, nullptr},
    {"memory-overload", {"utilisation", 40, 4}, EventValue::Number, nullptr, nullptr},
    {"memory-overload", {"free", 44, 4}, EventValue::Number, nullptr, nullptr},
    {"flow-overload", {"overload", 52, 4}, EventValue::Choice, "set", "clear"},
    {"flow-overload", {"type", 36, 4}, EventValue::Choice, "soft", "hard"},
    {"flow-overload", {"rate", 44, 4}, EventValue::Number, nullptr, nullptr},
    {"destination", {"status", 300, 1}, EventValue::Choice, "unavailable", "available"},
    {"destination", {"address", 36, 4}, EventValue::Address, nullptr, nullptr},
    {"destination", {"url", 44, 256}, EventValue::Text, nullptr, nullptr},
    {"transfer-failed", {"code", 40, 4}, EventValue::Number, nullptr, nullptr},
    {"transfer-failed", {"address", 44, 4}, EventValue::Address, nullptr, nullptr},
    {"transfer-failed", {"file", 48, 116}, EventValue::Text, nullptr, nullptr},
    {"transfer-failed", {"url", 164, 256}, EventValue::Text, nullptr, nullptr},
    {"transfer-failed", {"error", 420, 256}, EventValue::Text, nullptr, nullptr},
    {"transfer-failed", {"ftp-error", 676, 256}, EventValue::Text, nullptr, nullptr},
    {"switchover", {"from", 16, 4}, EventValue::Address, nullptr, nullptr},
    {"switchover", {"to", 20, 4}, EventValue::Address, nullptr, nullptr},
    {"switchover", {"from-type", 24, 1}, EventValue::Choice, "primary", "secondary"},
    {"switchover", {"to-type", 25, 1}, EventValue::Choice, "primary", "secondary"},
    {"switchover", {"initiated-by", 26, 1}, EventValue::Choice, "user", "system"},
};

// Linear search of a field array by key; nullptr when no entry matches.
const CollectorField *find_field(const CollectorField *begin, const CollectorField *end,
                                 std::string_view key) {
    for (const CollectorField *f = begin; f != end; ++f) {
        if (key == f->key) return f;
    }
    return nullptr;
}

uint64_t field_number(const CollectorField &f, std::string_view v) {
    // Width 8 is capped at INT64_MAX because number_or_fail parses into int64_t; width 4 takes the
    // full uint32_t range, and any other width takes 0 to 255.
    const int64_t hi = f.width == 8 ? INT64_MAX : f.width == 4 ? 4294967295LL : 255;
    return static_cast<uint64_t>(number_or_fail(v, 0, hi, f.key));
}

// "key value" pairs of a file or event line.
template <typename Fn> void for_pairs(std::string_view rest, Fn fn) {
    // Words are taken two at a time, so values cannot hold blanks. An odd word count ends with a
    // key that has no value, which is refused.
    while (!rest.empty()) {
        const auto [key, after] = split_word(rest);
        const auto [value, tail] = split_word(after);
        if (value.empty()) throw Failure{quoted(key) + " needs a value"};
        fn(key, value);
        rest = tail;
    }
}

CollectorFile parse_collector_file(std::string_view rest) {
    const auto [name, pairs] = split_word(rest);
    // 115 matches the longest text the transfer-failed file field takes (width 116, less one).
    if (name.empty() || name.size() > 115) {
        throw Failure{"file needs a name of 1 to 115 characters"};
    }
    CollectorFile f{std::string(name), {}};
    // Values are kept in file order and a key may repeat; each key must be a file field.
    for_pairs(pairs, [&](std::string_view key, std::string_view value) {
        const CollectorField *field =
            find_field(std::begin(kFileFields), std::end(kFileFields), key);
        if (field == nullptr) throw Failure{"unknown file setting " + quoted(key)};
        f.values.push_back({field, field_number(*field, value)});
    });
    return f;
}

CollectorEvent parse_collector_event(std::string_view rest) {
    // Plain variables: the lambda below captures them.
    const auto split = split_word(rest);
    const std::string_view kind = split.first;
    const std::string_view pairs = split.second;
    CollectorEvent e{std::string(kind), {}, {}};
    bool known = false;
    // The kind must appear in at least one table entry before any pair is read, so an unknown kind
    // is reported even when it has no pairs.
    for (const EventKey &k : kEventKeys) known = known || kind == k.kind;
    if (!known) throw Failure{"unknown event " + quoted(kind)};
    for_pairs(pairs, [&](std::string_view key, std::string_view value) {
        const EventKey *found = nullptr;
        // A match needs both the kind and the key, so a key belonging to another kind is refused
        // here.
        for (const EventKey &k : kEventKeys) {
            if (kind == k.kind && key == k.field.key) found = &k;
        }
        if (found == nullptr) throw Failure{"unknown " + e.kind + " setting " + quoted(key)};
        switch (found->value) {
        case EventValue::Number:
            e.values.push_back({&found->field, field_number(found->field, value)});
            break;
        case EventValue::Choice:
            if (value != found->first && value != found->second) {
                throw Failure{std::string(found->field.key) + " must be " + found->first + " or " +
                              found->second};
            }
            // Choice words are stored as 1 for first and 2 for second: flow-overload type hard
            // becomes 2, and set and clear become 1 and 2.
            e.values.push_back({&found->field, value == found->first ? 1u : 2u});
            break;
        case EventValue::Address: {
            in_addr a{};
            // inet_pton only validates the dotted address; the written text is what is kept, in
            // texts rather than values.
            if (inet_pton(AF_INET, std::string(value).c_str(), &a) != 1) {
                throw Failure{std::string(found->field.key) + " must be an IPv4 address"};
            }
            e.texts.emplace_back(&found->field, std::string(value));
            break;
        }
        case EventValue::Text:
            // Width counts the stored octets: url, at width 256, takes up to 255 characters, and
            // 256 are refused.
            if (value.size() >= found->field.width) {
                throw Failure{std::string(found->field.key) + " longer than " +
                              std::to_string(found->field.width - 1) + " characters"};
            }
            e.texts.emplace_back(&found->field, std::string(value));
            break;
        }
    });
    return e;
}

// A collector setting of the interface; false when the key is not one.
bool parse_collector_setting(Interface &i, std::string_view key, std::string_view value) {
    // Returns true when the key is a collector setting and was stored, and false so that
    // parse_setting goes on with its own keys; a bad value throws rather than returning false.
    CollectorData &c = i.collector;
    if (key == "file") {
        c.files.push_back(parse_collector_file(value));
    } else if (key == "event") {
        c.events.push_back(parse_collector_event(value));
    } else if (key == "pic-stats-delay-ms") {
        c.stats_delay_ms =
            static_cast<uint32_t>(number_or_fail(value, 0, 60000, "pic-stats-delay-ms"));
    } else if (key == "file-answer-delay-ms") {
        c.file_delay_ms =
            static_cast<uint32_t>(number_or_fail(value, 0, 60000, "file-answer-delay-ms"));
    } else if (key == "file-answers") {
        if (value != "all" && value != "none") throw Failure{"file-answers must be all or none"};
        // none sets file_silent, which makes queue_answers in the collector feed queue nothing for
        // this PIC.
        c.file_silent = value == "none";
    } else if (const CollectorField *f =
                   find_field(std::begin(kPicStats), std::end(kPicStats), key)) {
        // Each statistics field may be set once per interface, compared by table entry.
        for (const CollectorValue &v : c.stats) {
            if (v.field == f) throw Failure{quoted(key) + " is given twice for this interface"};
        }
        c.stats.push_back({f, field_number(*f, value)});
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Both return the static tables by reference, which live for the whole program.
const std::vector<FieldLayout> &line_fields() { return kFields; }
const std::vector<AlarmName> &alarm_names() { return kAlarms; }

std::string ParseError::text() const { return "line " + std::to_string(line) + ": " + message; }

std::vector<uint8_t> Interface::line_tlv(uint16_t type) const {
    // Any type other than kTlvLineStatus takes the counters length.
    const size_t length = type == kTlvLineStatus ? kLineStatusLength : kLineCountersLength;
    std::vector<uint8_t> v;
    for (const auto &f : fields) {
        if (f.layout->tlv != type) continue;
        // The value is sized and zero-filled only when a field of this type exists, so a type with
        // no fields gives an empty vector; later resizes to the same length change nothing. Every
        // offset in kFields lies inside its TLV's length.
        v.resize(length);
        uint8_t *at = v.data() + f.layout->offset;
        switch (f.layout->kind) {
        case FieldKind::U32: {
            const auto w = static_cast<uint32_t>(f.number);
            std::memcpy(at, &w, sizeof w);
            break;
        }
        case FieldKind::U8:
        case FieldKind::S8:
        case FieldKind::Flag:
            *at = static_cast<uint8_t>(f.number);
            break;
        case FieldKind::Failure:
            // Besides the code byte, the byte three before it is set to 1: init-failure-code at
            // offset 167 writes 1 at byte 164 and the code at byte 167.
            at[-3] = 1;
            *at = static_cast<uint8_t>(f.number);
            break;
        case FieldKind::Text:
            // Only the text's own octets are copied; the rest of the field stays zero from the
            // resize, and parse_text has already held the length to the width.
            std::memcpy(at, f.text.data(), f.text.size());
            break;
        }
    }
    return v;
}

// Reads the bytes line by line, with each interface line opening a block that the following
// setting lines fill. The first Failure stops the parse and becomes the error, so the result holds
// a model or an error, never both.
ParseResult parse_interfaces(std::string_view bytes) {
    ParseResult result;
    Model model;
    std::vector<std::string_view> seen;
    // First line of each ifIndex and each name, so a duplicate names the line that first used it.
    std::unordered_map<uint32_t, int> index_lines;
    std::unordered_map<std::string, int> name_lines;
    int line_no = 0;
    try {
        while (!bytes.empty()) {
            ++line_no;
            const size_t nl = bytes.find('\n');
            std::string_view line = bytes.substr(0, nl);
            // A last line without a newline is taken whole and ends the loop.
            bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
            // The carriage return of a CRLF line is dropped before the character check, which
            // would otherwise refuse it.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            check_characters(line);
            line = trim(line);
            // Blank lines, and lines whose first non-blank character is #, are skipped but still
            // counted.
            if (line.empty() || line.front() == '#') continue;
            const auto [key, value] = split_word(line);
            if (key == "interface") {
                Interface i = parse_interface_line(value, line_no);
                // ifIndex is checked before the name, so a line that duplicates both reports the
                // ifIndex.
                if (const auto [at, fresh] = index_lines.emplace(i.ifindex, line_no); !fresh) {
                    throw Failure{"ifIndex " + std::to_string(i.ifindex) +
                                  " is already used on line " + std::to_string(at->second)};
                }
                if (const auto [at, fresh] = name_lines.emplace(i.name, line_no); !fresh) {
                    throw Failure{"interface " + i.name + " is already defined on line " +
                                  std::to_string(at->second)};
                }
                model.interfaces.push_back(std::move(i));
                seen.clear();
            } else if (model.interfaces.empty()) {
                throw Failure{quoted(key) + " before the first interface line"};
            } else {
                parse_setting(model.interfaces.back(), key, value, seen);
            }
        }
    } catch (const Failure &f) {
        // line_no is the line being parsed when the Failure was thrown.
        result.error = {line_no, f.message};
        return result;
    }
    result.model = std::move(model);
    return result;
}

}  // namespace agentd
