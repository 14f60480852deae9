// Commit synchronization in a private /var and network: the configured
// setting, the pending-sync marker, the error state in the kernel, the version
// check against engines played in-process, and the secondary chassis' notice.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cfgdb.h"
#include "chassis.h"
#include "grapnel.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "peer_fixture.h"
#include "strutil.h"
#include "sysctl.h"
#include "tool_support/child_test.h"

namespace {

using peertest::engine;
using peertest::ScriptedPeer;

using peertest::reports;

// Every test starts from cleared reports, default client data, no chassis profile or slices,
// loopback hooks and a client session. Teardown checks that peer mode was left and that nothing
// was reported while it was on.
class CommitSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // main sets this reason when the private /var or network could not be entered, so tests
        // skip instead of failing.
        if (!tool_support::skip_reason().empty()) GTEST_SKIP() << tool_support::skip_reason();
        // A peer that closes mid-send then gives a write error instead of killing the test
        // process.
        signal(SIGPIPE, SIG_IGN);
        mgmt_report_clear();
        cs_client_data = cs_client{};
        chassis_profile_set(nullptr);
        chassis_slices_set(0, nullptr, 0, nullptr, 0);
        peertest::register_loopback_hooks();
        mgmt_client_set(client_.session());
    }
    void TearDown() override {
        mgmt_client_set(nullptr);
        EXPECT_EQ(mgmt_peer_methods_installed(), 0) << "peer mode left on";
        EXPECT_EQ(mgmt_report_in_peer_mode(), 0) << "a report went out in peer mode";
    }
    peertest::SessionPair client_{"client"};
};

