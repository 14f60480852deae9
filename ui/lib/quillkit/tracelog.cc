// Shared-memory trace logs: finding, creating, clearing and removing logs.
#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "tracelog_internal.h"

namespace quillkit::tracelog {
namespace {

// These segments are read by every attaching process with this layout, so sizes and offsets are
// pinned at compile time.
static_assert(sizeof(trace_log_header) == 116 && offsetof(trace_log_header, next) == 104,
              "log header layout");
static_assert(sizeof(trace_log_entry) == 160 && offsetof(trace_log_entry, valid) == 156,
              "log entry layout");

// A name becomes part of a key-file path: it must stay inside the key directory.
bool acceptable_name(const char *name) {
    // Names such as "", "a/b", "." and ".." are refused.
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// This is called only on a segment this process has just created. memset followed by strncpy to
// size-1 leaves name and label NUL-terminated. frozen and wrap are cut to 8 bits.
void init_header(trace_log_header *h, const char *name, uint32_t entries, const char *label,
                 int frozen, int wrap) {
    // The kernel hands out new segments zero-filled: only the header is written,
    // so a large log costs no page until it is used.
    std::memset(h, 0, kHeaderSize);
    std::strncpy(h->name, name, sizeof h->name - 1);
    if (label != nullptr) std::strncpy(h->label, label, sizeof h->label - 1);
    h->entries = entries;
    h->frozen = static_cast<uint8_t>(frozen);
    h->wrap = static_cast<uint8_t>(wrap);
    h->magic = TRACE_LOG_MAGIC;
}

// Capacity of a segment that someone else made: its header must be ours, for
// this name (ftok keys can collide), and describe no more entries than fit.
uint32_t check_existing(const trace_log_header *h, std::size_t segsz, const char *name) {
    // A 0 result means the segment is not usable. The capacity is the lesser of the claimed
    // entries and what fits: segsz 116+160*10 = 1716 with entries 50 gives 10. A header claiming 0
    // entries is also refused.
    if (segsz < kHeaderSize || h->magic != TRACE_LOG_MAGIC) return 0;
    if (std::strncmp(h->name, name, sizeof h->name - 1) != 0) return 0;
    const uint64_t fit = (segsz - kHeaderSize) / kEntrySize;
    return h->entries < fit ? h->entries : static_cast<uint32_t>(fit);
}

// Returns -1 when the key path or key cannot be made.
int log_key(const char *name) {
    char path[kPathSize];
    if (!key_path(path, "tracelogs_", name)) return -1;
    return make_key(path, kLogFtokId, TRACE_LOG_DIAG_LOG_KEY_OPEN, TRACE_LOG_DIAG_LOG_FTOK);
}

}  // namespace

// The caller must hold the DirectoryLock. entries <= 0 means attach only: a log that is not listed
// gives null, and nothing is created.
trace_log_header *get_handle_locked(const char *name, int entries, const char *label, int frozen,
                                    int wrap) {
    trace_log_directory *dir = attach_directory();
    if (dir == nullptr || !acceptable_name(name)) return nullptr;
    const int pos = directory_find(dir, name);
    if (entries <= 0 && pos < 0) return nullptr;
    trace_logs_process_t &p = trace_logs_process;
    if (p.count > TRACE_LOG_MAX_LOGS) {
        note(Diag::kInvalid, TRACE_LOG_DIAG_PROCESS_FULL_GET, static_cast<uint32_t>(p.count));
        return nullptr;
    }
    // A log already attached under this name returns the same address, with no second shmat.
    int k = process_find(name, -1);
    if (k >= 0) return p.addrs[k];
    // If the table is full, or the name plus its NUL does not fit the directory, this stops before
    // any segment is made.
    if (p.count == TRACE_LOG_MAX_LOGS || !directory_has_room(dir, std::strlen(name)))
        return nullptr;

    const key_t key = log_key(name);
    if (key == -1) return nullptr;
    // The size is computed in 64 bits: entries 1000 gives 116 + 160000 = 160116 bytes.
    const uint64_t want =
        kHeaderSize + kEntrySize * static_cast<uint64_t>(entries > 0 ? entries : 0);
    if (want > SIZE_MAX / 2) return nullptr;
    bool created = false;
    // An existing segment smaller than want makes this fail. The exclusive create below then fails
    // with EEXIST, so a log is never grown.
    int id = shmget(key, entries > 0 ? static_cast<std::size_t>(want) : 0, 0777);
    if (id == -1) {
        if (entries <= 0) {
            note(Diag::kInvalid, TRACE_LOG_DIAG_NO_LOG, 0);
            return nullptr;
        }
        // IPC_EXCL means that if two processes race, only one creates the segment and writes its
        // header.
        id = shmget(key, static_cast<std::size_t>(want), IPC_CREAT | IPC_EXCL | 0777);
        if (id == -1) {
            note_errno(TRACE_LOG_DIAG_LOG_CREATE, errno);
            return nullptr;
        }
        created = true;
    }
    // Another table entry may already hold this segment, for example a long name that was cut
    // short, so the search here is by id.
    k = process_find(nullptr, id);
    if (k >= 0) return p.addrs[k];
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        note_errno(TRACE_LOG_DIAG_LOG_ATTACH, errno);
        return nullptr;
    }
    auto *h = static_cast<trace_log_header *>(addr);
    struct shmid_ds ds;
    // A size of 0 from a failed IPC_STAT makes check_existing refuse the segment.
    const std::size_t segsz = shmctl(id, IPC_STAT, &ds) == 0 ? ds.shm_segsz : 0;
    uint32_t capacity;
    if (created) {
        capacity = static_cast<uint32_t>(entries);
        init_header(h, name, capacity, label, frozen, wrap);
    } else if ((capacity = check_existing(h, segsz, name)) == 0) {
        shmdt(addr);
        return nullptr;
    }
    // A segment found by its key but missing from the directory is listed again.
    if (pos < 0) directory_add(dir, name);
    process_add(name, key, id, h, capacity);
    return h;
}

bool valid_handle(const trace_log_header *h) { return h != nullptr && h->magic == TRACE_LOG_MAGIC; }

}  // namespace quillkit::tracelog

