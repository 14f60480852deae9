// Shared-memory trace logs, on real System V objects. Each case runs in a child
// with private IPC and mount namespaces whose root is a fresh tmpfs holding
// "/mfs/var/tmp", so the fixed key paths are the real ones and nothing of the
// host's IPC is touched.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "quillkit.h"
#include "test_files.h"

namespace {

// Creates the key directory one level at a time, since mkdir makes no parents. EEXIST is accepted
// so a second call does no harm. The last level gets mode 01777, sticky and writable by all, like
// /tmp.
void make_key_directory() {
    CHILD_CHECK(mkdir("/mfs", 0755) == 0 || errno == EEXIST);
    CHILD_CHECK(mkdir("/mfs/var", 0755) == 0 || errno == EEXIST);
    CHILD_CHECK(mkdir("/mfs/var/tmp", 01777) == 0 || errno == EEXIST);
}

// Runs body as described above; returns the child's status (0: all checks held).
int in_log_namespace(const std::function<void()> &body) {
    // The directory must outlive the child, because the child makes it its root. It is declared
    // here so it lives until the call returns.
    test_files::TempDir root;
    return test_files::in_private_namespace(root.path(), 4096, [&] {
        // chdir("/") follows chroot because chroot leaves the working directory where it was,
        // which would be outside the new root.
        CHILD_CHECK(chroot(root.path().c_str()) == 0);
        CHILD_CHECK(chdir("/") == 0);
        make_key_directory();
        body();
    });
}

// A forked child inherits its parent's attachments and process table; these
// tests want a process that has attached nothing yet, as after exec.
void forget_inherited_logs() {
    // Each attachment the table lists is detached, and then the directory. After that the whole
    // table is zeroed.
    trace_logs_process_t &p = trace_logs_process;
    for (int k = 0; k < p.count; ++k) shmdt(p.addrs[k]);
    if (p.dir != nullptr) shmdt(p.dir);
    std::memset(&p, 0, sizeof p);
    // -1 marks the directory key and id as unset. The memset alone would leave them at 0.
    p.dir_key = p.dir_id = -1;
}

// Forks another process (attached to nothing) inside the namespace.
pid_t start(const std::function<void()> &body) {
    // Flushing before the fork keeps buffered output from being written by both processes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        forget_inherited_logs();
        body();
        // _exit, not exit, so the copied gtest state, stdio buffers and atexit handlers of the
        // parent never run in this process.
        _exit(0);
    }
    return pid;
}

