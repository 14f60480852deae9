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
    int lo = 0, hi = trap_defs_rows - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = std::string_view(trap_defs[mid].td_object->oi_name).compare(want);
        if (c == 0) {
            if (index != nullptr) *index = mid;
            return &trap_defs[mid];
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Not generated: the insertion position, also when the agent's list has it.
    if (index != nullptr) *index = lo;
    for (int i = 0; dyn_trap_defs != nullptr && i < dyn_trap_defs_rows; ++i) {
        const trap_def &d = dyn_trap_defs[i];
        if (d.td_object == nullptr || d.td_object->oi_name == nullptr) continue;
        if (want == d.td_object->oi_name) return &d;
    }
    return nullptr;
}