using namespace quillkit::tracelog;

// If the lock cannot be taken, the result is null.
extern "C" CORVO_EXPORT trace_log_header *trace_log_get_handle(const char *name, int entries,
                                                               const char *label, int frozen,
                                                               int wrap) noexcept {
    if (name == nullptr) return nullptr;
    DirectoryLock lock;
    return lock.held() ? get_handle_locked(name, entries, label, frozen, wrap) : nullptr;
}

extern "C" CORVO_EXPORT int trace_log_clear(const char *name) noexcept {
    DirectoryLock lock;
    if (!lock.held()) return -1;
    // entries 0 means clearing never creates a log.
    trace_log_header *h = get_handle_locked(name, 0, nullptr, 0, 0);
    // The capacity comes from this process's table, not from the header, so a header claiming more
    // entries cannot widen the memset.
    const uint32_t capacity = attached_capacity(h);
    if (!valid_handle(h) || capacity == 0) return -1;
    // Only used entries are zeroed: with next 25 and capacity 10, 10 entries (1600 bytes) are
    // cleared.
    const uint32_t used = h->next < capacity ? h->next : capacity;
    std::memset(reinterpret_cast<char *>(h) + kHeaderSize, 0, kEntrySize * used);
    h->next = 0;
    h->max_args = 0;
    h->wrap_count = 0;
    return 0;
}

extern "C" CORVO_EXPORT int trace_log_clear_all(void) noexcept {
    // The snapshot copies the names under the lock and then releases it. Each clear takes the lock
    // again, and the result is 0 whatever the clears return.
    NameSnapshot names;
    for (uint32_t i = 0; i < names.size(); ++i) trace_log_clear(names[i]);
    return 0;
}

extern "C" CORVO_EXPORT int trace_logs_get_count(void) noexcept {
    DirectoryLock lock;
    trace_log_directory *dir = lock.held() ? attach_directory() : nullptr;
    if (dir == nullptr) {
        note(Diag::kInvalid, TRACE_LOG_DIAG_NO_DIR_GET_COUNT, 0);
        return 0;
    }
    return static_cast<int>(directory_count(dir));
}

