// eventd_sink.h - a small event daemon: reads event datagrams from
// "/var/run/eventd_events", checks their framing and prints each on one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace eventd_sink {

// One event message as the client framed it.
struct Event {
    std::uint32_t total_length = 0, format = 0, kind = 0, seconds = 0, microseconds = 0;
    std::uint32_t priority = 0, pid = 0, flags = 0, tlv_length = 0;
    std::string tag, sender, text, extra;
    bool has_avlist = false, has_extra = false;
    std::vector<std::pair<std::string, std::string>> data;  // the attribute-value list
};

// Decodes and checks one datagram: lengths that agree with the bytes, TLVs in type
// order, NUL-terminated strings, zero fill, a list of whole groups. Returns "" or
// what is wrong.
std::string decode(const unsigned char *bytes, std::size_t size, Event &event);

// The one line printed for an event: priority, flags, tag, sender, text, data.
std::string describe(const Event &event);

// Serves on the socket until SIGTERM or SIGINT, printing "event N: ..." or
// "bad event N: ..." per datagram; 0 after a clean stop, 1 when it cannot start.
int run(std::FILE *out);

}  // namespace eventd_sink
