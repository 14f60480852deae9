// Signal registration and deferred dispatch, with real signals, each case in a
// process of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "child.h"
#include "flagman.h"

// The fault handler writes to the system log: catch those lines here (the
// program exports its own definition, which comes before the C library's).
extern "C" __attribute__((visibility("default"))) void syslog(int priority, const char *fmt, ...) {
    // Prints each message to stderr behind "syslog(<priority>): " and adds no newline of its own;
    // the fault death test's regular expression matches these lines.
    va_list ap;
    va_start(ap, fmt);
    std::fprintf(stderr, "syslog(%d): ", priority);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

namespace {

using flagman_test::in_child;

// What the handlers saw, in order. Handlers may run inside a signal, so
// recording allocates nothing.
class CallLog {
public:
    // The value is stored before the count is raised, so list() never covers a slot that has not
    // been written; values past kMax (64) are dropped without notice.
    void push_back(int value) {
        const int n = count_;
        if (n < kMax) {
            items_[n] = value;
            count_ = n + 1;
        }
    }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return static_cast<std::size_t>(count_); }
    // Copies the first count_ values; both the comparison and the printing go through this copy.
    std::vector<int> list() const { return std::vector<int>(items_, items_ + count_); }
    bool operator==(const std::vector<int> &other) const { return list() == other; }
    // Writes the values separated by spaces, so a failed EXPECT_EQ shows the whole sequence.
    friend std::ostream &operator<<(std::ostream &out, const CallLog &log) {
        for (int v : log.list()) out << v << ' ';
        return out;
    }

private:
    static constexpr int kMax = 64;
    int items_[kMax] = {};
    // volatile sig_atomic_t because handlers can change it from signal context while the test body
    // reads it.
    volatile sig_atomic_t count_ = 0;
};

// Global because handlers receive only the signal number; each case runs in a fresh child, so the
// log always starts empty.
CallLog g_calls;
void record(int sig) { g_calls.push_back(sig); }
// Negated so that calls through the default handler (entry 0) can be told apart from a signal's
// own handler in the same log.
void record_default(int sig) { g_calls.push_back(-sig); }

// A null new set makes sigprocmask only read the current mask; any answer from sigismember other
// than 1 counts as not blocked.
bool blocked(int sig) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

// Unblocked, with the system's default action.
bool left_to_the_system(int sig) {
    struct sigaction now;
    sigaction(sig, nullptr, &now);
    return !blocked(sig) && now.sa_handler == SIG_DFL;
}

// Registering blocks the signal, so two raises leave one pending signal and no call; dispatch runs
// the handler once, and a second handle_sigs finds nothing left.
TEST(Signals, HandlerRunsOnceFromHandleSigsNotAtArrival) {
    in_child([] {
        ASSERT_NE(reg_sig(SIGHUP, record), SIG_ERR);
        EXPECT_TRUE(blocked(SIGHUP));
        raise(SIGHUP);
        raise(SIGHUP);
        EXPECT_TRUE(g_calls.empty());
        handle_sigs();
        EXPECT_EQ(g_calls, std::vector<int>{SIGHUP});
        handle_sigs();
        EXPECT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(pending_sigs(), 0);
    });
}

// pending_sigs answers the highest signal caught; handle_nsigs dispatches only the listed signals,
// in list order, and handle_sigs then takes what is left.
TEST(Signals, DispatchInSignalNumberOrderOrAsListed) {
    in_child([] {
        reg_sig(SIGUSR1, record);
        reg_sig(SIGHUP, record);
        reg_sig(SIGUSR2, record);
        raise(SIGUSR1);
        raise(SIGUSR2);
        raise(SIGHUP);
        EXPECT_EQ(pending_sigs(), std::max({SIGUSR1, SIGUSR2, SIGHUP}));
        // Only the listed signals, in the list's order.
        const int list[] = {SIGUSR2, SIGUSR1};
        handle_nsigs(2, list, 0);
        EXPECT_EQ(g_calls, (std::vector<int>{SIGUSR2, SIGUSR1}));
        handle_sigs();
        EXPECT_EQ(g_calls, (std::vector<int>{SIGUSR2, SIGUSR1, SIGHUP}));
    });
}

// reg_sigact with signal 0 sets the default handler and reports the previous one in old; SIGUSR2
// becomes blocked because the default now covers it, while SIGALRM stays unblocked.
TEST(Signals, DefaultHandlerTakesSignalsWithoutOwnHandler) {
    in_child([] {
        reg_sig(SIGHUP, record);
        struct sigaction act = {}, old;
        old.sa_handler = record;
        act.sa_handler = record_default;
        sigemptyset(&act.sa_mask);
        ASSERT_EQ(reg_sigact(0, &act, &old), 0);
        EXPECT_EQ(old.sa_handler, SIG_DFL);
        EXPECT_TRUE(blocked(SIGUSR2));
        EXPECT_FALSE(blocked(SIGALRM));  // immediate signals are never deferred
        raise(SIGUSR2);
        raise(SIGHUP);
        handle_sigs();
        // SIGHUP runs its own handler and comes first even though it was raised second; SIGUSR2
        // goes to the default, hence the negative entry.
        EXPECT_EQ(g_calls, (std::vector<int>{SIGHUP, -SIGUSR2}));
        // Clearing the default hands the signals back to the system.
        act.sa_handler = SIG_DFL;
        ASSERT_EQ(reg_sigact(0, &act, nullptr), 0);
        EXPECT_FALSE(blocked(SIGUSR2));
        // Only signals without their own handler are handed back; SIGHUP keeps its handler and
        // stays blocked.
        EXPECT_TRUE(blocked(SIGHUP));
    });
}

// A signal caught while a default existed, dispatched after it was cleared.
void pend_without_handler(int sig) {
    // The signal is raised and seen by pending_sigs while the default still exists; the default is
    // then cleared, so handle_nsigs meets a pending signal with no handler.
    struct sigaction act = {};
    act.sa_handler = record_default;
    reg_sigact(0, &act, nullptr);
    raise(sig);
    pending_sigs();
    act.sa_handler = SIG_DFL;
    reg_sigact(0, &act, nullptr);
    handle_nsigs(0, nullptr, 0);
}

TEST(SignalsDeathTest, UnhandledPendingSignalEndsTheProcessUnlessQuiet) {
    // A pending SIGUSR1 with no handler ends the process with exit code 1, whereas pending SIGCHLD
    // and SIGWINCH do not, so that expression reaches std::exit(7).
    EXPECT_EXIT(pend_without_handler(SIGUSR1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT((pend_without_handler(SIGCHLD), pend_without_handler(SIGWINCH), std::exit(7)),
                ::testing::ExitedWithCode(7), "");
}

// Neither SIGALRM nor SIGSEGV is blocked, so the handler runs inside raise and the log changes
// without any call to handle_sigs.
TEST(Signals, ImmediateSignalsRunAtOnce) {
    in_child([] {
        reg_sig(SIGALRM, record);
        EXPECT_FALSE(blocked(SIGALRM));
        raise(SIGALRM);
        EXPECT_EQ(g_calls, std::vector<int>{SIGALRM});
        reg_sig(SIGSEGV, record);
        raise(SIGSEGV);
        EXPECT_EQ(g_calls, (std::vector<int>{SIGALRM, SIGSEGV}));
    });
}

// Refused: a negative number, 128 (the table size), NSIG, SIGKILL and SIGSTOP, plus SIG_ERR as the
// handler.
TEST(Signals, RefusedNumbersAndHandlers) {
    in_child([] {
        for (int sig : {-1, 128, NSIG, SIGKILL, SIGSTOP})
            EXPECT_EQ(reg_sig(sig, record), SIG_ERR) << sig;
        EXPECT_EQ(reg_sig(SIGHUP, SIG_ERR), SIG_ERR);
        EXPECT_TRUE(left_to_the_system(SIGHUP));  // a refusal leaves nothing behind
    });
}

// Registering SIG_DFL undoes the registration: the signal is unblocked and gets the system's
// default action again.
TEST(Signals, DefaultActionRestoredAndUnblocked) {
    in_child([] {
        reg_sig(SIGTERM, record);
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_NE(reg_sig(SIGTERM, SIG_DFL), SIG_ERR);
        EXPECT_TRUE(left_to_the_system(SIGTERM));
    });
}

// The second reg_sig returns the library's catcher rather than record; installing that catcher
// again must leave record_default as the handler, which the single -SIGHUP entry confirms.
TEST(Signals, PuttingTheCatcherBackKeepsTheHandler) {
    in_child([] {
        reg_sig(SIGHUP, record);
        flagman_handler_t catcher = reg_sig(SIGHUP, record_default);
        ASSERT_NE(catcher, SIG_ERR);
        ASSERT_NE(reg_sig(SIGHUP, catcher), SIG_ERR);
        raise(SIGHUP);
        handle_sigs();
        handle_sigs();
        EXPECT_EQ(g_calls, std::vector<int>{-SIGHUP});
    });
}

// Records the signal only when both info and context are null, and 0 otherwise.
void with_info(int sig, siginfo_t *info, void *context) {
    g_calls.push_back(info == nullptr && context == nullptr ? sig : 0);
}

// A handler registered with SA_SIGINFO is dispatched through its three-argument form, with null
// info and context.
TEST(Signals, ThreeArgumentHandlersAreCalledWithoutInfo) {
    in_child([] {
        struct sigaction act = {};
        act.sa_sigaction = with_info;
        act.sa_flags = SA_SIGINFO;
        ASSERT_EQ(reg_sigact(SIGUSR1, &act, nullptr), 0);
        raise(SIGUSR1);
        handle_sigs();
        EXPECT_EQ(g_calls, std::vector<int>{SIGUSR1});
    });
}

// Logs 1 when SIGHUP is unblocked while the handler runs, 0 when it is blocked.
void check_unblocked_in_handler(int) { g_calls.push_back(blocked(SIGHUP) ? 0 : 1); }

// A third argument of 1 to handle_nsigs runs handlers with the signal unblocked; handle_sigs keeps
// it blocked, and the mask is blocked again afterwards.
TEST(Signals, UnblockWhileHandlersRunOnlyWhenAsked) {
    in_child([] {
        reg_sig(SIGHUP, check_unblocked_in_handler);
        raise(SIGHUP);
        pending_sigs();
        handle_nsigs(0, nullptr, 1);
        raise(SIGHUP);
        handle_sigs();
        EXPECT_EQ(g_calls, (std::vector<int>{1, 0}));
        EXPECT_TRUE(blocked(SIGHUP));
    });
}

// Uses steady_clock, so changes to the wall clock cannot distort the measured time.
double seconds_of(void (*f)()) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An already pending signal makes wait_sig dispatch and return well before its 5 s limit; a signal
// from another process 200 ms later wakes wait_sig(20) in under 10 s.
TEST(Signals, WaitSigReturnsAtOnceForPendingAndWakesOnArrival) {
    in_child([] {
        reg_sig(SIGUSR1, record);
        raise(SIGUSR1);
        pending_sigs();
        EXPECT_LT(seconds_of([] { wait_sig(5); }), 1.0);
        EXPECT_EQ(g_calls, std::vector<int>{SIGUSR1});

        // Sent from another process while the daemon waits.
        const pid_t parent = getpid();
        const pid_t sender = fork();
        // The sender leaves through _exit so that it neither runs test teardown nor flushes
        // inherited stdio buffers a second time.
        if (sender == 0) {
            usleep(200 * 1000);
            kill(parent, SIGUSR1);
            _exit(0);
        }
        EXPECT_LT(seconds_of([] { wait_sig(20); }), 10.0);
        waitpid(sender, nullptr, 0);
        EXPECT_EQ(g_calls, (std::vector<int>{SIGUSR1, SIGUSR1}));
        EXPECT_TRUE(blocked(SIGUSR1));
    });
}

// While enabled, a raised SIGHUP is caught and recorded without being run; block_sigs blocks it
// again and handle_sigs then dispatches it.
TEST(Signals, EnableAndBlock) {
    in_child([] {
        reg_sig(SIGHUP, record);
        EXPECT_EQ(enable_sigs(), 0);
        EXPECT_FALSE(blocked(SIGHUP));
        raise(SIGHUP);  // caught now, dispatched later
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(block_sigs(), 0);
        EXPECT_TRUE(blocked(SIGHUP));
        handle_sigs();
        EXPECT_EQ(g_calls, std::vector<int>{SIGHUP});
    });
}

// Runs in the test process itself because it touches no signal state; a null set counts as empty.
TEST(Signals, SigIsEmpty) {
    sigset_t set;
    sigemptyset(&set);
    EXPECT_EQ(sigisempty(&set), 1);
    sigaddset(&set, SIGTERM);
    EXPECT_EQ(sigisempty(&set), 0);
    EXPECT_EQ(sigisempty(nullptr), 1);
}

// The first SIGSEGV goes to the stack-trace handler; the second meets the default action and kills
// the process.
void fault_twice() {
    setup_signal_handler(SIGSEGV, signal_stktrc_handler);
    raise(SIGSEGV);  // logged, and the system default put back
    raise(SIGSEGV);
}

// SIGUSR2 is logged by the same handler as an unknown fault.
void unknown_fault() {
    setup_signal_handler(SIGUSR2, signal_stktrc_handler);
    raise(SIGUSR2);
    raise(SIGUSR2);
}

// Priority 0 in the expected output comes from the syslog replacement at the top of this file.
TEST(SignalsDeathTest, FaultHandlerLogsAndLetsTheRepeatEndTheProcess) {
    EXPECT_EXIT(fault_twice(), ::testing::KilledBySignal(SIGSEGV),
                "syslog\\(0\\): --------------------------------------\n"
                "syslog\\(0\\): Segmentation Fault! ");
    EXPECT_EXIT(unknown_fault(), ::testing::KilledBySignal(SIGUSR2), "Unknown Fault! ");
}

}  // namespace
