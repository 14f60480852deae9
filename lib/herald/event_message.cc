// The event message layout: a 40-byte big-endian header and the string TLVs,
// padded to 4 bytes each. Written byte by byte, so the datagram is the same on
// every host whatever its byte order or alignment rules.
#include <cstring>

#include "corvo/byte_order.h"
#include "herald_internal.h"

namespace herald {
namespace {

constexpr std::size_t kTlvHeader = 4;
constexpr std::size_t kU16Max = 0xffff;
// Tags and sender names are short; these bounds only keep a runaway string from
// taking the room of the others.
constexpr std::size_t kTagMax = 4095;
constexpr std::size_t kSenderMax = 4095;

// A TLV for a string of n characters: header, string, NUL, zero fill to 4 bytes.
constexpr std::size_t tlv_size(std::size_t n) { return (n + 8) & ~std::size_t{3}; }

// The longest string whose TLV still fits in `room` bytes.
std::size_t longest_fitting(std::size_t room) {
    room &= ~std::size_t{3};
    return room >= 8 ? room - 5 : 0;
}

// The 16-bit fields (TLV types and lengths, the TLV total) are bounded by the
// planning above; a cast keeps their low 16 bits, as the format has no room for more.
void put_u16(unsigned char *p, std::size_t v) {
    corvo::store_be16(p, static_cast<std::uint16_t>(v));
}

const char *or_empty(const char *s) { return s != nullptr ? s : ""; }

std::uint32_t get_u32(const unsigned char *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::size_t get_u16(const unsigned char *p) { return std::size_t{p[0]} << 8 | p[1]; }

}  // namespace

EventLayout plan_event_message(const EventFields &f) noexcept {
    EventLayout l;
    const char *strings[kTlvTypes] = {f.tag, f.sender, f.text, f.avlist, f.extra};
    const std::size_t caps[EVENT_TLV_EXTRA] = {kTagMax, kSenderMax, EVENT_TEXT_MAX,
                                               EVENT_AVLIST_SIZE - 1};
    // Every TLV but the extra string, which is sized last.
    for (int type = EVENT_TLV_TAG; type < EVENT_TLV_EXTRA; ++type) {
        l.present[type] = type != EVENT_TLV_AVLIST || f.avlist != nullptr;
        if (!l.present[type]) continue;
        l.len[type] = strnlen(or_empty(strings[type]), caps[type]);
        l.tlv_total += tlv_size(l.len[type]);
    }
    // The extra string takes what is left of the 16-bit TLV total.
    if (f.extra != nullptr) {
        l.present[EVENT_TLV_EXTRA] = true;
        const std::size_t cap = longest_fitting(kU16Max - l.tlv_total);
        l.len[EVENT_TLV_EXTRA] = strnlen(f.extra, cap);
        l.tlv_total += tlv_size(l.len[EVENT_TLV_EXTRA]);
    }
    return l;
}

std::size_t write_event_message(const EventFields &f, const EventLayout &l,
                                unsigned char *buf) noexcept {
    corvo::store_be32(buf + 0, static_cast<std::uint32_t>(EVENT_MSG_HEADER_SIZE + l.tlv_total));
    corvo::store_be32(buf + 4, EVENT_MSG_FORMAT);
    corvo::store_be32(buf + 8, EVENT_MSG_KIND_SYSLOG);
    corvo::store_be32(buf + 12, 0);
    corvo::store_be32(buf + 16, f.seconds);
    corvo::store_be32(buf + 20, f.microseconds);
    corvo::store_be32(buf + 24, f.priority);
    corvo::store_be32(buf + 28, f.pid);
    corvo::store_be32(buf + 32, f.flags);
    put_u16(buf + 36, l.tlv_total);
    put_u16(buf + 38, 0);

    const char *strings[kTlvTypes] = {f.tag, f.sender, f.text, f.avlist, f.extra};
    std::size_t written = 0;
    for (int type = EVENT_TLV_TAG; type < kTlvTypes; ++type) {
        if (!l.present[type]) continue;
        unsigned char *tlv = buf + EVENT_MSG_HEADER_SIZE + written;
        put_u16(tlv, static_cast<std::size_t>(type));
        put_u16(tlv + 2, l.len[type] + 5);
        std::memcpy(tlv + kTlvHeader, or_empty(strings[type]), l.len[type]);
        // The NUL and the fill up to the next 4-byte boundary.
        const std::size_t used = kTlvHeader + l.len[type];
        std::memset(tlv + used, 0, tlv_size(l.len[type]) - used);
        written += tlv_size(l.len[type]);
    }
    return written;
}

bool read_event_text(const void *msg, int len, int &priority, const char *&text) noexcept {
    if (msg == nullptr || len < static_cast<int>(EVENT_MSG_HEADER_SIZE)) return false;
    const auto *bytes = static_cast<const unsigned char *>(msg);
    const std::size_t size = static_cast<std::size_t>(len);
    // A message put on the queue by the daemon itself is only trusted as far as its
    // bytes go: every TLV must lie inside it and hold its NUL.
    std::size_t at = EVENT_MSG_HEADER_SIZE;
    while (at + kTlvHeader <= size) {
        const std::size_t type = get_u16(bytes + at);
        const std::size_t length = get_u16(bytes + at + 2);
        if (length < 5 || at + length > size) return false;
        const char *string = reinterpret_cast<const char *>(bytes + at + kTlvHeader);
        if (string[length - 5] != '\0') return false;
        if (type == EVENT_TLV_TEXT) {
            priority = static_cast<int>(get_u32(bytes + 24));
            text = string;
            return true;
        }
        at += tlv_size(length - 5);
    }
    return false;
}

}  // namespace herald
