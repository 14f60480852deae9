// The revision of the current configuration and the ephemeral-revision handle.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cfgdb.h"

static_assert(sizeof(db_commit_revision) == 256, "the commit revision record is 256 bytes");

namespace {

// Kept as a fixed array: the revision outlives every caller and never fails to store.
char g_revision[DB_REVISION_SIZE];

void store(const char *text) {
    const char *from = text != nullptr ? text : "";
    const size_t n = strnlen(from, sizeof g_revision - 1);
    std::memcpy(g_revision, from, n);
    g_revision[n] = '\0';
}

}  // namespace

extern "C" PLATFORM_EXPORT const char *db_get_revision(void) noexcept { return g_revision; }

extern "C" PLATFORM_EXPORT int db_set_revision(const db_commit_revision *record) noexcept {
    if (record == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The record's text need not be terminated; at most its 127 first characters count.
    char text[DB_REVISION_SIZE];
    std::memcpy(text, record->dcr_revision, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    store(text);
    return 0;
}

extern "C" PLATFORM_EXPORT void db_clear_commit_revision_data(db_commit_revision *record,
                                                              int *flags, int a, int b) noexcept {
    if (record == nullptr) return;
    std::memset(record, 0, sizeof *record);
    record->dcr_value_a = a;
    record->dcr_value_b = b;
    if (flags != nullptr) *flags &= ~DB_COMMIT_REVISION_SET;
}

extern "C" PLATFORM_EXPORT void cfgdb_set_revision(const char *revision) noexcept {
    store(revision);
}

extern "C" PLATFORM_EXPORT int db_ephemeral_commit_revision_parse(const db_ephemeral_handle *handle,
                                                                  int flags, char **revision,
                                                                  int *number) noexcept {
    if (handle == nullptr || flags != 0) {
        errno = EINVAL;
        return -1;
    }
    char *copy = nullptr;
    if (revision != nullptr && handle->deh_revision != nullptr) {
        copy = strdup(handle->deh_revision);
        if (copy == nullptr) return -1;  // ENOMEM from strdup
    }
    if (revision != nullptr) *revision = copy;
    if (number != nullptr) *number = handle->deh_number;
    return 0;
}
