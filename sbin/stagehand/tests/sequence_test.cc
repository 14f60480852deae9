// The whole sequence: the package phase as process 1, the hand-over phase,
// the argument vector init receives, and the ends of a run without init.
#include "boot_fixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

using bootkern_fake::Call;
using Entries = std::vector<std::optional<std::string>>;
using Strings = std::vector<std::string>;

// Every test starts from corvo_tree(), so the package phase can succeed unless the test breaks
// part of it.
class SequenceTest : public BootTest {
protected:
    void SetUp() override {
        BootTest::SetUp();
        corvo_tree();
    }
    // The package tree holds a cf directory: compact flash and devfs mounts.
    void with_cf() {
        dir("/cf");
        dir("/corvo/cf");
        dir("/corvo/dev");
    }
};

TEST_F(SequenceTest, CompactFlashTreeAddsMountsAndInitOption) {
    with_cf();
    Outcome out = boot({"/sbin/stagehand", "-s", "single"});
    ASSERT_TRUE(out.exec) << out.console << out.errout;
    // close_from comes after the package mount and before the cf mounts, and exec follows the last
    // mount.
    EXPECT_EQ(fake.ops(), (Strings{"bootfile", "mdctl_open", "md_attach", "close", "nmount",
                                   "close_from", "nmount", "nmount", "execve"}));
    auto mounts = fake.named("nmount");
    EXPECT_EQ(mounts[1].iov, (Entries{z("fstype"), z("nullfs"), z("fspath"), z("/corvo/cf"),
                                      z("target"), z("/cf")}));
    EXPECT_EQ(mounts[1].flags, BOOTKERN_MNT_NOATIME);
    // The devfs mount point carries a trailing slash, matched exactly.
    EXPECT_EQ(mounts[2].iov, (Entries{z("fstype"), z("devfs"), z("fspath"), z("/corvo/dev/")}));
    EXPECT_EQ(mounts[2].flags, BOOTKERN_MNT_RDONLY | BOOTKERN_MNT_NOEXEC);
    EXPECT_EQ(fake.named("close_from")[0].flags, 0) << "every descriptor";

    EXPECT_EQ(out.exec->path, "/corvo/sbin/init");
    // The received argument zero is replaced by the init path, and -D/corvo goes before the
    // received arguments.
    EXPECT_EQ(out.exec->argv, (Strings{"/corvo/sbin/init", "-D/corvo", "-s", "single"}));
    EXPECT_EQ(out.exec->envp, env) << "the environment is handed on unchanged";
    EXPECT_EQ(out.errout, "");
}

TEST_F(SequenceTest, WithoutCompactFlashInitGetsTheReceivedArguments) {
    Outcome out = boot({"/sbin/stagehand", "-s"});
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(out.exec->argv, (Strings{"/corvo/sbin/init", "-s"}));
    EXPECT_EQ(fake.named("nmount").size(), 1u) << "the package mount only";
}

// With no argument at all, not even argument zero, init still receives a
// well-formed vector.
TEST_F(SequenceTest, EmptyArgumentVectorGivesAFreshOne) {
    // argc is 0 and argv holds only the terminating null.
    Outcome out = boot({});
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(out.exec->argv, (Strings{"/corvo/sbin/init"}));

    // The second boot in the same test adds cf, so the fresh vector also gains -D/corvo.
    with_cf();
    out = boot({});
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(out.exec->argv, (Strings{"/corvo/sbin/init", "-D/corvo"}));
}

TEST_F(SequenceTest, CandidatesAreTriedInOrder) {
    // With the package's init gone, each candidate missing from the tree fails, so all four are
    // tried and the existing /sbin/init.bak is the one exec'd.
    std::remove((root + "/corvo/sbin/init").c_str());
    file("/sbin/init.bak", "init");
    Outcome out = boot({"/sbin/stagehand", "x"});
    ASSERT_TRUE(out.exec);
    Strings tried;
    for (const Call &call : fake.named("execve")) {
        tried.push_back(call.path);
        EXPECT_EQ(call.argv[0], call.path) << "argument zero is the candidate";
        EXPECT_EQ(call.argv.back(), "x");
    }
    EXPECT_EQ(tried, (Strings{"/corvo/sbin/init", "/packages/mnt/rootpak/sbin/init", "/sbin/init",
                              "/sbin/init.bak"}));
}

TEST_F(SequenceTest, NoInitEndsWith5OnTheReopenedConsole) {
    std::remove((root + "/corvo/sbin/init").c_str());
    // /sbin/init.bak is absent too, so it would fail with ENOENT anyway; forcing EACCES shows that
    // the message carries the last candidate's error.
    fake.fail = [](const Call &call) { return call.path == "/sbin/init.bak" ? EACCES : 0; };
    Outcome out = boot();
    EXPECT_EQ(out.status, 5);
    EXPECT_EQ(fake.named("execve").size(), 4u);
    // The message names "/sbin/init" whichever candidate failed last.
    EXPECT_EQ(out.console, "Attaching /cf/packages/corvo via /dev/mdctl...\n"
                           "Mounted corvo package on /dev/md0...\n"
                           "stagehand: exec of /sbin/init failed: " +
                               std::string(strerror(EACCES)) + "\n");
    // As process 1 every message goes to the console, none to standard error.
    EXPECT_EQ(out.errout, "");
}

