// Feeds arbitrary bytes to the interfaces-file reader and checks what it promises: an
// error names a line of the input, a model holds unique ifIndex values in range, and
// every interface's TLVs have their fixed lengths.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "interfaces_file.h"

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto r = agentd::parse_interfaces(bytes);
    if (!r.model) {
        size_t lines = 1;
        for (const char c : bytes) lines += c == '\n';
        check(r.error.line >= 1 && static_cast<size_t>(r.error.line) <= lines);
        check(!r.error.message.empty());
        return 0;
    }
    std::set<uint32_t> seen;
    for (const auto &i : r.model->interfaces) {
        check(i.ifindex >= 1 && i.ifindex <= 2147483647u);
        check(seen.insert(i.ifindex).second);
        check(!i.name.empty());
        for (const uint16_t type : {agentd::kTlvLineStatus, agentd::kTlvLineCounters}) {
            const auto v = i.line_tlv(type);
            const size_t want = type == agentd::kTlvLineStatus ? agentd::kLineStatusLength
                                                               : agentd::kLineCountersLength;
            check(v.empty() || v.size() == want);
        }
        // The collector messages are laid out whatever the values: fixed sizes, and
        // every file answer list ends with its end marker.
        check(i.collector.stats_reply().size() == 560);
        const auto answers = i.collector.file_answers(i.ifindex);
        check(answers.size() == i.collector.files.size() + 1);
        for (const auto &m : answers) check(m.size() == 224);
        check(i.collector.event_messages(i.ifindex).size() == i.collector.events.size());
    }
    return 0;
}
