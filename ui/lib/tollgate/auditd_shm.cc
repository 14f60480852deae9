// The TACACS+ ring shared with the audit daemon: found through the lock file's
// key, written under an exclusive flock on that file, one record per slot.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <utime.h>

#include "corvo/byte_order.h"
#include "tollgate_internal.h"

extern "C" {
CORVO_EXPORT int no_of_tacplus_msgs = AUDITD_SHM_MAX_SLOTS;
CORVO_EXPORT int auditd_shm_id = -1;
CORVO_EXPORT void *auditd_shm_block = nullptr;
CORVO_EXPORT void *auditd_shm_ptr = nullptr;
CORVO_EXPORT int create_auditd_shm = 0;
}

namespace tollgate {
namespace {

constexpr int kProjectId = 7777;
constexpr int kSizeAttempts = 10;
constexpr int kSlotStep = 100;
constexpr std::size_t kOffActive = 0;
constexpr std::size_t kOffNext = 4;

int g_lock_fd = -1;
pid_t g_lock_pid = -1;  // the process that opened g_lock_fd

unsigned char *ring() { return static_cast<unsigned char *>(auditd_shm_block); }

// The ring's words are in the host's order and read and written bytewise: slots
// make odd offsets, and the segment is the audit daemon's layout, not a C struct of ours.
std::uint32_t get_word(std::size_t offset) { return corvo::load_native32(ring() + offset); }

void set_word(std::size_t offset, std::uint32_t v) { corvo::store_native32(ring() + offset, v); }

std::size_t segment_size(int slots) {
    return AUDITD_SHM_HEADER_SIZE + static_cast<std::size_t>(slots) * AUDITD_SHM_SLOT_SIZE;
}

void detach() {
    if (auditd_shm_block != nullptr) shmdt(auditd_shm_block);
    auditd_shm_block = nullptr;
    auditd_shm_ptr = nullptr;
    // The next attach opens the lock file again: keep no descriptor per cycle.
    if (g_lock_fd >= 0) close(g_lock_fd);
    g_lock_fd = -1;
}

// A lock file left by an audit daemon that is gone: remove it so that clients stop
// looking for its ring.
void remove_stale_lock_file() {
    if (unlink(kLockPath) != 0)
        syslog(LOG_ERR, "failed to unlink auditd shmlock: (%s)", strerror(errno));
}

bool open_lock_file() {
    if (g_lock_fd >= 0) return true;
    const int flags = create_auditd_shm ? O_RDONLY | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    g_lock_fd = open(kLockPath, flags, 0644);
    g_lock_pid = getpid();
    if (g_lock_fd >= 0) return true;
    // The file vanished between the check and the open (the audit daemon stopped, or
    // another client removed a stale file): no ring now, and the caller lives on.
    log_tacplus_error("auditd_shm_init", "unable to create auditd shm lock file:", strerror(errno));
    return false;
}

// Finds (or creates) the segment, stepping the slot count down while the system
// refuses the size; clients step the same way and so meet the daemon's size.
int get_segment(key_t key) {
    const int create = create_auditd_shm ? IPC_CREAT : 0;
    for (int attempt = 0; attempt < kSizeAttempts && no_of_tacplus_msgs > 0; ++attempt) {
        const int id = shmget(key, segment_size(no_of_tacplus_msgs), 0666 | create);
        if (id >= 0) return id;
        if (errno != ENOMEM && errno != EINVAL) break;
        no_of_tacplus_msgs -= kSlotStep;
    }
    log_tacplus_error(
        "auditd_shm_init",
        create_auditd_shm ? "Failed to create SHM:" : "Failed to retrieve SHM:", strerror(errno));
    return -1;
}

// The segment the lock file names now, or -1.
int current_segment() {
    const key_t key = ftok(kLockPath, kProjectId);
    return key == static_cast<key_t>(-1) ? -1 : shmget(key, 0, 0);
}

// A child forked with the ring attached shares its parent's open lock file, and an
// flock lock belongs to the open file, not to the process: the parent's and every
// sibling's "exclusive" locks would all be the same lock, and their records would
// overwrite and tear one another. The child takes its own open of the lock file
// and keeps the inherited attachment only while the lock file still names it.
void adopt_after_fork() {
    if (g_lock_fd < 0 || g_lock_pid == getpid()) return;
    close(g_lock_fd);  // the child's copy: the parent's stays open and locked as it was
    g_lock_fd = -1;
    if (!open_lock_file() || current_segment() != auditd_shm_id) detach();
}

}  // namespace

void ring_deliver(audit_msg *record) noexcept {
    adopt_after_fork();
    if (auditd_shm_block != nullptr && get_word(kOffActive) == 0) {
        logging(LOG_DEBUG, "(tacplus): auditd was stopped.");
        detach();
        return;
    }
    if (auditd_shm_block == nullptr && auditd_shm_init(record) == nullptr) return;
    if (auditd_shm_add_data(record) != 0) {
        log_tacplus_error("notify_auditd_tacplus",
                          "Failed to write tacacs+ accounting data to auditd", "");
    }
}

}  // namespace tollgate

