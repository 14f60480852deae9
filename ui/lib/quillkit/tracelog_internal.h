// Internals of the shared-memory trace logs: key files, diagnostics, the
// directory lock and the directory itself.
//
// Every segment is writable by any process (0777), so nothing read from one is
// trusted: counts, offsets, sizes and the next index are checked against the
// segment's real size before they are used to address memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillkit.h"

namespace quillkit::tracelog {

inline constexpr int kSemFtokId = 201;
inline constexpr int kDirFtokId = 202;
// Each log has a key file of its own, so its ftok id is a constant: an id taken
// from the directory position would change when another log is removed.
inline constexpr int kLogFtokId = 203;
inline constexpr std::size_t kPathSize = 1024;
inline constexpr std::size_t kHeaderSize = sizeof(trace_log_header);
inline constexpr std::size_t kEntrySize = sizeof(trace_log_entry);

enum class Diag { kSystem, kInvalid };
// Adds a diagnostic record (value: errno for system errors); at most 10 of a kind.
void note(Diag kind, uint32_t code, uint32_t value);
inline void note_errno(uint32_t code, int err) {
    note(Diag::kSystem, code, static_cast<uint32_t>(err));
}

// "<dir>/<file>" of the key directory (QUILLKIT_TRACELOG_DIR, default
// "/mfs/var/tmp"); false when it does not fit.
bool key_path(char (&out)[kPathSize], const char *file, const char *suffix = "");
// Creates the key file if missing and returns ftok of it, or -1 with the code noted.
int make_key(const char *path, int id, uint32_t open_code, uint32_t ftok_code);

// The directory semaphore, taken for the lifetime of the object.
class DirectoryLock {
public:
    DirectoryLock();
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
};

// Under the lock: the attached directory, or nullptr (cause noted).
trace_log_directory *attach_directory();
// Name number i of the directory, or nullptr when its offset or terminator lies
// outside the name area.
const char *directory_name(const trace_log_directory *dir, uint32_t i);
// Number of names, never above 200.
uint32_t directory_count(const trace_log_directory *dir);
// Position of name in the directory, or -1.
int directory_find(const trace_log_directory *dir, const char *name);
// Whether one more name of this length fits.
bool directory_has_room(const trace_log_directory *dir, std::size_t len);
// Appends a name (the caller checked directory_has_room).
void directory_add(trace_log_directory *dir, const char *name);

// Capacity in entries of a log attached by this process (bounded by its
// segment's real size), or 0 for an address that is not an attached log.
uint32_t attached_capacity(const trace_log_header *h);
// Process-table bookkeeping, under the lock.
int process_find(const char *name, int id);
void process_add(const char *name, int key, int id, trace_log_header *addr, uint32_t capacity);
void process_drop(int k);

// Under the lock: the log's address, creating it when entries > 0 (see
// trace_log_get_handle).
trace_log_header *get_handle_locked(const char *name, int entries, const char *label, int frozen,
                                    int wrap);

// A copy of the listed names taken under the lock, for the "_all" calls, which
// must not keep pointers into shared memory once the lock is released.
class NameSnapshot {
public:
    NameSnapshot();
    ~NameSnapshot();
    NameSnapshot(const NameSnapshot &) = delete;
    NameSnapshot &operator=(const NameSnapshot &) = delete;
    uint32_t size() const { return count_; }
    const char *operator[](uint32_t i) const { return names_ + offsets_[i]; }

private:
    char *names_ = nullptr;
    uint32_t offsets_[TRACE_LOG_MAX_LOGS] = {};
    uint32_t count_ = 0;
};

bool valid_handle(const trace_log_header *h);

}  // namespace quillkit::tracelog
