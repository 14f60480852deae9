// The collector records of the interfaces file laid out as the messages a collector PIC
// sends: statistics replies, file statistics and its asynchronous notifications.
#include "collector_data.h"

#include <arpa/inet.h>

#include <cstring>

#include "interfaces_file.h"

namespace agentd {

namespace {

// Writes v, truncated to width bytes, at off in the machine's byte order. Any width other than 1,
// 2 or 4 writes all 8 bytes. The caller must size m to hold off plus width.
void store(std::vector<uint8_t> &m, std::size_t off, uint64_t v, int width) {
    switch (width) {
    case 1:
        m[off] = static_cast<uint8_t>(v);
        break;
    case 2: {
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(m.data() + off, &w, sizeof w);
        break;
    }
    case 4: {
        const auto w = static_cast<uint32_t>(v);
        std::memcpy(m.data() + off, &w, sizeof w);
        break;
    }
    default:
        std::memcpy(m.data() + off, &v, sizeof v);
        break;
    }
}

// base shifts every field offset. Statistics fields are at 32 in a reply, and a switchover's
// fields are relative to its payload.
void store_values(std::vector<uint8_t> &m, std::size_t base,
                  const std::vector<CollectorValue> &values) {
    for (const CollectorValue &v : values)
        store(m, base + v.field->offset, v.value, v.field->width);
}

// Texts go NUL-padded into their fields; addresses as the four bytes of an IPv4 address.
void store_texts(std::vector<uint8_t> &m, std::size_t base, const CollectorEvent &e) {
    for (const auto &[field, text] : e.texts) {
        uint8_t *at = m.data() + base + field->offset;
        // A width of 4 marks an address field. Any other text is copied up to width minus 1 bytes,
        // so the last byte keeps the vector's zero as a terminator. For example, a 20-character
        // text in a 16-byte field keeps 15 characters.
        if (field->width == 4) {
            in_addr a{};
            inet_pton(AF_INET, text.c_str(), &a);
            std::memcpy(at, &a, 4);
        } else {
            std::memcpy(at, text.data(), std::min<std::size_t>(text.size(), field->width - 1u));
        }
    }
}

struct EventLayout {
    const char *kind;
    uint8_t type;      // rtsm_type, or 'O' for an opaque message
    uint16_t length;   // message length
    uint16_t ifd_at;   // device index word (opaque: payload's u16)
    uint16_t payload;  // opaque: the payload's offset
};

// Events are matched to these rows by kind. An event whose kind is in no row produces no message.
constexpr EventLayout kEvents[] = {
    {"memory-overload", 'A', 56, 48, 0}, {"flow-overload", '@', 56, 48, 0},
    {"destination", '>', 304, 40, 0},    {"transfer-failed", '?', 936, 36, 0},
    {"switchover", 'O', 72, 14, 40},
};

}  // namespace

std::vector<uint8_t> CollectorData::stats_reply() const {
    // The 32 head bytes stay zero, and the 528-byte block starts at byte 32.
    std::vector<uint8_t> m(32 + 528);
    store_values(m, 32, stats);
    return m;
}

std::vector<std::vector<uint8_t>> CollectorData::file_answers(uint32_t ifd_index) const {
    std::vector<std::vector<uint8_t>> out;
    const auto message = [&](const std::string &name, uint32_t end) {
        std::vector<uint8_t> m(224);
        m[5] = 'C';
        m[6] = 1;
        store(m, 100, ifd_index, 4);
        store(m, 104, end, 4);
        // At most 115 name bytes go from byte 108, ending at byte 222. Byte 223 of the 224 stays
        // zero, so even a 115-character name is terminated.
        std::memcpy(m.data() + 108, name.data(), std::min<std::size_t>(name.size(), 115));
        return m;
    };
    for (const CollectorFile &f : files) {
        std::vector<uint8_t> m = message(f.name, 0);
        store(m, 92, 1, 4);  // open unless the file says otherwise
        // The file's values are stored after the default of 1 at byte 92, so a file can replace
        // it.
        store_values(m, 0, f.values);
        out.push_back(std::move(m));
    }
    // The last message has no name and 1 in its end word at byte 104.
    out.push_back(message("", 1));
    return out;
}

std::vector<std::vector<uint8_t>> CollectorData::event_messages(uint32_t ifd_index) const {
    std::vector<std::vector<uint8_t>> out;
    for (const CollectorEvent &e : events) {
        for (const EventLayout &l : kEvents) {
            if (e.kind != l.kind) continue;
            std::vector<uint8_t> m(l.length);
            // For the opaque switchover, the message is 72 bytes and its payload starts at byte
            // 40, with that offset stored at byte 20. The device index goes as a 16-bit word at 40
            // + 14 = 54. Values and texts are then placed relative to byte 40.
            if (l.type == 'O') {
                m[4] = 98;
                m[5] = 'O';
                store(m, 20, l.payload, 2);
                m[24] = 4;
                store(m, 28, 1, 4);
                uint8_t *p = m.data() + l.payload;
                p[0] = 1;   // trap message version
                p[1] = 1;   // FTP switchover
                p[27] = 1;  // record version
                store(m, l.payload + l.ifd_at, ifd_index, 2);
                store_values(m, l.payload, e.values);
                store_texts(m, l.payload, e);
            } else {
                // Other events take their type at byte 5 and a 4-byte device index at their row's
                // offset. Their values and texts are placed from byte 0.
                m[5] = l.type;
                m[6] = 1;
                store(m, l.ifd_at, ifd_index, 4);
                store_values(m, 0, e.values);
                store_texts(m, 0, e);
            }
            out.push_back(std::move(m));
        }
    }
    return out;
}

}  // namespace agentd