bool finished_ok(pid_t pid) {
    // The status starts at -1, which WIFEXITED rejects. So a wait that fails for a reason other
    // than EINTR counts as a failure.
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool has_diag(const trace_log_diag *records, int count, uint32_t code) {
    // Looks at most at the first ten records, however large count is. A zero or negative count
    // finds nothing.
    for (int i = 0; i < count && i < 10; ++i) {
        if (records[i].code == code) return true;
    }
    return false;
}

// One case in its own namespaces; the child's checks report on standard error.
void run_case(const std::function<void()> &body) {
    const int status = in_log_namespace(body);
    // A nonzero status means a child check failed or the child died. The details are already on
    // standard error.
    EXPECT_EQ(status, 0);
}

class TraceLog : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = test_files::namespace_unavailable();
        // An empty reason means the namespaces can be made. Any other text becomes the skip
        // message.
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_F(TraceLog, RingWithoutWrapRefusesWhenFullAndWithWrapGoesOn) {
    run_case([] {
        trace_log_header *h = trace_log_get_handle("ring", 4, "lbl", 0, 0);
        CHILD_CHECK(h != nullptr);
        CHILD_CHECK(test_files::exists("/mfs/var/tmp/tracelogs_ring"));
        CHILD_CHECK(test_files::exists("/mfs/var/tmp/tracelogs"));
        CHILD_CHECK(test_files::exists("/mfs/var/tmp/tracelogs_sem"));
        // With 4 entries and wrapping off, three writes are taken and the fourth is refused, so
        // the last slot stays unused. trace0 with a null format still takes a slot and stores an
        // empty format, as checked for slot 1 below.
        CHILD_CHECK(trace_log_trace2(h, "a %d %d", 1, 2) == 1);
        CHILD_CHECK(trace_log_trace0(h, nullptr) == 1);
        CHILD_CHECK(trace_log_trace1(h, "c %d", 3) == 1);
        CHILD_CHECK(trace_log_trace0(h, "refused") == 0);
        trace_log_entry e;
        CHILD_CHECK(trace_log_get_entry(h, 3, &e) == nullptr);
        CHILD_CHECK(trace_log_get_entry(h, 0, &e) == &e);
        CHILD_CHECK(std::strcmp(e.fmt, "a %d %d") == 0 && e.argc == 2 && e.args[0] == 1 &&
                    e.args[1] == 2 && e.pid == static_cast<uint32_t>(getpid()) && e.valid == 1);
        CHILD_CHECK(trace_log_get_entry(h, 1, &e) != nullptr && e.fmt[0] == '\0');

        // Setting 0x101 leaves the field at 1, so the header does not keep the raw argument.
        CHILD_CHECK(trace_log_set_wrap(h, 0x101) == 1);
        CHILD_CHECK(h->wrap == 1);
        // With wrapping on, the spare slot 3 is filled and next goes back to 0, counting one wrap.
        // The following write then overwrites slot 0.
        CHILD_CHECK(trace_log_trace0(h, "in 3") == 1);
        CHILD_CHECK(h->wrap_count == 1 && h->next == 0);
        CHILD_CHECK(trace_log_trace0(h, "in 0") == 1);
        CHILD_CHECK(trace_log_get_entry(h, 3, &e) != nullptr && std::strcmp(e.fmt, "in 3") == 0);
        CHILD_CHECK(trace_log_get_entry(h, 0, &e) != nullptr && std::strcmp(e.fmt, "in 0") == 0);

        trace_log_info info;
        trace_log_get_info(h, &info);
        CHILD_CHECK(std::strcmp(info.name, "ring") == 0 && std::strcmp(info.label, "lbl") == 0);
        // next is 1 after the two wrapped writes. max_args is 2, the most arguments of any entry
        // written.
        CHILD_CHECK(info.entries == 4 && info.next == 1 && info.max_args == 2);
        CHILD_CHECK(info.wrap_count == 1 && info.wrap == 1 && info.frozen == 0 && info.perf == 0);
    });
}

TEST_F(TraceLog, FrozenLogRefusesAndResumesAtTheSameIndex) {
    run_case([] {
        trace_log_header *h = trace_log_get_handle("frz", 8, nullptr, 1, 0);
        CHILD_CHECK(h != nullptr && h->frozen == 1);
        // A log created frozen (fourth argument 1) refuses writes, and a refused write does not
        // move next. Slots 0 and 1 go to "x" and "y" only after each unfreeze.
        CHILD_CHECK(trace_log_trace0(h, "x") == 0);
        CHILD_CHECK(trace_log_unfreeze(h) == 1);
        CHILD_CHECK(trace_log_trace0(h, "x") == 1);
        CHILD_CHECK(trace_log_freeze(h) == 1 && trace_log_trace0(h, "y") == 0);
        CHILD_CHECK(trace_log_unfreeze(h) == 1 && trace_log_trace0(h, "y") == 1 && h->next == 2);
        CHILD_CHECK(trace_log_enable_performance_data_collection(h) == 1);
        CHILD_CHECK(trace_log_trace0(h, "perf") == 1);
        trace_log_entry e;
        CHILD_CHECK(trace_log_get_entry(h, 2, &e) != nullptr);
        // With performance collection on, the entry carries resource usage. A nonzero sum shows
        // the fields were filled in.
        CHILD_CHECK(e.utime_sec + e.utime_usec + e.stime_sec + e.stime_usec + e.nvcsw + e.nivcsw >
                    0);
        CHILD_CHECK(trace_log_disable_performance_data_collection(h) == 1 && h->perf == 0);
        uint32_t bogus[64] = {};
        auto *fake = reinterpret_cast<trace_log_header *>(bogus);
        // A zeroed block cast as a header is refused like a null pointer, by both freeze and
        // trace.
        CHILD_CHECK(trace_log_freeze(nullptr) == 0 && trace_log_freeze(fake) == 0);
        CHILD_CHECK(trace_log_trace0(fake, "x") == 0);
    });
}

TEST_F(TraceLog, AttachingWithoutSizeAndTheProcessTable) {
    run_case([] {
        // A size of 0 only attaches to an existing log, so an unknown name gets nothing.
        CHILD_CHECK(trace_log_get_handle("absent", 0, nullptr, 0, 0) == nullptr);
        trace_log_header *h = trace_log_get_handle("same", 4, nullptr, 0, 0);
        CHILD_CHECK(h != nullptr);
        // An existing log is returned as it is, and the size asked for (99) is ignored.
        CHILD_CHECK(trace_log_get_handle("same", 99, nullptr, 0, 0) == h);
        const std::string long_name(80, 'L');
        trace_log_header *l = trace_log_get_handle(long_name.c_str(), 4, nullptr, 0, 0);
        // The 80-character name is cut to 63 characters.
        CHILD_CHECK(l != nullptr && std::strlen(l->name) == 63);
        const int count = trace_logs_process.count;
        CHILD_CHECK(trace_log_get_handle(long_name.c_str(), 4, nullptr, 0, 0) == l);
        CHILD_CHECK(trace_logs_process.count == count);  // found by id, not attached again

        // Listed, but its segment is gone: a fresh process finds nothing.
        CHILD_CHECK(shmctl(trace_logs_process.ids[0], IPC_RMID, nullptr) == 0);
        pid_t other = start([] {
            // The fresh process finds the name listed but no segment behind it. It records a
            // TRACE_LOG_DIAG_NO_LOG diagnostic.
            CHILD_CHECK(trace_log_get_handle("same", 0, nullptr, 0, 0) == nullptr);
            CHILD_CHECK(has_diag(trace_log_invalid_condition, trace_log_invalid_condition_cnt,
                                 TRACE_LOG_DIAG_NO_LOG));
        });
        CHILD_CHECK(finished_ok(other));
    });
}

TEST_F(TraceLog, NamesThatWouldLeaveTheKeyDirectoryAreRefused) {
    run_case([] {
        for (const char *bad : {"", "../escape", "a/b", "..", "."}) {
            // Each name is refused before anything is listed, so the count below stays 0.
            CHILD_CHECK(trace_log_get_handle(bad, 4, nullptr, 0, 0) == nullptr);
        }
        CHILD_CHECK(!test_files::exists("/mfs/var/escape"));
        CHILD_CHECK(trace_logs_get_count() == 0);
    });
}

TEST_F(TraceLog, TwoProcessesWritingAtOnceLoseNothing) {
    run_case([] {
        const int per_writer = 5000;
        // 10001 entries: a log without wrapping refuses its last slot, so exactly the 10000 writes
        // fit.
        trace_log_header *h = trace_log_get_handle("shared", 2 * per_writer + 1, nullptr, 0, 0);
        CHILD_CHECK(h != nullptr);
        auto writer = [&](int tag) {
            return start([tag, per_writer] {
                // Each writer forgot the parent's attachments, so it attaches by name with size 0.
                trace_log_header *mine = trace_log_get_handle("shared", 0, nullptr, 0, 0);
                CHILD_CHECK(mine != nullptr);
                for (int i = 0; i < per_writer; ++i) {
                    CHILD_CHECK(trace_log_trace2(mine, "w %d %d", tag, i) == 1);
                }
            });
        };
        pid_t a = writer(1), b = writer(2);
        CHILD_CHECK(finished_ok(a) && finished_ok(b));
        CHILD_CHECK(h->next == 2 * per_writer);
        // Each tag maps to the set of indexes read back under it. Two sets of 5000 show that no
        // write was lost or overwritten by the other writer.
        std::map<uint32_t, std::set<uint32_t>> seen;
        for (int i = 0; i < 2 * per_writer; ++i) {
            trace_log_entry e;
            CHILD_CHECK(trace_log_get_entry(h, i, &e) != nullptr);
            seen[e.args[0]].insert(e.args[1]);
        }
        CHILD_CHECK(seen.size() == 2 && seen[1].size() == per_writer &&
                    seen[2].size() == per_writer);
    });
}

TEST_F(TraceLog, CorruptedSegmentsNeverMakeAWriterWriteOutside) {
    run_case([] {
        trace_log_header *h = trace_log_get_handle("bad", 4, nullptr, 0, 1);
        CHILD_CHECK(h != nullptr);
        h->entries = 1000000;  // another process scribbled on the header
        h->next = 0xfffffff0u;
        // The header claims 1000000 entries and next is near the top of 32 bits. The write still
        // lands in slot 0, sets next to 1, and slot 4 stays out of reach.
        CHILD_CHECK(trace_log_trace0(h, "safe") == 1);
        CHILD_CHECK(h->next == 1);
        trace_log_entry e;
        CHILD_CHECK(trace_log_get_entry(h, 0, &e) != nullptr && std::strcmp(e.fmt, "safe") == 0);
        CHILD_CHECK(trace_log_get_entry(h, 4, &e) == nullptr);
        trace_log_set_wrap(h, 0);
        // Wrapping is off and next lies beyond the 4 entries, so the write is refused.
        h->next = 77;
        CHILD_CHECK(trace_log_trace0(h, "refused") == 0);

        trace_log_directory *dir = trace_logs_process.dir;
        CHILD_CHECK(dir != nullptr);
        // A name offset far past the name area still counts as a log, but no name is given out for
        // it.
        dir->offsets[0] = 99999;
        CHILD_CHECK(trace_logs_get_count() == 1);
        const char *names[4];
        CHILD_CHECK(trace_logs_get_names(names, 4) == 0);
        // A count of 5000 is refused outright: the count reads 0 and attaching fails. A fresh
        // process records TRACE_LOG_DIAG_DIR_COUNT.
        dir->count = 5000;
        CHILD_CHECK(trace_logs_get_count() == 0);
        CHILD_CHECK(trace_log_get_handle("x", 4, nullptr, 0, 0) == nullptr);
        pid_t other = start([] {
            CHILD_CHECK(trace_log_get_handle("x", 4, nullptr, 0, 0) == nullptr);
            CHILD_CHECK(has_diag(trace_log_invalid_condition, trace_log_invalid_condition_cnt,
                                 TRACE_LOG_DIAG_DIR_COUNT));
        });
        CHILD_CHECK(finished_ok(other));
    });
}

TEST_F(TraceLog, RemovingOneLogKeepsTheOthersReachable) {
    run_case([] {
        trace_log_header *a = trace_log_get_handle("A", 4, nullptr, 0, 0);
        trace_log_header *c = trace_log_get_handle("C", 4, nullptr, 0, 0);
        CHILD_CHECK(trace_log_get_handle("B", 4, nullptr, 0, 0) != nullptr && a && c);
        // Written here so the later process can find this entry through its own attachment of C.
        CHILD_CHECK(trace_log_trace1(c, "from the first process %d", 5) == 1);
        trace_log_remove("A");
        CHILD_CHECK(trace_logs_get_count() == 2);
        const char *names[4];
        CHILD_CHECK(trace_logs_get_names(names, 4) == 2);
        // A's place went to the last name.
        CHILD_CHECK(std::strcmp(names[0], "B") == 0 && std::strcmp(names[1], "C") == 0);
        pid_t later = start([] {
            trace_log_header *again = trace_log_get_handle("C", 0, nullptr, 0, 0);
            CHILD_CHECK(again != nullptr && again->next == 1);
            trace_log_entry e;
            CHILD_CHECK(trace_log_get_entry(again, 0, &e) != nullptr && e.args[0] == 5);
            // A process that never attached B still removes its segment.
            trace_log_remove("B");
        });
        CHILD_CHECK(finished_ok(later));
        CHILD_CHECK(trace_logs_get_count() == 1);
        // The key comes from the key file with project id 203. With size 0 and no flags, shmget
        // fails only when no segment exists for it.
        key_t key = ftok("/mfs/var/tmp/tracelogs_B", 203);
        CHILD_CHECK(shmget(key, 0, 0) == -1);
        CHILD_CHECK(test_files::exists("/mfs/var/tmp/tracelogs_A"));  // key files stay

        trace_log_remove_all();
        // After remove_all the directory is detached, while the process table keeps a count of 1.
        CHILD_CHECK(trace_logs_process.dir == nullptr && trace_logs_process.count == 1);
        CHILD_CHECK(trace_logs_get_count() == 0);
    });
}

TEST_F(TraceLog, TestWriterAndTheAllSwitches) {
    run_case([] {
        trace_log_header *h = trace_log_get_handle("logto", 16, nullptr, 0, 0);
        trace_log_header *g = trace_log_get_handle("other", 16, nullptr, 0, 0);
        CHILD_CHECK(h != nullptr && g != nullptr);
        // Writing to "missing" changes nothing visible: the log's count is unchanged afterwards.
        trace_log_logto("logto", 10);
        trace_log_logto("missing", 10);
        CHILD_CHECK(h->next == 10 && h->max_args == 8);
        trace_log_entry e;
        // Entry 8 carries argc 8 with arguments 8 to 15, so each entry's arguments start at its
        // index. Entry 9 has no arguments.
        CHILD_CHECK(trace_log_get_entry(h, 8, &e) && e.argc == 8 && e.args[0] == 8 &&
                    e.args[7] == 15);
        CHILD_CHECK(std::strcmp(e.fmt, "%d %d %d %d %d %d %d %d") == 0);
        CHILD_CHECK(trace_log_get_entry(h, 9, &e) && e.argc == 0 &&
                    std::strcmp(e.fmt, "trace0") == 0);

        trace_log_freeze_all();
        CHILD_CHECK(h->frozen == 1 && g->frozen == 1);
        trace_log_unfreeze_all();
        trace_log_set_wrap_all(1);
        trace_log_enable_performance_data_collection_all();
        CHILD_CHECK(h->frozen == 0 && g->wrap == 1 && g->perf == 1);
        trace_log_disable_performance_data_collection_all();
        CHILD_CHECK(h->perf == 0);
        trace_log_clear_all();
        // Clearing resets next and max_args and leaves slot 0 unreadable.
        CHILD_CHECK(h->next == 0 && h->max_args == 0 && trace_log_get_entry(h, 0, &e) == nullptr);
    });
}

TEST_F(TraceLog, FullNameAreaStopsEveryFurtherLog) {
    run_case([] {
        // Names of 240 characters (a key file name must stay within 255): 53 of
        // 241 bytes fit the 12800-byte area.
        auto long_name = [](int i) {
            std::string n = std::to_string(i);
            // The number is padded with 'n' to 240 characters, 241 bytes with the NUL. 53 × 241 =
            // 12773 fits in 12800, and a 54th name (13014) does not.
            return n + std::string(240 - n.size(), 'n');
        };
        int made = 0;
        // The bound of 60 stops the loop if the name area never fills.
        while (made < 60 &&
               trace_log_get_handle(long_name(made).c_str(), 1, nullptr, 0, 0) != nullptr) {
            ++made;
        }
        CHILD_CHECK(made == 53);
        // used counts the bytes of the names stored, 53 × 241 here.
        CHILD_CHECK(trace_logs_process.dir->used == 53 * 241);
        pid_t other = start([&] {
            // Even a listed log cannot be attached once the area is full.
            CHILD_CHECK(trace_log_get_handle(long_name(0).c_str(), 0, nullptr, 0, 0) == nullptr);
        });
        CHILD_CHECK(finished_ok(other));
    });
}

TEST_F(TraceLog, RemovedSemaphoreIsMadeAgain) {
    run_case([] {
        CHILD_CHECK(trace_log_get_handle("s", 4, nullptr, 0, 0) != nullptr);
        // The semaphore is removed behind the library's back. The next handle request has to
        // create it again and update trace_log_sem_id.
        CHILD_CHECK(semctl(trace_log_sem_id, 0, IPC_RMID) == 0);
        CHILD_CHECK(trace_log_get_handle("t", 4, nullptr, 0, 0) != nullptr);
        // The new semaphore starts at value 1.
        CHILD_CHECK(semctl(trace_log_sem_id, 0, GETVAL) == 1);
    });
}

TEST_F(TraceLog, KeyDirectoryFromTheEnvironment) {
    test_files::TempDir keys;
    EXPECT_EQ(test_files::in_private_namespace(
                  "", 0,
                  [&] {
                      // The variable points the key files at the temporary directory instead of
                      // the fixed path. No chroot is made here.
                      setenv("QUILLKIT_TRACELOG_DIR", keys.path().c_str(), 1);
                      CHILD_CHECK(trace_log_get_handle("env", 4, nullptr, 0, 0) != nullptr);
                      CHILD_CHECK(test_files::exists(keys.file("tracelogs_env")));
                  }),
              0);
}

TEST(TraceLogLayout, SharedRecordsHaveTheirFixedSizes) {
    // All attached processes read these records in shared memory. These sizes and offsets pin the
    // layout, so a field change that moves one of them fails here.
    EXPECT_EQ(sizeof(trace_log_directory), 13608u);
    EXPECT_EQ(offsetof(trace_log_directory, used), 804u);
    EXPECT_EQ(offsetof(trace_log_directory, names), 808u);
    EXPECT_EQ(sizeof(trace_log_header), 116u);
    EXPECT_EQ(offsetof(trace_log_header, entries), 88u);
    EXPECT_EQ(offsetof(trace_log_header, wrap), 96u);
    EXPECT_EQ(offsetof(trace_log_header, next), 104u);
    EXPECT_EQ(offsetof(trace_log_header, wrap_count), 112u);
    EXPECT_EQ(sizeof(trace_log_entry), 160u);
    EXPECT_EQ(offsetof(trace_log_entry, args), 92u);
    EXPECT_EQ(offsetof(trace_log_entry, tv_sec), 124u);
    EXPECT_EQ(offsetof(trace_log_entry, valid), 156u);
    EXPECT_EQ(sizeof(trace_log_info), 100u);
    EXPECT_EQ(offsetof(trace_log_info, wrap_count), 96u);
    EXPECT_EQ(sizeof(trace_log_diag), 20u);
#if UINTPTR_MAX == 0xFFFFFFFF
    // The process table holds pointers, so its size is checked only where they are 4 bytes wide.
    static_assert(sizeof(trace_logs_process_t) == 15216, "process table on the target");
#endif
}

}  // namespace
