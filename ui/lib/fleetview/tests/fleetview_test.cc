// The multi-chassis rules over the chassis profile and the kernel variables.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "chassis.h"
#include "fleetview.h"
#include "grapnel.h"
#include "sysctl.h"

namespace {

// The installation prefix is read once, at the library's first path: point it at
// a private tree before any test runs.
std::string make_prefix() {
    // mkdtemp fills in the template in place, so it must be a writable array. If it fails,
    // "/nonexistent" is used and the mkdir below fails.
    char tmpl[] = "/tmp/fleetview-test.XXXXXX";
    const char *dir = mkdtemp(tmpl);
    std::string prefix = dir != nullptr ? dir : "/nonexistent";
    setenv("CORVO_PREFIX", prefix.c_str(), 1);
    mkdir((prefix + "/config").c_str(), 0755);
    return prefix;
}
// Namespace-scope initialisation runs before main, so the prefix variable is set before any test
// touches the library.
const std::string g_prefix = make_prefix();
// Removes the private tree when the test program ends.
struct PrefixCleanup {
    // Removes only the two line-card files the commit test creates, then both directories. rmdir
    // fails and leaves them if anything else remains.
    ~PrefixCleanup() {
        for (const char *f : {"/config/ostrand.conf.lcc", "/config/ostrand.conf.lcc.gz"})
            unlink((g_prefix + f).c_str());
        rmdir((g_prefix + "/config").c_str());
        rmdir(g_prefix.c_str());
    }
} g_prefix_cleanup;

// Each profile starts from the defaults, so a case sets only the fields it cares about.
chassis_profile shape(const std::function<void(chassis_profile &)> &f) {
    chassis_profile p;
    chassis_profile_default(&p);
    f(p);
    return p;
}

class FleetviewTest : public ::testing::Test {
protected:
    // Every test starts with no profile set and no kernel variables, so nothing carries over from
    // earlier tests.
    void SetUp() override {
        chassis_profile_set(nullptr);
        sysctl_clear();
    }
    void use(const std::function<void(chassis_profile &)> &f) {
        const chassis_profile p = shape(f);
        chassis_profile_set(&p);
    }
};

// The library's load-time constructor initialises the "sys-util" hooks, so the registry exists
// before any test calls in.
TEST(FleetviewLoad, HookRegistryExistsOnceTheLibraryIsLoaded) {
    EXPECT_EQ(platform_hooks_initialized(), 1);
}

// Empty or null names apply on any chassis. The default profile's model is "corvo-plain". Without
// a cluster, node names never match.
TEST_F(FleetviewTest, EmptyNamesApplyEverywhere) {
    char buf[32];
    EXPECT_EQ(mchassis_is_member("", 0, 0), 1);
    EXPECT_EQ(mchassis_is_cluster("", buf, sizeof buf), 1);
    EXPECT_EQ(mchassis_is_model(""), 1);
    EXPECT_EQ(mchassis_is_model(nullptr), 1);
    EXPECT_EQ(mchassis_is_model("corvo-plain"), 1);
    EXPECT_EQ(mchassis_is_model("other"), 0);
    EXPECT_EQ(mchassis_is_cluster("node0", buf, sizeof buf), 0);  // no cluster
}

TEST_F(FleetviewTest, ClusterNodesAreReachedOverTheInternalBus) {
    // The comma operator sets both fields in one statement.
    use([](chassis_profile &p) { p.cp_cluster = 1, p.cp_cluster_node_id = 1; });
    // result starts as "x" and vc as 9, to show that both are overwritten.
    char result[85] = "x";
    char vc = 9;
    // In a cluster the name is copied into result and only node0 or node1 give 1. vc becomes 0
    // because the default profile is not a virtual chassis.
    EXPECT_EQ(mchassis_url_is_ibus_address("node1", result, sizeof result, &vc), 1);
    EXPECT_STREQ(result, "node1");
    EXPECT_EQ(vc, 0);
    // "re0" is still copied even though it is not a cluster internal-bus name.
    EXPECT_EQ(mchassis_url_is_ibus_address("re0", result, sizeof result, &vc), 0);
    EXPECT_STREQ(result, "re0");
    char buf[16];
    EXPECT_EQ(mchassis_is_cluster("node1", buf, sizeof buf), 1);
    EXPECT_EQ(mchassis_is_cluster("node0", buf, sizeof buf), 0);
}

TEST_F(FleetviewTest, InternalBusNamesOutsideAClusterFollowTheirParts) {
    char result[85];
    char vc = 0;
    // Outside a cluster the answers come from tokenising the names: line-card and engine names
    // give 1, while "master" and the empty name give 0.
    EXPECT_EQ(mchassis_url_is_ibus_address("lcc1-re0", result, sizeof result, &vc), 1);
    EXPECT_EQ(mchassis_url_is_ibus_address("re1", result, sizeof result, &vc), 1);
    EXPECT_EQ(mchassis_url_is_ibus_address("host.example", result, sizeof result, &vc), 1);
    EXPECT_EQ(mchassis_url_is_ibus_address("master", result, sizeof result, &vc), 0);
    EXPECT_EQ(mchassis_url_is_ibus_address("", result, sizeof result, &vc), 0);
}

TEST_F(FleetviewTest, ChassisNames) {
    char buf[85];
    use([](chassis_profile &p) { p.cp_lcc = 1; });
    // The engine is empty, so slot 1 becomes "re1".
    EXPECT_EQ(mchassis_is_chassis("lcc2", "", 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "lcc2-re1");
    EXPECT_EQ(mchassis_is_chassis("lcc2", "re0", 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "lcc2-re0");
    // A line card rejects any name that does not start with "lcc".
    EXPECT_EQ(mchassis_is_chassis("scc", "", 0, buf, sizeof buf), 0);

    use([](chassis_profile &p) { p.cp_switch_chassis = 1; });
    // buf is seeded so that emptying it on a match can be seen.
    strcpy(buf, "x");
    EXPECT_EQ(mchassis_is_chassis("scc", "", 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "");

    use([](chassis_profile &p) { p.cp_switch_chassis = 1, p.cp_sfc = 1; });
    EXPECT_EQ(mchassis_is_chassis("sfc0", "", 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "");
    // On a mismatch the buffer keeps the scratch name "sfc0".
    EXPECT_EQ(mchassis_is_chassis("sfc1", "", 0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "sfc0");
}

// Each shape sets one flag, and the expected return is the full length of its word.
TEST_F(FleetviewTest, ContextWordOfEachShape) {
    struct Case {
        std::function<void(chassis_profile &)> f;
        const char *word;
    } cases[] = {
        {[](chassis_profile &) {}, "others"},
        {[](chassis_profile &p) { p.cp_lcc = 1; }, "lcc"},
        {[](chassis_profile &p) { p.cp_switch_chassis = 1; }, "scc"},
        {[](chassis_profile &p) { p.cp_rsd = 1; }, "bsys"},
        {[](chassis_profile &p) { p.cp_psd = 1; }, "gnf"},
        {[](chassis_profile &p) { p.cp_sce = 1; }, "sce"},
    };
    for (const Case &c : cases) {
        use(c.f);
        char buf[16];
        EXPECT_EQ(mchassis_append_corvo_context(buf, sizeof buf), static_cast<int>(strlen(c.word)));
        EXPECT_STREQ(buf, c.word);
    }
    // Three bytes hold "ot" and the terminator, and the return of 6, the length of "others", shows
    // the word was cut.
    char tiny[3];
    use([](chassis_profile &) {});
    EXPECT_EQ(mchassis_append_corvo_context(tiny, sizeof tiny), 6);  // cut: the caller sees it
    EXPECT_STREQ(tiny, "ot");
}

TEST_F(FleetviewTest, ConnectionNames) {
    char connected[85] = "";
    // The default profile is neither a line card nor a switch chassis, so "re1" is copied as
    // given. "node1" and "elsewhere" name neither engine and give 0.
    EXPECT_EQ(mchassis_re_set_connected_name("re1", connected), 1);
    EXPECT_STREQ(connected, "re1");
    EXPECT_EQ(mchassis_re_set_connected_name("node1", connected), 0);
    EXPECT_EQ(mchassis_re_set_connected_name("elsewhere", connected), 0);

    use([](chassis_profile &p) { p.cp_lcc = 1, p.cp_lcc_number = 4; });
    EXPECT_EQ(mchassis_re_set_connected_name("re0", connected), 1);
    // Line-card number 4 plus one gives "lcc5".
    EXPECT_STREQ(connected, "lcc5-re0");

    use([](chassis_profile &p) { p.cp_switch_chassis = 1; });
    EXPECT_EQ(mchassis_re_set_connected_name("re1", connected), 1);
    EXPECT_STREQ(connected, "scc-re1");

    use([](chassis_profile &p) { p.cp_switch_chassis = 1, p.cp_sfc = 1; });
    EXPECT_EQ(mchassis_re_set_connected_name("re1", connected), 1);
    EXPECT_STREQ(connected, "sfc0-re1");
}

// Kernel variables that are not set read as 0. A fabric_mode of 2 is not reported as configured.
TEST_F(FleetviewTest, VirtualChassisStateFromKernelVariables) {
    EXPECT_EQ(opsd_is_mixed_mode(), 0);
    EXPECT_EQ(opsd_is_fabric_configured(), 0);
    EXPECT_EQ(opsd_virtual_chassis_member_count(), 0);
    sysctl_set_int("hw.vc.mixed_mode", 1);
    sysctl_set_int("hw.vc.fabric_mode", 2);
    EXPECT_EQ(opsd_is_mixed_mode(), 1);
    EXPECT_EQ(opsd_is_fabric_configured(), 0);

    sysctl_set_int("hw.vc.enabled_large", 1);
    sysctl_set_int("hw.vc.member_presence_bitmap_large", 0x5);
    // Bitmap 0x5 has bits 0 and 2 set, giving 2 members. -1 has all 32 bits set, giving 32.
    EXPECT_EQ(opsd_virtual_chassis_member_count(), 2);
    sysctl_set_int("hw.vc.member_presence_bitmap_large", -1);
    EXPECT_EQ(opsd_virtual_chassis_member_count(), 32);

    sysctl_set_int("hw.vc.enabled_large", 0);
    // With the large mode off the other bitmap is read. 0x80000103 has bits 0, 1, 8 and 31 set,
    // giving 4 members.
    sysctl_set_int("hw.vc.member_presence_bitmap", 0x80000103);
    EXPECT_EQ(opsd_virtual_chassis_member_count(), 4);
}

TEST_F(FleetviewTest, CommitFilesAndSynchronization) {
    // The default profile writes the plain new configuration, removes nothing and is not head.
    EXPECT_EQ(std::string(mchassis_lcc_re_conf()), g_prefix + "/config/ostrand.conf.new");
    EXPECT_EQ(mchassis_commit_remove_stale_files(), 0);
    EXPECT_EQ(mchassis_commit_is_head(), 0);
    EXPECT_EQ(mchassis_test_invalid_lcc_groups(), 1);
    EXPECT_EQ(mchassis_xml_emit_commit_results_style(), 0);

    use([](chassis_profile &p) {
        p.cp_switch_chassis = 1;
        p.cp_lcc_count = 2;
        strcpy(p.cp_lcc_res[0], "lcc0-re0");
        strcpy(p.cp_lcc_res[1], "lcc1-re0");
    });
    EXPECT_EQ(std::string(mchassis_lcc_re_conf()), g_prefix + "/config/ostrand.conf.lcc.new");
    // Both stale files are created, so that their removal by the commit can be checked.
    for (const char *f : {"/config/ostrand.conf.lcc", "/config/ostrand.conf.lcc.gz"})
        close(creat((g_prefix + f).c_str(), 0644));
    EXPECT_EQ(mchassis_commit_remove_stale_files(), 1);
    EXPECT_NE(access((g_prefix + "/config/ostrand.conf.lcc").c_str(), F_OK), 0);
    EXPECT_NE(access((g_prefix + "/config/ostrand.conf.lcc.gz").c_str(), F_OK), 0);
    EXPECT_EQ(mchassis_commit_is_head(), 1);
    EXPECT_EQ(mchassis_test_invalid_lcc_groups(), 0);
    // The names are passed as one flat buffer of 85-byte entries, and the second name lands in
    // names[1].
    char names[32][85] = {};
    int count = -1;
    EXPECT_EQ(mchassis_can_sync_mchassis_config(names[0], &count, 0), 1);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(names[1], "lcc1-re0");

    use([](chassis_profile &p) {
        p.cp_cluster = 1;
        p.cp_cluster_count = 1;
        strcpy(p.cp_cluster_names[0], "node1");
    });
    count = -1;
    // With no_cluster set a cluster refuses to sync. Without it, count becomes the one cluster
    // name.
    EXPECT_EQ(mchassis_can_sync_mchassis_config(names[0], &count, 1), 0);
    EXPECT_EQ(mchassis_can_sync_mchassis_config(names[0], &count, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(mchassis_xml_emit_commit_results_style(), 1);

    use([](chassis_profile &p) { p.cp_psd = 1, p.cp_switch_chassis = 1; });
    // A psd refuses to sync and removes no files, even on a switch chassis.
    EXPECT_EQ(mchassis_can_sync_mchassis_config(names[0], &count, 0), 0);
    EXPECT_EQ(mchassis_commit_remove_stale_files(), 0);
}

TEST_F(FleetviewTest, SyncOnlyOneEngine) {
    // The default profile gives 0, and each following profile sets one condition that makes it 1.
    EXPECT_EQ(mchassis_sync_only_one_re(), 0);
    use([](chassis_profile &p) { p.cp_other_lcc_re_offline = 1; });
    EXPECT_EQ(mchassis_sync_only_one_re(), 1);
    use([](chassis_profile &p) {
        p.cp_model = chassis_model_of_set(CHASSIS_MODELS_MEMBER_NAMED, 0);
        p.cp_other_re_alive = 0;
    });
    EXPECT_EQ(mchassis_sync_only_one_re(), 1);
    use([](chassis_profile &p) { p.cp_mc_alder_vc = 1, p.cp_other_re_alive = 0; });
    // This returns 1, so the default profile counts this engine as master. Setting the
    // virtual-chassis master below turns the answer to 0.
    EXPECT_EQ(mchassis_sync_only_one_re(), 1);
    use([](chassis_profile &p) {
        p.cp_mc_alder_vc = 1, p.cp_other_re_alive = 0, p.cp_virtual_chassis = 1, p.cp_vc_master = 1;
    });
    EXPECT_EQ(mchassis_sync_only_one_re(), 0);
}

TEST_F(FleetviewTest, ConfigurationGroupsThatApply) {
    // A plain chassis applies plain groups and no member or chassis groups.
    EXPECT_EQ(mchassis_match_chassis("my-group", 0, 0), 1);
    // A plain chassis is not head, so RE groups and line-card groups do not apply.
    EXPECT_EQ(mchassis_match_chassis("re0", 0, 0), 0);
    EXPECT_EQ(mchassis_match_chassis("lcc1", 2, 0), 0);

    use([](chassis_profile &p) { p.cp_switch_chassis = 1, p.cp_local_member_id = 2; });
    EXPECT_EQ(mchassis_match_chassis("re0", 0, 0), 1);
    EXPECT_EQ(mchassis_match_chassis("re1", 0, 0), 0);
    // Without the tissu hook, member groups use the local member id 2, not the given 5.
    EXPECT_EQ(mchassis_match_chassis("member2", 0, 5), 1);  // the local member number
    EXPECT_EQ(mchassis_match_chassis("member5", 0, 5), 0);
    // mchassis_is_member compares with the given member instead.
    EXPECT_EQ(mchassis_is_member("member5", 0, 5), 1);
    EXPECT_EQ(mchassis_is_member("member4", 0, 5), 0);
    EXPECT_EQ(mchassis_is_member("lcc3-member1", 3, 1), 1);
    EXPECT_EQ(mchassis_is_member("lcc3-member1", 0x103, 1), 1);  // low 8 bits of the id
    EXPECT_EQ(mchassis_is_member("plain", 0, 0), 0);

    use([](chassis_profile &p) { p.cp_lcc = 1; });
    // chassis_id 2 matches "lcc1" because one is subtracted.
    EXPECT_EQ(mchassis_match_chassis("lcc1", 2, 0), 1);
    EXPECT_EQ(mchassis_match_chassis("lcc1", 3, 0), 0);

    use([](chassis_profile &p) {
        p.cp_node_virt = 1;
        strcpy(p.cp_node_virt_name, "gnf1");
    });
    // On a node-virtualisation platform the name is checked against the profile's node name.
    EXPECT_EQ(mchassis_match_chassis("gnf1", 0, 0), 1);
    EXPECT_EQ(mchassis_match_chassis("gnf2", 0, 0), 0);
}

TEST_F(FleetviewTest, UiChassisId) {
    int id = -1;
    use([](chassis_profile &p) { p.cp_chassis_id = 7; });
    // A negative id takes the profile's chassis id, 7, and a given id of 3 is returned unchanged.
    EXPECT_EQ(mchassis_set_ui_chassis_id(&id, sizeof id), 7);
    EXPECT_EQ(id, 7);
    id = 3;
    EXPECT_EQ(mchassis_set_ui_chassis_id(&id, sizeof id), 3);

    use([](chassis_profile &p) { p.cp_mc_birch_vc = 1, p.cp_lcc = 1; });
    // Without the member-id variable sysctlbyname fails and returns -1. Once it is set, the call
    // returns 0 and id becomes 4.
    EXPECT_EQ(mchassis_set_ui_chassis_id(&id, sizeof id), -1);  // no member id
    sysctl_set_int("hw.vc.member_id", 4);
    EXPECT_EQ(mchassis_set_ui_chassis_id(&id, sizeof id), 0);
    EXPECT_EQ(id, 4);
}

int hook_one(platform_hook_tlv *) { return 1; }
int hook_zero(platform_hook_tlv *) { return 0; }

// Registered hooks stay for the process: their cases run in a child.
int in_child(const std::function<int()> &f) {
    // The child's return value comes back as its exit code. -1 means the child did not exit
    // normally.
    const pid_t pid = fork();
    if (pid == 0) _exit(f());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FleetviewTest, PlatformHooksDecideWhenPresent) {
    EXPECT_EQ(in_child([] {
                  // A hook returning 1 gives 1 on the default profile, which on its own gives 0.
                  platform_hook_register("sync_only_one_re", hook_one);
                  return mchassis_sync_only_one_re();
              }),
              1);
    EXPECT_EQ(in_child([] {
                  chassis_profile p;
                  chassis_profile_default(&p);
                  p.cp_other_lcc_re_offline = 1;
                  chassis_profile_set(&p);
                  // A hook returning 0 overrides an offline line-card engine that on its own would
                  // give 1.
                  platform_hook_register("sync_only_one_re", hook_zero);
                  return mchassis_sync_only_one_re();
              }),
              0);
    EXPECT_EQ(in_child([] {
                  chassis_profile p;
                  chassis_profile_default(&p);
                  p.cp_switch_chassis = 1;
                  p.cp_local_member_id = 2;
                  chassis_profile_set(&p);
                  // A tissu hook returning 0 makes member groups use the given member 5 instead of
                  // the local 2.
                  platform_hook_register("ui_hook_vrx_sysctl_tissu_in_progress", hook_zero);
                  return mchassis_match_chassis("member5", 0, 5);  // the given member number
              }),
              1);
}

}  // namespace
