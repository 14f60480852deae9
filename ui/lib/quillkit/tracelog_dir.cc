// Shared-memory trace logs: the shared directory of names and this process's
// table of attached logs.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "assertion.h"
#include "tracelog_internal.h"

extern "C" {
// The process starts with no directory and an empty table. The table has C linkage and is
// exported.
CORVO_EXPORT trace_logs_process_t trace_logs_process = {-1, -1, nullptr, 0, {}, {}, {}, {}};
}

namespace quillkit::tracelog {
namespace {

// The directory is shared between processes, so its size is pinned at compile time.
static_assert(sizeof(trace_log_directory) == 13608, "directory segment layout");

// Capacity of each attached log, parallel to the process table's arrays.
uint32_t g_capacity[TRACE_LOG_MAX_LOGS];

// The segment's real size, 0 when it cannot be read.
std::size_t segment_size(int id) {
    struct shmid_ds ds;
    return shmctl(id, IPC_STAT, &ds) == 0 ? ds.shm_segsz : 0;
}

}  // namespace

trace_log_directory *attach_directory() {
    trace_logs_process_t &p = trace_logs_process;
    // The cached pointer is reused; only this process's table count is checked on this path.
    if (p.dir != nullptr) {
        if (p.count < 0 || p.count > TRACE_LOG_MAX_LOGS) {
            note(Diag::kInvalid, TRACE_LOG_DIAG_PROCESS_FULL, static_cast<uint32_t>(p.count));
            return nullptr;
        }
        return p.dir;
    }
    char path[kPathSize];
    if (!key_path(path, "tracelogs")) return nullptr;
    const key_t key =
        make_key(path, kDirFtokId, TRACE_LOG_DIAG_DIR_KEY_OPEN, TRACE_LOG_DIAG_DIR_FTOK);
    if (key == -1) return nullptr;
    bool created = false;
    int id = shmget(key, sizeof(trace_log_directory), 0777);
    if (id == -1) {
        // If another process creates the directory between the two shmget calls, this fails with
        // EEXIST, and the existing segment is opened instead.
        id = shmget(key, sizeof(trace_log_directory), IPC_CREAT | IPC_EXCL | 0777);
        created = id != -1;
        if (id == -1 && errno == EEXIST) id = shmget(key, sizeof(trace_log_directory), 0777);
        if (id == -1) {
            note_errno(TRACE_LOG_DIAG_DIR_CREATE, errno);
            return nullptr;
        }
    }
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        note_errno(TRACE_LOG_DIAG_DIR_ATTACH, errno);
        return nullptr;
    }
    // A segment under this key that is smaller than the directory is refused before any field is
    // read.
    if (segment_size(id) < sizeof(trace_log_directory)) {
        shmdt(addr);
        note(Diag::kInvalid, TRACE_LOG_DIAG_DIR_COUNT, 0);
        return nullptr;
    }
    p.dir_key = key;
    p.dir_id = id;
    p.dir = static_cast<trace_log_directory *>(addr);
    if (created) std::memset(addr, 0, sizeof(trace_log_directory));
    // The count is read from shared memory, so a value beyond the table is rejected rather than
    // used as a loop bound.
    if (p.dir->count > TRACE_LOG_MAX_LOGS) {
        note(Diag::kInvalid, TRACE_LOG_DIAG_DIR_COUNT, p.dir->count);
        return nullptr;
    }
    return p.dir;
}

// An out-of-range count reads as empty, so loops never index past offsets.
uint32_t directory_count(const trace_log_directory *dir) {
    return dir->count > TRACE_LOG_MAX_LOGS ? 0 : dir->count;
}

// The offset comes from shared memory. It must lie inside the name area and have a NUL before the
// area ends. Otherwise the result is null. i must be below TRACE_LOG_MAX_LOGS.
const char *directory_name(const trace_log_directory *dir, uint32_t i) {
    const uint32_t off = dir->offsets[i];
    if (off >= TRACE_LOG_NAME_AREA) return nullptr;
    const char *name = dir->names + off;
    return std::memchr(name, '\0', TRACE_LOG_NAME_AREA - off) != nullptr ? name : nullptr;
}

