// This engine's and the other engine's names for each shape of system. Names are
// cached for the life of the process, so each case runs in a child process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "chassis.h"
#include "grapnel.h"
#include "matelink.h"
#include "mgmt_session.h"
#include "quillkit.h"
#include "sysctl.h"

namespace {

// Runs f in a child process and returns what it gave ("<crashed>" when it did not end well).
std::string in_child(const std::function<std::string()> &f) {
    // The pipe carries the child's string back to the parent; if it cannot be made, "<pipe>" comes
    // back, which no expected name equals, so the case fails visibly.
    int p[2];
    if (pipe(p) != 0) return "<pipe>";
    // Each case gets a fresh copy of the process, so names cached or hooks registered by one case
    // are gone before the next case starts.
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        // Only the child runs f, so whatever f caches or registers dies with the child.
        const std::string out = f();
        (void)!write(p[1], out.data(), out.size());
        // _exit ends the child without running exit handlers or flushing stdio buffers it copied
        // from the parent, so the parent's pending output is not written twice.
        _exit(0);
    }
    // The parent must close its own write end, or read would never see end-of-file and the loop
    // below would block after the child exits.
    close(p[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    // The child is reaped before its output is trusted; the exit status decides between the
    // collected text and "<crashed>".
    waitpid(pid, &status, 0);
    // A child killed by a signal or exiting nonzero yields "<crashed>" even if it managed to write
    // part of its answer.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "<crashed>";
}

// The slot that hook_slot reports; it is set inside the child before the first name lookup.
int g_slot = 0;
// Answers the slot query by writing g_slot through the int pointer passed as "re_slot_id"; an
// absent or null pointer is skipped, and it always returns 0.
int hook_slot(platform_hook_tlv *args) {
    auto *slot = static_cast<int *const *>(
        platform_hook_data_tlv_get(args, "re_slot_id", PLATFORM_HOOK_TYPE_PTR));
    if (slot != nullptr && *slot != nullptr) **slot = g_slot;
    return 0;
}

// Gives "my other" in one string; a null other name prints as "(null)", e.g. the "no slot" case
// gives "unknown (null)".
std::string both_names() {
    const char *my = re_get_my_full_name();
    const char *other = re_get_other_full_name(nullptr);
    return std::string(my) + " " + (other != nullptr ? other : "(null)");
}

// One shape of system: shape edits a default chassis profile, slot is what the slot hook reports,
// and kernel sets sysctl values before the lookup.
struct NameCase {
    const char *what;
    std::function<void(chassis_profile &)> shape;
    int slot;
    std::function<void()> kernel;  // kernel variables to set
    const char *expected;          // "my other"
};

TEST(EngineNames, FormedForEachShapeOfSystem) {
    const NameCase cases[] = {
        {"plain chassis", [](chassis_profile &) {}, 0, [] {}, "re0 re1"},
        {"plain chassis, slot 1", [](chassis_profile &) {}, 1, [] {}, "re1 re0"},
        {"no slot", [](chassis_profile &) {}, -1, [] {}, "unknown (null)"},
        {"line-card chassis 2", [](chassis_profile &p) { p.cp_lcc = 1, p.cp_lcc_number = 2; }, 0,
         [] {}, "lcc3-re0 lcc3-re1"},
        {"switch chassis", [](chassis_profile &p) { p.cp_switch_chassis = 1; }, 1, [] {},
         "scc-re1 scc-re0"},
        {"switch fabric", [](chassis_profile &p) { p.cp_switch_chassis = 1, p.cp_sfc = 1; }, 0,
         [] {}, "sfc0-re0 sfc0-re1"},
        {"switch fabric, protected domain",
         [](chassis_profile &p) { p.cp_switch_chassis = 1, p.cp_sfc = 1, p.cp_psd = 1; }, 0,
         [] { sysctl_set_int("hw.re.sd_psd_id", 5); }, "sfc5-re0 sfc5-re1"},
        {"virtual chassis member 3", [](chassis_profile &p) { p.cp_virtual_chassis = 1; }, 0,
         [] { sysctl_set_int("hw.vc.member_id", 3); }, "member3-re0 member3-re1"},
        {"member-named model without member id",
         [](chassis_profile &p) {
             // A model from the member-named set, with no hw.vc.member_id set, yields "unknown"
             // and no other name.
             p.cp_model = chassis_model_of_set(CHASSIS_MODELS_MEMBER_NAMED, 4);
         },
         0, [] {}, "unknown (null)"},
        {"cluster node 1", [](chassis_profile &p) { p.cp_cluster = 1, p.cp_cluster_node_id = 1; },
         -1, [] {}, "node1 re1"},
    };
    // Every case runs in its own child, so the cache filled by one case cannot answer for the
    // next.
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Inside the child, the profile, kernel variables, slot and hook are all in place before
        // both_names(), because the first lookup fills the cache.
        EXPECT_EQ(in_child([&] {
                      chassis_profile p;
                      chassis_profile_default(&p);
                      c.shape(p);
                      chassis_profile_set(&p);
                      c.kernel();
                      g_slot = c.slot;
                      platform_hook_register("ui_hook_vrx_sysctl_get_re_slotid", hook_slot);
                      return both_names();
                  }),
                  c.expected);
    }
}

// On a default profile, changing the slot after the first lookup changes nothing, so both halves
// read "re0 re1"; on a virtual chassis, a new hw.vc.member_id changes the second lookup from
// member1 to member2.
TEST(EngineNames, CachedOnAPlainChassisButRecomputedOnAVirtualChassis) {
    EXPECT_EQ(in_child([] {
                  g_slot = 0;
                  platform_hook_register("ui_hook_vrx_sysctl_get_re_slotid", hook_slot);
                  const std::string first = both_names();
                  g_slot = 1;
                  return first + " / " + both_names();
              }),
              "re0 re1 / re0 re1");
    EXPECT_EQ(in_child([] {
                  chassis_profile p;
                  chassis_profile_default(&p);
                  p.cp_virtual_chassis = 1;
                  chassis_profile_set(&p);
                  sysctl_set_int("hw.vc.member_id", 1);
                  g_slot = 0;
                  platform_hook_register("ui_hook_vrx_sysctl_get_re_slotid", hook_slot);
                  const std::string first = both_names();
                  sysctl_set_int("hw.vc.member_id", 2);
                  return first + " / " + both_names();
              }),
              "member1-re0 member1-re1 / member2-re0 member2-re1");
}

// Registering "running_in_container" is enough to give "localhost (null)"; the hook's return value
// is 0.
int hook_found(platform_hook_tlv *) { return 0; }

// Fills both name buffers only when all three arguments are present and the size is RE_NAME_SIZE;
// otherwise it returns -2 without writing.
int hook_nodename(platform_hook_tlv *args) {
    auto *my = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "my_full_name", PLATFORM_HOOK_TYPE_PTR));
    auto *other = static_cast<char *const *>(
        platform_hook_data_tlv_get(args, "other_full_name", PLATFORM_HOOK_TYPE_PTR));
    auto *size = static_cast<const uint32_t *>(
        platform_hook_data_tlv_get(args, "my_full_name_siz", PLATFORM_HOOK_TYPE_INT32));
    if (my == nullptr || other == nullptr || size == nullptr || *size != RE_NAME_SIZE) return -2;
    // snprintf keeps each name within the size the caller passed.
    snprintf(*my, *size, "alpha");
    snprintf(*other, *size, "beta");
    return 0;
}

