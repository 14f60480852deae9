// The daemon-control table: records in a singly linked list, newest first.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "daemonctl.h"

// Record owned by the table: each string is a heap copy made by daemon_control_add and freed by
// free_record, and next points toward older records. Callers outside this file see only the
// pointer and read fields through the dct_* accessors.
struct dct_record {
    dct_record *next;
    char *tag, *name, *pidfile, *binary, *args;
    int optional, foreign;
    pid_t pid;
};

namespace daemonctl {
namespace {

dct_record *g_table = nullptr;

void free_record(dct_record *r) {
    // free of a null pointer does nothing, so a record that calloc zeroed and that was only partly
    // copied is released the same way as a complete one.
    for (char *s : {r->tag, r->name, r->pidfile, r->binary, r->args}) std::free(s);
    std::free(r);
}

// A copy of s, or of nothing; false only when a copy was needed and failed.
bool copy(char *&out, const char *s) {
    out = s != nullptr ? strdup(s) : nullptr;
    return s == nullptr || out != nullptr;
}

void unlink_tag(const char *tag) {
    // Walking a pointer to the link, not to the node, lets the head and a middle record be
    // unlinked by the same assignment. Each add removes any earlier record with its tag, so at
    // most one can match and the loop returns on the first.
    for (dct_record **at = &g_table; *at != nullptr; at = &(*at)->next) {
        if (std::strcmp((*at)->tag, tag) == 0) {
            dct_record *gone = *at;
            *at = gone->next;
            free_record(gone);
            return;
        }
    }
}

}  // namespace
}  // namespace daemonctl

using namespace daemonctl;

extern "C" PLATFORM_EXPORT int daemon_control_add(const dct_entry *e) noexcept {
    if (e == nullptr || e->tag == nullptr || e->tag[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    // calloc zeroes the record, so any string field the copies below don't reach is null and
    // free_record can release a half-built record.
    auto *r = static_cast<dct_record *>(std::calloc(1, sizeof(dct_record)));
    if (r == nullptr) return -1;
    // The || chain stops at the first failed copy; the fields after it stay null from calloc.
    if (!copy(r->tag, e->tag) || !copy(r->name, e->name) || !copy(r->pidfile, e->pidfile) ||
        !copy(r->binary, e->binary) || !copy(r->args, e->args)) {
        free_record(r);
        errno = ENOMEM;
        return -1;
    }
    r->optional = e->optional != 0;
    r->foreign = e->foreign != 0;
    r->pid = e->pid;
    // The old record is dropped only after every copy has succeeded, so a failed add leaves the
    // table unchanged. It runs before r is linked, so the search cannot find and free the new
    // record.
    unlink_tag(e->tag);
    // Pushing at the head keeps the list newest first.
    r->next = g_table;
    g_table = r;
    return 0;
}

extern "C" PLATFORM_EXPORT void daemon_control_clear(void) noexcept {
    while (g_table != nullptr) {
        dct_record *next = g_table->next;
        free_record(g_table);
        g_table = next;
    }
}

// The returned pointer stays valid until the same tag is added again or the table is cleared; both
// free the record.
extern "C" PLATFORM_EXPORT const dct_record *daemon_control_find(const char *tag) noexcept {
    if (tag == nullptr) return nullptr;
    for (const dct_record *r = g_table; r != nullptr; r = r->next)
        if (std::strcmp(r->tag, tag) == 0) return r;
    return nullptr;
}

// None of the accessors checks r, so they must be given a record from daemon_control_find.
extern "C" PLATFORM_EXPORT const char *dct_tag(const dct_record *r) noexcept { return r->tag; }
extern "C" PLATFORM_EXPORT const char *dct_name(const dct_record *r) noexcept { return r->name; }
extern "C" PLATFORM_EXPORT const char *dct_pidfile(const dct_record *r) noexcept {
    return r->pidfile;
}
extern "C" PLATFORM_EXPORT const char *dct_binary(const dct_record *r) noexcept {
    return r->binary;
}
extern "C" PLATFORM_EXPORT const char *dct_args(const dct_record *r) noexcept { return r->args; }
extern "C" PLATFORM_EXPORT int dct_is_optional(const dct_record *r) noexcept { return r->optional; }
extern "C" PLATFORM_EXPORT int dct_is_foreign(const dct_record *r) noexcept { return r->foreign; }
extern "C" PLATFORM_EXPORT pid_t dct_pid(const dct_record *r) noexcept { return r->pid; }
