// A small table of stand-ins for external programs; the strings are copied.
#include "progpath.h"

#include <cstdlib>
#include <cstring>

namespace {

// Both strings are heap copies owned by the table. A null program marks a free slot.
struct Entry {
    char *program;
    char *replacement;
};
// Static storage starts zeroed, so all 16 slots begin free.
Entry table[16];

}  // namespace

extern "C" PLATFORM_EXPORT const char *progpath(const char *program) noexcept {
    // An unknown name maps to itself, as the same pointer.
    for (const Entry &e : table) {
        if (e.program != nullptr && std::strcmp(e.program, program) == 0) return e.replacement;
    }
    return program;
}

extern "C" PLATFORM_EXPORT int progpath_set(const char *program, const char *replacement) noexcept {
    Entry *slot = nullptr;
    // A slot already holding the name wins, even when a free slot came earlier in the scan.
    // Otherwise the first free slot is used.
    for (Entry &e : table) {
        if (e.program != nullptr && std::strcmp(e.program, program) == 0) {
            slot = &e;
            break;
        }
        if (e.program == nullptr && slot == nullptr) slot = &e;
    }
    // The table is full and does not hold the name.
    if (slot == nullptr) return -1;
    std::free(slot->program);
    std::free(slot->replacement);
    slot->program = slot->replacement = nullptr;
    // A null replacement only clears the slot. This is how a name is reset.
    if (replacement == nullptr) return 0;
    slot->program = strdup(program);
    slot->replacement = strdup(replacement);
    // If either copy fails, the slot is left free and -1 is returned.
    if (slot->program == nullptr || slot->replacement == nullptr) {
        std::free(slot->program);
        std::free(slot->replacement);
        slot->program = slot->replacement = nullptr;
        return -1;
    }
    return 0;
}
