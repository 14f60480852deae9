// Shared-memory trace logs: key files, diagnostic records and the directory
// semaphore.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/time.h>
#include <unistd.h>

#include "tracelog_internal.h"

extern "C" {
CORVO_EXPORT int trace_log_sem_id = -1;
// The operation record of the lock; each semop works on its own copy of it, so
// that threads taking the lock at once do not write one shared record.
CORVO_EXPORT struct sembuf trace_log_sem = {0, -1, SEM_UNDO};
CORVO_EXPORT trace_log_diag trace_log_system_error[10];
CORVO_EXPORT trace_log_diag trace_log_invalid_condition[10];
CORVO_EXPORT int trace_log_system_error_cnt = 0;
CORVO_EXPORT int trace_log_invalid_condition_cnt = 0;
}

namespace quillkit::tracelog {
namespace {

// Linux lacks it: the caller of semctl defines the argument union.
union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

// Read once, so that a daemon's later environment changes cannot move its logs.
const char *key_directory() {
    static const char *dir = [] {
        const char *env = std::getenv("QUILLKIT_TRACELOG_DIR");
        return env != nullptr && env[0] != '\0' ? env : "/mfs/var/tmp";
    }();
    return dir;
}

int setup_failed(int fd, uint32_t code, int err) {
    note_errno(code, err);
    if (flock(fd, LOCK_UN) != 0) note_errno(TRACE_LOG_DIAG_SEM_SETUP_UNLOCK, errno);
    close(fd);
    return -1;
}

// Creates the semaphore set with value 1 on first use; the flock on its key
// file makes creation and the initial value happen in one process only.
int setup_semaphore() {
    char path[kPathSize];
    if (!key_path(path, "tracelogs_sem")) return -1;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        note_errno(TRACE_LOG_DIAG_SEM_KEY_OPEN, errno);
        return -1;
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        note_errno(TRACE_LOG_DIAG_SEM_KEY_LOCK, errno);
        close(fd);
        return -1;
    }
    key_t key = ftok(path, kSemFtokId);
    if (key == -1) return setup_failed(fd, TRACE_LOG_DIAG_SEM_SETUP, errno);
    int id = semget(key, 1, 0666);
    if (id == -1) {
        id = semget(key, 1, IPC_CREAT | 0666);
        union semun arg;
        arg.val = 1;
        if (id == -1 || semctl(id, 0, SETVAL, arg) == -1)
            return setup_failed(fd, TRACE_LOG_DIAG_SEM_SETUP, errno);
    }
    if (flock(fd, LOCK_UN) != 0) {
        note_errno(TRACE_LOG_DIAG_SEM_KEY_UNLOCK, errno);
        close(fd);
        return -1;
    }
    close(fd);
    return id;
}

int semop_retrying(int id, short op) {
    struct sembuf sop = trace_log_sem;
    sop.sem_op = op;
    sop.sem_flg = SEM_UNDO;
    int rc;
    while ((rc = semop(id, &sop, 1)) != 0 && errno == EINTR) {
    }
    return rc;
}

}  // namespace

void note(Diag kind, uint32_t code, uint32_t value) {
    trace_log_diag *records =
        kind == Diag::kSystem ? trace_log_system_error : trace_log_invalid_condition;
    int &count =
        kind == Diag::kSystem ? trace_log_system_error_cnt : trace_log_invalid_condition_cnt;
    if (count < 0 || count >= 10) return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    records[count++] = {code, value, static_cast<uint32_t>(tv.tv_sec),
                        static_cast<uint32_t>(tv.tv_usec), static_cast<uint32_t>(getpid())};
}

bool key_path(char (&out)[kPathSize], const char *file, const char *suffix) {
    int n = std::snprintf(out, sizeof out, "%s/%s%s", key_directory(), file, suffix);
    return n > 0 && static_cast<std::size_t>(n) < sizeof out;
}

int make_key(const char *path, int id, uint32_t open_code, uint32_t ftok_code) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        note_errno(open_code, errno);
        return -1;
    }
    close(fd);
    key_t key = ftok(path, id);
    if (key == -1) note_errno(ftok_code, errno);
    return key;
}

DirectoryLock::DirectoryLock() {
    for (int attempt = 0; attempt < 2 && !held_; ++attempt) {
        if (trace_log_sem_id == -1) trace_log_sem_id = setup_semaphore();
        if (trace_log_sem_id == -1) return;
        if (semop_retrying(trace_log_sem_id, -1) == 0) {
            held_ = true;
        } else if (errno == EIDRM || errno == EINVAL) {
            // The set was removed under us (ipcrm): make a new one, once.
            trace_log_sem_id = -1;
        } else {
            note_errno(TRACE_LOG_DIAG_SEM_TAKE, errno);
            return;
        }
    }
    if (!held_) note_errno(TRACE_LOG_DIAG_SEM_TAKE, errno);
}

DirectoryLock::~DirectoryLock() {
    // Only a lock this object took is given back: an extra release would raise
    // the semaphore above 1 and let two processes in at once.
    if (held_ && trace_log_sem_id != -1 && semop_retrying(trace_log_sem_id, +1) != 0) {
        note_errno(TRACE_LOG_DIAG_SEM_RELEASE, errno);
    }
}

}  // namespace quillkit::tracelog