// A failing nodename hook makes both_names() fall back to "unknown (null)" and leaves a trace line
// in the reports.
int hook_nodename_fails(platform_hook_tlv *) { return -1; }

TEST(EngineNames, PlatformHooksDecideFirst) {
    EXPECT_EQ(in_child([] {
                  platform_hook_register("running_in_container", hook_found);
                  return both_names();
              }),
              "localhost (null)");
    EXPECT_EQ(in_child([] {
                  platform_hook_register("get_current_nodename", hook_nodename);
                  return both_names();
              }),
              "alpha beta");
    EXPECT_EQ(in_child([] {
                  // Earlier reports are cleared so that the text read below holds only the trace
                  // from this lookup.
                  mgmt_report_clear();
                  // The debug categories are set before the failing lookup; the expected text
                  // includes the "annoying:" trace line from re_get_my_full_name().
                  ddl_debug.categories = 0x80000;
                  platform_hook_register("get_current_nodename", hook_nodename_fails);
                  const std::string names = both_names();
                  // A null report text is treated as empty, so the result is then just the names
                  // followed by " | ".
                  const char *trace = mgmt_report_text(0, nullptr);
                  return names + " | " + (trace != nullptr ? trace : "");
              }),
              "unknown (null) | annoying: re_get_my_full_name(): Failed to get current node "
              "name\n");
}

}  // namespace
