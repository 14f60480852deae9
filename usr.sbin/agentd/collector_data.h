// collector_data.h - the collector part of corvo-agentd's interfaces file: what a
// collector PIC answers to the plug-in's statistics requests, the files it reports, and
// the asynchronous messages (events) it sends (format: README.md in this folder).
//
// The byte layouts here are those the collector plug-in reads: the 528-byte statistics
// block at byte 32 of a reply, the file-statistics message and the PIC messages, numbers
// in the machine's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace agentd {

// A numeric field of a layout: the key of the file, its offset and its width in bytes.
struct CollectorField {
    const char *key;
    uint16_t offset;
    uint16_t width;  // numbers: 1, 2, 4 or 8 bytes; texts: the field's bytes
};

// One setting of a collector record: a field and its value.
struct CollectorValue {
    const CollectorField *field;
    uint64_t value;
};

// A file the PIC reports when asked for its file statistics.
struct CollectorFile {
    std::string name;  // 1 to 115 characters
    std::vector<CollectorValue> values;
};

// An asynchronous message of the PIC, delivered each time the file is read again.
struct CollectorEvent {
    std::string kind;  // memory-overload, flow-overload, destination, transfer-failed, switchover
    std::vector<CollectorValue> values;
    std::vector<std::pair<const CollectorField *, std::string>> texts;  // URL, names, addresses
};

struct CollectorData {
    std::vector<CollectorValue> stats;  // the statistics block
    uint32_t stats_delay_ms = 0;        // how long a statistics request takes
    uint32_t file_delay_ms = 10;        // delay of each file-statistics answer
    bool file_silent = false;           // never answers file-statistics requests
    std::vector<CollectorFile> files;
    std::vector<CollectorEvent> events;

    bool empty() const { return stats.empty() && files.empty() && events.empty(); }
    // The statistics reply: 32 bytes of head, then the block.
    std::vector<uint8_t> stats_reply() const;
    // The file-statistics messages of every file, then the end marker, for a PIC whose
    // device index is ifd_index.
    std::vector<std::vector<uint8_t>> file_answers(uint32_t ifd_index) const;
    // The messages of the events, in file order.
    std::vector<std::vector<uint8_t>> event_messages(uint32_t ifd_index) const;
};

}  // namespace agentd
