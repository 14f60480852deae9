// A daemon that accounts a record and then forks workers: every worker's records
// reach the shared ring whole and none is lost.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include "tollgate_fixture.h"

namespace tollgate_test {
namespace {

using Sink = tool_support::ChildServer;

constexpr int kWorkers = 6;
constexpr int kRecordsPerWorker = 150;

// A record whose every byte the library passes through tells who wrote it, so
// that a slot holding parts of two records shows.
audit_msg worker_record(int worker, int seq) {
    audit_msg rec = make_record("w" + std::to_string(worker) + "-" + std::to_string(seq), 9);
    const unsigned char fill =
        static_cast<unsigned char>('!' + (worker * kRecordsPerWorker + seq) % 90);
    std::memset(rec.am_bytes + AUDIT_MSG_OFF_NAME2, fill, AUDIT_MSG_SIZE - AUDIT_MSG_OFF_NAME2);
    return rec;
}

// Whether the record at `rec` is one of worker_record's, whole; its (worker, seq).
bool whole_worker_record(const unsigned char *rec, std::pair<int, int> *who) {
    int worker = -1, seq = -1;
    if (std::sscanf(reinterpret_cast<const char *>(rec + AUDIT_MSG_OFF_NAME), "w%d-%d", &worker,
                    &seq) != 2) {
        return false;
    }
    const audit_msg want = worker_record(worker, seq);
    *who = {worker, seq};
    return std::strcmp(reinterpret_cast<const char *>(rec + AUDIT_MSG_OFF_NAME),
                       reinterpret_cast<const char *>(want.am_bytes + AUDIT_MSG_OFF_NAME)) == 0 &&
           std::memcmp(rec + AUDIT_MSG_OFF_NAME2, want.am_bytes + AUDIT_MSG_OFF_NAME2,
                       AUDIT_MSG_SIZE - AUDIT_MSG_OFF_NAME2) == 0;
}

// Forks the workers; each accounts its records as commands and exits.
void run_workers() {
    std::fflush(nullptr);
    pid_t pids[kWorkers];
    for (int w = 0; w < kWorkers; ++w) {
        pids[w] = fork();
        if (pids[w] == 0) {
            for (int i = 0; i < kRecordsPerWorker; ++i) {
                audit_msg rec = worker_record(w, i);
                acct_cmd(&rec);
            }
            _exit(0);
        }
        ASSERT_GT(pids[w], 0);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// An audit daemon that creates the ring and leaves it for the test to read.
int keep_ring(std::FILE *out) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    unlink("/var/run/auditd_shm_lock");
    std::ofstream("/var/run/auditd.pid") << getpid() << "\n";
    if (auditd_shm_create(nullptr) == nullptr) return 1;
    std::fprintf(out, "ring of %d slots\n", no_of_tacplus_msgs);
    std::fflush(out);
    int sig = 0;
    sigwait(&term, &sig);
    auditd_shm_cleanup();
    unlink("/var/run/auditd_shm_lock");
    unlink("/var/run/auditd.pid");
    return 0;
}

void forked_workers_fill_the_ring() {
    Sink keeper;
    ASSERT_TRUE(keeper.start(keep_ring, "ring of 1000 slots")) << keeper.output();
    // The parent attaches the ring (and opens the lock file) before it forks.
    audit_msg first = make_record("parent");
    acct_cmd(&first);
    ASSERT_NE(auditd_shm_ptr, nullptr);
    run_workers();

    int written = 0, torn = 0;
    std::map<std::pair<int, int>, int> seen;
    const auto *slots = static_cast<const unsigned char *>(auditd_shm_ptr);
    for (int i = 1; i < no_of_tacplus_msgs; ++i) {
        const unsigned char *slot = slots + static_cast<std::size_t>(i) * AUDITD_SHM_SLOT_SIZE;
        if (slot[AUDIT_MSG_SIZE] != 1) continue;
        ++written;
        std::pair<int, int> who;
        if (whole_worker_record(slot, &who)) {
            ++seen[who];
        } else {
            ++torn;
        }
    }
    EXPECT_EQ(written, kWorkers * kRecordsPerWorker) << "slots written";
    EXPECT_EQ(torn, 0) << "slots holding parts of two records";
    EXPECT_EQ(seen.size(), std::size_t{kWorkers * kRecordsPerWorker}) << "records lost";
}

TEST_F(Tollgate, WorkersForkedAfterTheFirstRecordEachWriteWholeRingSlots) {
    RUN_IN_CHILD(forked_workers_fill_the_ring());
}

}  // namespace
}  // namespace tollgate_test