// Not process 1: no console, no package, no descriptor closing; the hand-over
// runs as usual with diagnostics on standard error.
TEST_F(SequenceTest, NotProcessOneSkipsThePackagePhase) {
    // Any process id other than 1 selects the path without the package phase.
    fake.pid = 4711;
    with_cf();
    std::remove((root + "/corvo/sbin/init").c_str());
    // Only the nullfs mount fails; the devfs mount and the four exec attempts still follow.
    fake.fail = [](const Call &call) { return call.fstype() == "nullfs" ? ENOENT : 0; };
    Outcome out = boot({"/usr/local/sbin/stagehand"});
    EXPECT_EQ(out.status, 5);
    EXPECT_EQ(fake.ops(),
              (Strings{"nmount", "nmount", "execve", "execve", "execve", "execve", "exit"}));
    EXPECT_EQ(out.console, "");
    EXPECT_EQ(out.errout,
              "stagehand: mount of /cf on /corvo/cf failed : " + std::string(strerror(ENOENT)) +
                  "\n"
                  "stagehand: exec of /sbin/init failed: " +
                  std::string(strerror(ENOENT)) + "\n");
}

TEST_F(SequenceTest, FailedDevfsMountIsAWarning) {
    with_cf();
    // The failure is reported, but init still gets -D/corvo and is exec'd.
    fake.fail = [](const Call &call) { return call.fstype() == "devfs" ? EOPNOTSUPP : 0; };
    Outcome out = boot();
    ASSERT_TRUE(out.exec);
    EXPECT_EQ(out.exec->argv, (Strings{"/corvo/sbin/init", "-D/corvo"}));
    EXPECT_EQ(out.errout,
              "stagehand: remount of devfs failed.: " + std::string(strerror(EOPNOTSUPP)) + "\n");
}

// As process 1 the console must not become the controlling terminal, and a
// reopened console must not lose what was written before.
TEST_F(SequenceTest, ConsoleOpensWithoutControllingTerminalOrTruncation) {
    // With no init, all execs fail and the program reopens the console for its final message,
    // giving the two opens checked below.
    std::remove((root + "/corvo/sbin/init").c_str());
    boot();
    std::vector<int> console_flags;
    for (const auto &[path, flags] : fake.opens) {
        if (path == "/dev/console") console_flags.push_back(flags);
    }
    ASSERT_EQ(console_flags.size(), 2u) << "opened, then reopened for the last message";
    for (int flags : console_flags) {
        EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
        EXPECT_TRUE(flags & O_NOCTTY);
        EXPECT_FALSE(flags & O_TRUNC);
    }
}

// Without a console the error goes to standard error, and the only recorded operation is the exit,
// so nothing is tried before the console opens.
TEST_F(SequenceTest, ConsoleThatCannotBeOpenedEndsWith20) {
    std::remove((root + "/dev/console").c_str());
    Outcome out = boot();
    EXPECT_EQ(out.status, 20);
    EXPECT_EQ(out.errout,
              "stagehand: Can't open /dev/console: " + std::string(strerror(ENOENT)) + "\n");
    EXPECT_EQ(fake.ops(), (Strings{"exit"}));
}

TEST_F(SequenceTest, FailedStatEndsWith11) {
    std::remove((root + "/cf/packages/corvo").c_str());
    rmdir((root + "/cf/packages").c_str());
    rmdir((root + "/cf").c_str());
    // A plain file at /cf makes the stat of /cf/packages fail with ENOTDIR.
    file("/cf", "plain file");
    Outcome out = boot();
    EXPECT_EQ(out.status, 11);
    EXPECT_EQ(out.console,
              "stagehand: stat of /cf/packages failed: " + std::string(strerror(ENOTDIR)) + "\n");
}

// init_args leaves slot zero null for the caller to fill with the init path, then adds -D/corvo
// when asked, then argv[1] onwards; argc 0 and 1 give the same vector.
TEST(InitArgs, VectorShapes) {
    char arg0[] = "/sbin/stagehand", a[] = "a", b[] = "b";
    char *argv[] = {arg0, a, b, nullptr};
    struct Case {
        int argc;
        bool corvo;
        Strings expected;  // after the slot for argument zero
    } cases[] = {
        {3, false, {"a", "b"}},  {3, true, {"-D/corvo", "a", "b"}},
        {1, true, {"-D/corvo"}}, {1, false, {}},
        {0, false, {}},          {0, true, {"-D/corvo"}},
    };
    for (const Case &c : cases) {
        char **args = stagehand::init_args(c.argc, argv, c.corvo, std::malloc);
        ASSERT_NE(args, nullptr);
        EXPECT_EQ(args[0], nullptr);
        Strings rest;
        size_t i = 1;
        for (; args[i] != nullptr; ++i) rest.push_back(args[i]);
        EXPECT_EQ(rest, c.expected) << "argc " << c.argc << (c.corvo ? " with -D" : "");
        // One free releases the vector, as finish_step() does with g.init_args.
        std::free(args);
    }
}

// Fails the way malloc does, setting errno, so the warning text carries strerror(ENOMEM).
void *no_memory(size_t) {
    errno = ENOMEM;
    return nullptr;
}

TEST_F(SequenceTest, VectorThatCannotBeAllocatedIsAWarning) {
    char arg0[] = "stagehand";
    char *argv[] = {arg0, nullptr};
    // Starts as a non-null value so the check below proves that the call itself returned nullptr.
    char **args = reinterpret_cast<char **>(1);
    Outcome out = step([&] { args = stagehand::corvo_init_args(1, argv, no_memory); });
    EXPECT_EQ(args, nullptr);
    EXPECT_EQ(out.errout, "stagehand: cannot allocate extra args for -D /corvo: " +
                              std::string(strerror(ENOMEM)) + "\n");
}

}  // namespace
