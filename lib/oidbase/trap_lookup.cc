// Notification definitions: the generated ones by position or name, then those the
// agent added at run time.
#include <climits>
#include <cstring>
#include <string_view>

#include "oidbase_internal.h"

extern "C" CORVO_EXPORT const trap_def *smdb_find_trap_by_handle(unsigned handle) noexcept {
    return handle < static_cast<unsigned>(trap_defs_rows) ? &trap_defs[handle] : nullptr;
}

extern "C" CORVO_EXPORT const trap_def *smdb_next_trap_by_handle(int *handle) noexcept {
    if (handle == nullptr) return nullptr;
    if (*handle == INT_MAX) return nullptr;  // no wrap to a negative handle
    ++*handle;
    return smdb_find_trap_by_handle(static_cast<unsigned>(*handle));
}

extern "C" CORVO_EXPORT const trap_def *smdb_find_trap_def(const char *name, int *index) noexcept {
    if (name == nullptr) {
        if (index != nullptr) *index = 0;
        return nullptr;
    }
    const std::string_view want = name;
    bool found;
    const int at = oidbase::bisect_by_name(
        trap_defs, trap_defs_rows, want, [](const trap_def &t) { return t.td_object->oi_name; },
        &found);
    if (index != nullptr) *index = at;
    if (found) return &trap_defs[at];
    // Not generated: *index stays the insertion position, also when the agent's list has it.
    for (int i = 0; dyn_trap_defs != nullptr && i < dyn_trap_defs_rows; ++i) {
        const trap_def &d = dyn_trap_defs[i];
        if (d.td_object == nullptr || d.td_object->oi_name == nullptr) continue;
        if (want == d.td_object->oi_name) return &d;
    }
    return nullptr;
}