// The cases cover present, true, false, inactive and absent settings; checking the held references
// after each one shows that every lookup released what it took.
TEST_F(CommitSyncTest, SettingIsReadFromTheConfiguration) {
    struct {
        const char *what;
        const char *tree;
        int result;
    } cases[] = {
        {"configured", "system {\ncommit {\nsynchronize;\n}\n}\n", 1},
        {"configured with a true value", "system {\ncommit {\nsynchronize yes;\n}\n}\n", 1},
        {"a false value", "system {\ncommit {\nsynchronize no;\n}\n}\n", 0},
        {"inactive", "system {\ncommit {\ninactive: synchronize;\n}\n}\n", 0},
        {"other commit settings only", "system {\ncommit {\npersist-groups;\n}\n}\n", 0},
        {"no commit statement", "system {\nhost-name r1;\n}\n", 0},
        {"empty", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        db_handle *db = cfgdb_load_text(c.tree);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(get_system_commit_synchronize(db), c.result);
        EXPECT_EQ(cfgdb_refs_held(db), 0);
        db_close(db);
    }
}

// With no database file the result is 0 with one report naming the path; once the file is written,
// the same call reads 1.
TEST_F(CommitSyncTest, WithoutAHandleTheCommittedDatabaseIsOpened) {
    const std::string path = path_ostrand_data();
    unlink(path.c_str());
    EXPECT_EQ(get_system_commit_synchronize(nullptr), 0);
    EXPECT_EQ(reports(), std::vector<std::string>{"Could not open '" + path + "'"});
    std::ofstream(path) << "system {\ncommit {\nsynchronize;\n}\n}\n";
    EXPECT_EQ(get_system_commit_synchronize(nullptr), 1);
    unlink(path.c_str());
}

// lstat reports the link itself rather than its target; a missing path gives zero times.
struct timespec mtime_of(const char *path) {
    struct stat st = {};
    lstat(path, &st);
    return st.st_mtim;
}

// A marker made by set(0) keeps its creation time, so it is owed. Checking returns 1 and resets it
// to the epoch, after which set(0) leaves it unowed and only set(1) makes it owed again.
TEST_F(CommitSyncTest, PendingSyncMarkerIsOwedAndConsumedOnce) {
    const char *marker = path_ostrand_sync_other_re();
    unlink(marker);
    EXPECT_EQ(check_for_pending_sync_other_re(), 0) << "no marker, nothing owed";

    set_pending_sync_other_re(0);  // a new marker is owed from now
    struct stat st;
    ASSERT_EQ(stat(marker, &st), 0);
    // The marker is created with mode 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(check_for_pending_sync_other_re(), 1);
    EXPECT_EQ(mtime_of(marker).tv_sec, 0) << "consumed: the epoch";
    EXPECT_EQ(check_for_pending_sync_other_re(), 0);

    set_pending_sync_other_re(0);  // an unowed marker stays unowed
    EXPECT_EQ(check_for_pending_sync_other_re(), 0);

    set_pending_sync_other_re(1);
    EXPECT_EQ(check_for_pending_sync_other_re(), 1);
    EXPECT_EQ(check_for_pending_sync_other_re(), 0);
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
    unlink(marker);
}

// With a link at the marker path, lstat finds the link, so nothing is created through it. Its
// times are set on the link itself, so the target is neither created nor touched.
TEST_F(CommitSyncTest, PendingSyncMarkerIsNeverMadeThroughALink) {
    const char *marker = path_ostrand_sync_other_re();
    const std::string target = "/var/tmp/victim";
    unlink(marker);
    unlink(target.c_str());
    ASSERT_EQ(symlink(target.c_str(), marker), 0);
    set_pending_sync_other_re(1);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link's target was created";
    std::ofstream(target) << "keep";
    const timespec before = mtime_of(target.c_str());
    set_pending_sync_other_re(1);
    check_for_pending_sync_other_re();
    // Only seconds are compared.
    EXPECT_EQ(mtime_of(target.c_str()).tv_sec, before.tv_sec) << "the link's target was touched";
    unlink(marker);
    unlink(target.c_str());
}

// With /var/db moved away the marker cannot be created, so the call reports once and returns.
TEST_F(CommitSyncTest, MarkerThatCannotBeMadeIsTold) {
    ASSERT_EQ(rename("/var/db", "/var/db.away"), 0);
    set_pending_sync_other_re(0);
    EXPECT_EQ(reports(), std::vector<std::string>{std::string("Could not open '") +
                                                  path_ostrand_sync_other_re() + "'"});
    ASSERT_EQ(rename("/var/db.away", "/var/db"), 0);
}

// Hook stubs whose only effect is the value they return.
int hook_result_0(platform_hook_tlv *) { return 0; }
int hook_result_1(platform_hook_tlv *) { return 1; }

// Each case sets the kernel variable to 0, publishes 7, then reads it back: 7 when written, 0 when
// a hook stopped it. A container hook stops the write even though it answers 0.
TEST_F(CommitSyncTest, ErrorStateIsPublishedUnlessThePlatformSaysOtherwise) {
    struct {
        const char *what;
        const char *hook;
        platform_hook_func_t func;
        bool written;
    } cases[] = {
        {"no hooks", nullptr, nullptr, true},
        {"this call skipped", "skip_this_api", hook_result_0, false},
        {"this call not skipped", "skip_this_api", hook_result_1, true},
        {"inside a container", "running_in_container", hook_result_0, false},
        {"no kernel variables", "platform_supports_sysctl", hook_result_0, false},
        {"kernel variables", "platform_supports_sysctl", hook_result_1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Hooks stay registered for the process: each case runs in a child of its own.
        RUN_IN_CHILD({
            if (c.hook != nullptr) platform_hook_register(c.hook, c.func);
            ASSERT_EQ(sysctl_set_int(RE_CONFIG_SYNC_ERROR_SYSCTL, 0), 0);
            re_update_commit_status(7);
            int value = -1;
            size_t len = sizeof value;
            ASSERT_EQ(sysctlbyname(RE_CONFIG_SYNC_ERROR_SYSCTL, &value, &len, nullptr, 0), 0);
            EXPECT_EQ(value, c.written ? 7 : 0);
            EXPECT_TRUE(reports().empty());
        });
    }
    // Once the variable is gone the write fails with ENOENT, which is reported.
    sysctl_unset(RE_CONFIG_SYNC_ERROR_SYSCTL);
    re_update_commit_status(1);
    EXPECT_EQ(reports(), std::vector<std::string>{
                             "Couldn't set configuration sync flag: No such file or directory"});
}

// A reply holding a host name and the given version.
std::string system_information(const char *version) {
    return peertest::reply(std::string("<system-information><host-name>x</host-name><os-version>") +
                           version + "</os-version></system-information>");
}

// An unreadable /var/tmp counts as not empty, so the check then fails.
bool var_tmp_is_empty() {
    DIR *d = opendir("/var/tmp");
    if (d == nullptr) return false;
    bool empty = true;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    closedir(d);
    return empty;
}

// Writes 0 through the slot pointer the hook is handed; the last case below expects this engine to
// be named re0.
int hook_slot_zero(platform_hook_tlv *args) {
    auto *slot = static_cast<int *const *>(
        platform_hook_data_tlv_get(args, "re_slot_id", PLATFORM_HOOK_TYPE_PTR));
    if (slot != nullptr && *slot != nullptr) **slot = 0;
    return 0;
}

// The scripted answers are used in order: a version, then an error reply with no version element
// (an empty capture, so 1), then a close. An unknown name fails to connect, and a null buffer is
// rejected before any connection is made.
TEST_F(CommitSyncTest, VersionOfAnEngineComesFromItsSystemInformation) {
    ScriptedPeer peer(RE_MGMT_PORT, {engine(system_information("1.2R3")),
                                     engine(peertest::reply("<xnm:error><message>no</message>"
                                                            "</xnm:error>")),
                                     engine("close")});
    ASSERT_TRUE(peer.ok());
    char name[] = "re1";
    char version[64] = "old";
    EXPECT_EQ(get_corvo_release_re(name, version, sizeof version), 0);
    EXPECT_STREQ(version, "1.2R3");
    EXPECT_EQ(get_corvo_release_re(name, version, sizeof version), 1) << "no version in the reply";
    EXPECT_EQ(get_corvo_release_re(name, version, sizeof version), 1) << "the engine went away";
    char nosuch[] = "nosuch";
    EXPECT_EQ(get_corvo_release_re(nosuch, version, sizeof version), 1);
    EXPECT_EQ(get_corvo_release_re(name, nullptr, 10), 1);
    // The first request sent is exactly the system-information RPC.
    EXPECT_EQ(peer.transcripts().at(0), std::string("<rpc><get-system-information/></rpc>\n"));
    // Each call's temporary file must be unlinked whether or not it succeeds.
    EXPECT_TRUE(var_tmp_is_empty()) << "a temporary version file was left behind";
}

TEST_F(CommitSyncTest, VersionsOfBothEnginesAreCompared) {
    // The hook stays registered for the rest of this process.
    platform_hook_register("ui_hook_vrx_sysctl_get_re_slotid", hook_slot_zero);
    struct {
        const char *what;
        std::string other, mine;
        int result;
        const char *message;
    } cases[] = {
        {"the same version", system_information("1.2R3"), system_information("1.2R3"), 1,
         "untouched"},
        {"different versions", system_information("1.2R3"), system_information("1.3R1"), 0,
         "Both REs running on different version"},
        {"the other engine does not answer", "close", system_information("1.2R3"), 0,
         "Failed to fetch version information from re1"},
        {"this engine does not answer", system_information("1.2R3"), "close", 0,
         "Failed to fetch version information from re0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The other engine is asked first, then this engine over a session to itself.
        ScriptedPeer peer(RE_MGMT_PORT, {engine(c.other), engine(c.mine)});
        ASSERT_TRUE(peer.ok());
        char other[] = "re1";
        // "untouched" shows that equal versions write no message.
        char message[128] = "untouched";
        EXPECT_EQ(check_corvo_version_other_re(other, message, sizeof message), c.result);
        EXPECT_STREQ(message, c.message);
    }
}

// Not primary gives 0, primary with no slice ids gives 0, and ids with no names gives 1.
TEST_F(CommitSyncTest, SecondaryChassisOfTheSlicesAreToldToPropagate) {
    char names[2][RE_NAME_SIZE] = {"gnf11-re0", "gnf1-re0"};
    const int one[] = {1};
    EXPECT_EQ(re_notify_all_secondary_chassis(), 0) << "not the primary chassis";
    chassis_slices_set(1, nullptr, 0, &names[0][0], 2);
    EXPECT_EQ(re_notify_all_secondary_chassis(), 0) << "no slices";
    chassis_slices_set(1, one, 1, nullptr, 0);
    EXPECT_EQ(re_notify_all_secondary_chassis(), 1) << "no secondary chassis";

    // One slice: only the engine named for it ("gnf1-", not "gnf11-").
    chassis_slices_set(1, one, 1, &names[0][0], 2);
    {
        ScriptedPeer peer(RE_MGMT_PORT, {engine("")});
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(re_notify_all_secondary_chassis(), 1);
        EXPECT_EQ(peer.transcripts(),
                  std::vector<std::string>{"<rpc><notify-configuration-propagate/></rpc>\n"});
    }
    // As many slices as engines: every engine; an unreachable one is skipped quietly.
    char three[3][RE_NAME_SIZE] = {"gnf1-re0", "nosuch", "gnf11-re0"};
    // Three ids and three names: the counts match, so every name is tried and "nosuch" fails to
    // connect.
    const int three_ids[] = {1, 2, 11};
    chassis_slices_set(1, three_ids, 3, &three[0][0], 3);
    {
        ScriptedPeer peer(RE_MGMT_PORT, {engine(""), engine("")});
        ASSERT_TRUE(peer.ok());
        EXPECT_EQ(re_notify_all_secondary_chassis(), 1);
        EXPECT_EQ(peer.transcripts().size(), 2u);
    }
    // Even the unreachable engine left no report.
    EXPECT_TRUE(reports().empty()) << ::testing::PrintToString(reports());
}

}  // namespace

// The private /var is entered first, then its network; any failure becomes the skip reason each
// test checks in SetUp.
int main(int argc, char **argv) {
    tool_support::skip_reason() = tool_support::enter_private_var();
    // The private network of the private /var, with its loopback up.
    if (tool_support::skip_reason().empty())
        tool_support::skip_reason() = peertest::enter_private_net();
    ::testing::InitGoogleTest(&argc, argv);
    tool_support::report_failures_on_stderr();
    return RUN_ALL_TESTS();
}
