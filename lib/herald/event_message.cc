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

}  // namespace

EventLayout plan_event_message(const EventFields &f) noexcept {
    EventLayout l;
    const char *strings[5] = {f.tag, f.sender, f.text, f.avlist, f.extra};
    const std::size_t caps[4] = {kTagMax, kSenderMax, EVENT_TEXT_MAX, EVENT_AVLIST_SIZE - 1};
    for (int type = 0; type < 4; ++type) {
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
    std::memset(buf, 0, EVENT_MSG_HEADER_SIZE + l.tlv_total);
    corvo::store_be32(buf + 0, static_cast<std::uint32_t>(EVENT_MSG_HEADER_SIZE + l.tlv_total));
    corvo::store_be32(buf + 4, EVENT_MSG_FORMAT);
    corvo::store_be32(buf + 8, EVENT_MSG_KIND_SYSLOG);
    corvo::store_be32(buf + 16, f.seconds);
    corvo::store_be32(buf + 20, f.microseconds);
    corvo::store_be32(buf + 24, f.priority);
    corvo::store_be32(buf + 28, f.pid);
    corvo::store_be32(buf + 32, f.flags);
    put_u16(buf + 36, l.tlv_total);

    const char *strings[5] = {f.tag, f.sender, f.text, f.avlist, f.extra};
    std::size_t written = 0;
    for (int type = 0; type < 5; ++type) {
        if (!l.present[type]) continue;
        unsigned char *tlv = buf + EVENT_MSG_HEADER_SIZE + written;
        put_u16(tlv, static_cast<std::size_t>(type));
        put_u16(tlv + 2, l.len[type] + 5);
        std::memcpy(tlv + kTlvHeader, or_empty(strings[type]), l.len[type]);
        written += tlv_size(l.len[type]);
    }
    return written;
}

}  // namespace herald
