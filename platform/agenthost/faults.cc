// Failure injection and call counts: one small table of entry points by name,
// consulted on entry by every function a test may want to fail or count.
#include "host_internal.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace agenthost {
namespace {

struct Entry {
    char name[48];
    long calls;
    int code;   // error to inject
    int times;  // injections left; -1: every call
};

constexpr std::size_t kEntries = 128;
std::array<Entry, kEntries> table;
std::size_t used;

Entry *find(std::string_view name, bool create) noexcept {
    for (std::size_t i = 0; i < used; ++i) {
        if (name == table[i].name) return &table[i];
    }
    if (!create || used == kEntries || name.size() >= sizeof(table[0].name)) return nullptr;
    Entry &e = table[used++];
    e = Entry{};
    std::memcpy(e.name, name.data(), name.size());
    e.name[name.size()] = '\0';
    return &e;
}

}  // namespace

int enter(std::string_view function) noexcept {
    Entry *e = find(function, true);
    if (e == nullptr) return 0;
    ++e->calls;
    if (e->times == 0) return 0;
    if (e->times > 0) --e->times;
    return e->code;
}

void reset_faults() noexcept { used = 0; }

}  // namespace agenthost

extern "C" PLATFORM_EXPORT int agenthost_fail(const char *function, int code, int times) noexcept {
    if (function == nullptr || code == 0) return EINVAL;
    agenthost::Entry *e = agenthost::find(function, true);
    if (e == nullptr) return ENOSPC;
    e->code = code;
    e->times = times < 0 ? -1 : times;
    return 0;
}

extern "C" PLATFORM_EXPORT long agenthost_call_count(const char *function) noexcept {
    if (function == nullptr) return 0;
    const agenthost::Entry *e = agenthost::find(function, false);
    return e == nullptr ? 0 : e->calls;
}