using namespace tollgate;

extern "C" CORVO_EXPORT void *auditd_shm_create(audit_msg *unused) noexcept {
    create_auditd_shm = 1;
    return auditd_shm_init(unused);
}

extern "C" CORVO_EXPORT void *auditd_shm_init(audit_msg *) noexcept {
    no_of_tacplus_msgs = AUDITD_SHM_MAX_SLOTS;
    if (access(kLockPath, F_OK) != 0) {
        if (!create_auditd_shm) {
            logging(LOG_DEBUG, "(tacplus): auditd is not running.");
            return nullptr;
        }
    } else if (!create_auditd_shm && !auditd_running()) {
        remove_stale_lock_file();
        return nullptr;
    }
    if (!open_lock_file()) {
        detach();
        return nullptr;
    }
    const key_t key = ftok(kLockPath, kProjectId);
    if (key == static_cast<key_t>(-1)) {
        log_tacplus_error("auditd_get_shm_key", "Failed to create key for SHM:", strerror(errno));
        return nullptr;
    }
    const int id = get_segment(key);
    if (id < 0) return nullptr;
    void *block = shmat(id, nullptr, 0);
    if (block == reinterpret_cast<void *>(-1)) {
        log_tacplus_error("auditd_shm_init", "Failed to attach to SHM:", strerror(errno));
        return nullptr;
    }
    auditd_shm_id = id;
    auditd_shm_block = block;
    auditd_shm_ptr = ring() + AUDITD_SHM_HEADER_SIZE;
    if (create_auditd_shm) {
        set_word(kOffNext, 0);
        set_word(kOffActive, 1);
    }
    return block;
}

extern "C" CORVO_EXPORT int auditd_shm_add_data(audit_msg *record) noexcept {
    adopt_after_fork();
    if (auditd_shm_block == nullptr || record == nullptr || no_of_tacplus_msgs <= 0) return -1;
    if (flock(g_lock_fd, LOCK_EX) != 0) {
        log_tacplus_error("auditd_shm_add_data",
                          "Failed to acquire exclusive lock:", strerror(errno));
        return -1;
    }
    // Tells the audit daemon that data arrived. A client without write access to
    // the daemon's file cannot touch it; the record still goes into the ring.
    utime(kLockPath, nullptr);
    // The segment is writable by every local user: never trust its index.
    std::uint32_t next = get_word(kOffNext);
    if (next >= static_cast<std::uint32_t>(no_of_tacplus_msgs)) next = 0;
    unsigned char *slot =
        ring() + AUDITD_SHM_HEADER_SIZE + next * std::size_t{AUDITD_SHM_SLOT_SIZE};
    std::memcpy(slot, record->am_bytes, AUDIT_MSG_SIZE);
    // The audit daemon may read the slot as soon as it sees the written byte:
    // publish the record before the flag.
    std::atomic_ref<unsigned char>(slot[AUDIT_MSG_SIZE]).store(1, std::memory_order_release);
    ++next;
    set_word(kOffNext, next >= static_cast<std::uint32_t>(no_of_tacplus_msgs) ? 0 : next);
    flock(g_lock_fd, LOCK_UN);
    return 0;
}

extern "C" CORVO_EXPORT void auditd_shm_cleanup(void) noexcept {
    if (auditd_shm_block == nullptr) return;
    set_word(kOffActive, 0);
    detach();
    if (auditd_shm_id >= 0) shmctl(auditd_shm_id, IPC_RMID, nullptr);
    auditd_shm_id = -1;
}