int directory_find(const trace_log_directory *dir, const char *name) {
    const uint32_t count = directory_count(dir);
    for (uint32_t i = 0; i < count; ++i) {
        const char *listed = directory_name(dir, i);
        if (listed != nullptr && std::strcmp(listed, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

// The check is strict: with used 100 and len 10, 111 must be below TRACE_LOG_NAME_AREA, so one
// byte always stays spare.
bool directory_has_room(const trace_log_directory *dir, std::size_t len) {
    return dir->count < TRACE_LOG_MAX_LOGS && dir->used < TRACE_LOG_NAME_AREA &&
           len + dir->used + 1 < TRACE_LOG_NAME_AREA;
}

void directory_add(trace_log_directory *dir, const char *name) {
    const std::size_t len = std::strlen(name);
    // Callers check for room first, as get_handle_locked does, so this asserts rather than writes
    // past the area.
    if (!directory_has_room(dir, len)) {
        platform_assert_fail("0", "ui/lib/quillkit/tracelog_dir", __LINE__, "trace_logs_add");
    }
    std::memcpy(dir->names + dir->used, name, len + 1);
    dir->offsets[dir->count] = dir->used;
    dir->count++;
    dir->used += static_cast<uint32_t>(len + 1);
}

int process_find(const char *name, int id) {
    const trace_logs_process_t &p = trace_logs_process;
    // Names are kept cut to 63 characters: a longer one is found by its segment id.
    const bool by_name = name != nullptr && std::strlen(name) < TRACE_LOG_NAME_SIZE;
    for (int k = 0; k < p.count && k < TRACE_LOG_MAX_LOGS; ++k) {
        if (id >= 0 ? p.ids[k] == id : by_name && std::strcmp(p.names[k], name) == 0) return k;
    }
    return -1;
}

// There is no bounds check here: callers have already checked that count is below
// TRACE_LOG_MAX_LOGS.
void process_add(const char *name, int key, int id, trace_log_header *addr, uint32_t capacity) {
    trace_logs_process_t &p = trace_logs_process;
    const int k = p.count;
    std::strncpy(p.names[k], name, TRACE_LOG_NAME_SIZE - 1);
    p.names[k][TRACE_LOG_NAME_SIZE - 1] = '\0';
    p.keys[k] = key;
    p.ids[k] = id;
    p.addrs[k] = addr;
    g_capacity[k] = capacity;
    p.count = k + 1;
}

// This swap-remove moves the last entry into k, so the order changes. g_capacity moves in step
// with the arrays.
void process_drop(int k) {
    trace_logs_process_t &p = trace_logs_process;
    const int last = p.count - 1;
    std::memcpy(p.names[k], p.names[last], TRACE_LOG_NAME_SIZE);
    p.keys[k] = p.keys[last];
    p.ids[k] = p.ids[last];
    p.addrs[k] = p.addrs[last];
    g_capacity[k] = g_capacity[last];
    std::memset(p.names[last], 0, TRACE_LOG_NAME_SIZE);
    p.keys[last] = 0;
    p.ids[last] = 0;
    p.addrs[last] = nullptr;
    g_capacity[last] = 0;
    p.count = last;
}

// This is a linear search by address. An unknown handle gives 0, which trace_log_clear treats as
// failure.
uint32_t attached_capacity(const trace_log_header *h) {
    const trace_logs_process_t &p = trace_logs_process;
    const int count = p.count;
    for (int k = 0; k < count && k < TRACE_LOG_MAX_LOGS; ++k) {
        if (p.addrs[k] == h) return g_capacity[k];
    }
    return 0;
}

NameSnapshot::NameSnapshot() {
    DirectoryLock lock;
    if (!lock.held()) return;
    trace_log_directory *dir = attach_directory();
    if (dir == nullptr) return;
    // The whole name area is copied, so the names stay readable after the lock is released. The
    // forced final NUL keeps every copied name inside the buffer.
    names_ = static_cast<char *>(std::malloc(TRACE_LOG_NAME_AREA));
    if (names_ == nullptr) return;
    std::memcpy(names_, dir->names, TRACE_LOG_NAME_AREA);
    names_[TRACE_LOG_NAME_AREA - 1] = '\0';
    const uint32_t count = directory_count(dir);
    // Only offsets that pass directory_name are kept. Each early return above leaves the snapshot
    // without names.
    for (uint32_t i = 0; i < count; ++i) {
        if (directory_name(dir, i) != nullptr) offsets_[count_++] = dir->offsets[i];
    }
}

// std::free accepts null, which covers a snapshot whose malloc failed.
NameSnapshot::~NameSnapshot() { std::free(names_); }

}  // namespace quillkit::tracelog
