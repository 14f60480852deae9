// Decoding and checking event datagrams: every length must agree with the bytes.
#include <cstring>

#include "corvo/byte_order.h"
#include "eventd_sink.h"

namespace eventd_sink {
namespace {

// The fixed part before the TLVs. Big-endian words sit at offsets 0 through 32, one of them, at
// 12, reserved. A 16-bit TLV length sits at 36 and a reserved 16-bit field at 38.
constexpr std::size_t kHeader = 40;

// "<name> <length> <value> " groups, each whole.
std::string parse_avlist(const std::string &list, Event &e) {
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t name_end = list.find(' ', pos);
        if (name_end == std::string::npos) return "attribute group without a length";
        std::size_t len_end = name_end + 1;
        while (len_end < list.size() && list[len_end] >= '0' && list[len_end] <= '9') ++len_end;
        // The length needs at least one digit and a space right after it.
        if (len_end == name_end + 1 || len_end >= list.size() || list[len_end] != ' ') {
            return "attribute length is not a number";
        }
        const std::size_t len = std::stoul(list.substr(name_end + 1, len_end - name_end - 1));
        const std::size_t value = len_end + 1;
        // The first test compares against the remaining size, so value + len cannot wrap. The byte
        // right after the value must be the group's closing space.
        if (len > list.size() - value || value + len >= list.size() || list[value + len] != ' ') {
            return "attribute length disagrees with the value";
        }
        e.data.emplace_back(list.substr(pos, name_end - pos), list.substr(value, len));
        pos = value + len + 1;
    }
    return "";
}

std::string decode_tlvs(const unsigned char *p, std::size_t size, Event &e) {
    int last_type = -1;
    for (std::size_t off = 0; off < size;) {
        if (size - off < 8) return "TLV header past the end";
        // Each TLV has a 16-bit type and a 16-bit length. The length counts its 4-byte header, the
        // string and its NUL, and the whole is padded to 4 bytes: length 9 holds a 4-character
        // string and takes 12 bytes.
        const std::uint32_t type = corvo::load_be16(p + off), len = corvo::load_be16(p + off + 2);
        // Five is the 4-byte header plus the NUL of an empty string.
        if (len < 5) return "TLV length below 5";
        const std::size_t padded = (len + 3) & ~std::size_t{3};
        if (padded > size - off) return "TLV past the end";
        // Types must rise strictly and stay within 0..4, so each type appears at most once and in
        // order.
        if (static_cast<int>(type) <= last_type || type > 4) return "TLV type out of order";
        last_type = static_cast<int>(type);
        const char *s = reinterpret_cast<const char *>(p + off + 4);
        // The NUL must sit at the end and nowhere before it.
        if (s[len - 5] != '\0' || std::strlen(s) != len - 5) return "TLV string length disagrees";
        for (std::size_t i = 4 + len; i < padded; ++i) {
            if (p[off + i] != 0) return "TLV fill is not zero";
        }
        std::string value(s, len - 5);
        switch (type) {
        case 0:
            e.tag = value;
            break;
        case 1:
            e.sender = value;
            break;
        case 2:
            e.text = value;
            break;
        case 3:
            e.has_avlist = true;
            if (std::string err = parse_avlist(value, e); !err.empty()) return err;
            break;
        default:
            e.has_extra = true;
            e.extra = value;
            break;
        }
        off += padded;
    }
    // The TLVs pass only when the last one has type 2 or higher. An empty TLV area leaves
    // last_type at -1 and fails.
    return last_type >= 2 ? "" : "tag, sender or text missing";
}

}  // namespace

std::string decode(const unsigned char *bytes, std::size_t size, Event &e) {
    if (size < kHeader) return "shorter than the header";
    e.total_length = corvo::load_be32(bytes);
    e.format = corvo::load_be32(bytes + 4);
    e.kind = corvo::load_be32(bytes + 8);
    e.seconds = corvo::load_be32(bytes + 16);
    e.microseconds = corvo::load_be32(bytes + 20);
    e.priority = corvo::load_be32(bytes + 24);
    e.pid = corvo::load_be32(bytes + 28);
    e.flags = corvo::load_be32(bytes + 32);
    e.tlv_length = corvo::load_be16(bytes + 36);
    // Both lengths must match the datagram: the total at offset 0, and the TLV length at 36 plus
    // the 40-byte header.
    if (e.total_length != size) return "total length disagrees with the datagram";
    if (e.tlv_length + kHeader != size) return "TLV length disagrees with the datagram";
    // The format must be 4 and the kind 2, and both reserved fields must be zero.
    if (e.format != 4 || e.kind != 2 || corvo::load_be32(bytes + 12) != 0 ||
        corvo::load_be16(bytes + 38) != 0) {
        return "bad format, kind or reserved field";
    }
    return decode_tlvs(bytes + kHeader, size - kHeader, e);
}

std::string describe(const Event &e) {
    std::string line = "pri=" + std::to_string(e.priority) + " flags=" + std::to_string(e.flags) +
                       " tag=" + e.tag + " sender=" + e.sender + " text=\"" + e.text + "\"";
    // The data list is printed only when an attribute TLV was present, even if it held no groups.
    if (e.has_avlist) {
        line += " data={";
        for (std::size_t i = 0; i < e.data.size(); ++i) {
            line += (i ? " " : "") + e.data[i].first + "=\"" + e.data[i].second + "\"";
        }
        line += "}";
    }
    if (e.has_extra) line += " extra=\"" + e.extra + "\"";
    return line;
}

}  // namespace eventd_sink
