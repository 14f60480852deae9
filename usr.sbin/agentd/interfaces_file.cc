// The interfaces file of corvo-agentd: a line-oriented text read into a model, and the
// TLV layout the plug-ins read the line data from.
#include "interfaces_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace agentd {

namespace {

// Offsets are bytes from the start of the TLV value; the counters are 32-bit words,
// the status fields bytes except the rates (words) and the inventory texts.
const std::vector<FieldSpec> kFields = {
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

const std::vector<AlarmName> kAlarms = {
    {"atur-lof", 0x40},   {"atur-los", 0x80},   {"atur-lpr", 0x20},
    {"atuc-lof", 0x4000}, {"atuc-los", 0x8000},
};

constexpr size_t kMaxName = 63;
constexpr int64_t kMaxIfIndex = 2147483647;  // InterfaceIndex

struct Failure {
    std::string message;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// First word of `s` and the trimmed rest.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && !is_blank(s[i])) ++i;
    return {s.substr(0, i), trim(s.substr(i))};
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A decimal (or, with hex_ok, 0x-prefixed) integer in [lo, hi], the whole word.
std::optional<int64_t> parse_number(std::string_view s, int64_t lo, int64_t hi,
                                    bool hex_ok = false) {
    int base = 10;
    if (hex_ok && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty() || s[0] == '+') return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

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
        if (u != '\t' && (u < 0x20 || u >= 0x7f)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", u);
            throw Failure{std::string("character ") + hex + " is not allowed"};
        }
    }
}

std::string parse_text(std::string_view v, const FieldSpec &f) {
    if (!v.empty() && v.front() == '"') {
        if (v.size() < 2 || v.back() != '"') throw Failure{std::string(f.key) + ": unclosed quote"};
        v = v.substr(1, v.size() - 2);
    }
    if (v.size() > f.width) {
        throw Failure{std::string(f.key) + " holds at most " + std::to_string(f.width) +
                      " characters, not " + std::to_string(v.size())};
    }
    return std::string(v);
}

FieldValue parse_field(const FieldSpec &f, std::string_view v) {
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

// One setting of the current interface; `seen` holds the keys set so far.
void parse_setting(Interface &i, std::string_view key, std::string_view value,
                   std::vector<std::string_view> &seen) {
    for (const auto s : seen) {
        if (s == key) throw Failure{quoted(key) + " is given twice for this interface"};
    }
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
                if (value.empty()) throw Failure{quoted(key) + " needs a value"};
                i.fields.push_back(parse_field(f, value));
                return;
            }
        }
        throw Failure{"unknown setting " + quoted(key)};
    }
}

}  // namespace

const std::vector<FieldSpec> &line_fields() { return kFields; }
const std::vector<AlarmName> &alarm_names() { return kAlarms; }

std::string ParseError::text() const { return "line " + std::to_string(line) + ": " + message; }

std::vector<uint8_t> Interface::line_tlv(uint16_t type) const {
    const size_t length = type == kTlvLineStatus ? kLineStatusLength : kLineCountersLength;
    std::vector<uint8_t> v;
    for (const auto &f : fields) {
        if (f.spec->tlv != type) continue;
        v.resize(length);
        uint8_t *at = v.data() + f.spec->offset;
        switch (f.spec->kind) {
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
            at[-3] = 1;
            *at = static_cast<uint8_t>(f.number);
            break;
        case FieldKind::Text:
            std::memcpy(at, f.text.data(), f.text.size());
            break;
        }
    }
    return v;
}

ParseResult parse_interfaces(std::string_view bytes) {
    ParseResult result;
    Model model;
    std::vector<std::string_view> seen;
    std::unordered_map<uint32_t, int> index_lines;
    std::unordered_map<std::string, int> name_lines;
    int line_no = 0;
    try {
        while (!bytes.empty()) {
            ++line_no;
            const size_t nl = bytes.find('\n');
            std::string_view line = bytes.substr(0, nl);
            bytes = nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            check_characters(line);
            line = trim(line);
            if (line.empty() || line.front() == '#') continue;
            const auto [key, value] = split_word(line);
            if (key == "interface") {
                Interface i = parse_interface_line(value, line_no);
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
        result.error = {line_no, f.message};
        return result;
    }
    result.model = std::move(model);
    return result;
}

}  // namespace agentd