// The returned pointers point into the shared directory segment, not into copies. Unreadable
// entries are skipped, so n can be less than the count, and max <= 0 gives 0.
extern "C" CORVO_EXPORT int trace_logs_get_names(const char **names, int max) noexcept {
    DirectoryLock lock;
    trace_log_directory *dir = lock.held() ? attach_directory() : nullptr;
    if (dir == nullptr) {
        note(Diag::kInvalid, TRACE_LOG_DIAG_NO_DIR_LISTING, 0);
        return 0;
    }
    int n = 0;
    const uint32_t count = directory_count(dir);
    for (uint32_t i = 0; i < count && n < max; ++i) {
        if (const char *name = directory_name(dir, i)) names[n++] = name;
    }
    return n;
}

extern "C" CORVO_EXPORT int trace_log_remove(const char *name) noexcept {
    if (name == nullptr) return -1;
    DirectoryLock lock;
    if (!lock.held()) return -1;
    trace_logs_process_t &p = trace_logs_process;
    if (p.count > TRACE_LOG_MAX_LOGS) {
        note(Diag::kInvalid, TRACE_LOG_DIAG_PROCESS_FULL_REMOVE, static_cast<uint32_t>(p.count));
        return -1;
    }
    // Found by its key, so that long names and logs this process never attached
    // are removed too (a segment left behind would have no name any more).
    const key_t key = acceptable_name(name) ? log_key(name) : -1;
    // Size 0 with no flags only finds an existing segment.
    const int id = key != -1 ? shmget(key, 0, 0) : -1;
    // A segment found by key is looked up by id; otherwise the log is looked up by name in this
    // process's table.
    int k = id >= 0 ? process_find(nullptr, id) : process_find(name, -1);
    // IPC_RMID takes effect once every other process has detached too.
    if (k >= 0) {
        shmdt(p.addrs[k]);
        shmctl(p.ids[k], IPC_RMID, nullptr);
        process_drop(k);
    } else if (id >= 0) {
        // The segment is attached read-only just to confirm, through the header, that it belongs
        // to this name, because an ftok key can belong to another log.
        void *addr = shmat(id, nullptr, SHM_RDONLY);
        if (addr != reinterpret_cast<void *>(-1)) {
            struct shmid_ds ds;
            const std::size_t segsz = shmctl(id, IPC_STAT, &ds) == 0 ? ds.shm_segsz : 0;
            const bool ours =
                check_existing(static_cast<trace_log_header *>(addr), segsz, name) != 0;
            shmdt(addr);
            if (ours) shmctl(id, IPC_RMID, nullptr);
        }
    }
    trace_log_directory *dir = attach_directory();
    if (dir == nullptr) return -1;
    // The last offset is moved into pos and the name bytes are zeroed. used is not reduced, so the
    // freed name space is not reused.
    const int pos = directory_find(dir, name);
    if (pos >= 0) {
        char *listed = dir->names + dir->offsets[pos];
        std::memset(listed, 0, std::strlen(listed));
        const uint32_t last = dir->count - 1;
        dir->offsets[pos] = dir->offsets[last];
        dir->offsets[last] = 0;
        dir->count = last;
    }
    return 0;
}

extern "C" CORVO_EXPORT int trace_log_remove_all(void) noexcept {
    {
        NameSnapshot names;
        for (uint32_t i = 0; i < names.size(); ++i) trace_log_remove(names[i]);
    }
    trace_logs_process_t &p = trace_logs_process;
    // Only a directory this process has attached is removed. The fields are reset so that the next
    // attach_directory makes a new directory.
    if (p.dir == nullptr) return 0;
    DirectoryLock lock;
    if (!lock.held()) return 0;
    shmdt(p.dir);
    shmctl(p.dir_id, IPC_RMID, nullptr);
    p.dir = nullptr;
    p.dir_id = -1;
    p.dir_key = -1;
    return 0;
}
