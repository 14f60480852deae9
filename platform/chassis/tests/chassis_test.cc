// Engine names and their parts, group names and the profile's product record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chassis.h"

namespace {

// Checks the name formers, the tokenizer and the group-name checks, then the profile's product
// record, model sets, name lists and role flags. Each test that installs a profile ends by calling
// chassis_profile_set with null, since the profile is process-wide and later tests expect
// defaults.
TEST(ChassisNames, FormersAndTheirCut) {
    char buf[CHASSIS_NAME_SIZE];
    EXPECT_EQ(vrx_hostname_form_chassis_ore(buf, sizeof buf, 3, 0), 0);
    EXPECT_STREQ(buf, "lcc3-re1");
    EXPECT_EQ(nvrx_hostname_form_chassis_re(buf, sizeof buf, 1, 2, 9, 9), 0);
    EXPECT_STREQ(buf, "sfc2-re1");
    EXPECT_EQ(vrx_hostname_form_virtual_chassis_ore(buf, sizeof buf, 1, 4), 0);
    EXPECT_STREQ(buf, "member4-re0");
    char tiny[4];
    // Four bytes cannot hold scc-re0, so the former fails yet leaves the cut, terminated prefix.
    EXPECT_EQ(vrx_hostname_form_scc_re0(tiny, sizeof tiny), -1);
    EXPECT_STREQ(tiny, "scc");
}

TEST(ChassisNames, TokenizeRecognisesExactlyTheNameForms) {
    struct Case {
        const char *name;
        // ok is the expected return; qualifier is the expected sum of the lcc, scc, sfc, member
        // and node flags.
        int ok, re0, re1, qualifier, plain, number;
    } cases[] = {
        {"re0", 0, 1, 0, 0, 1, 0},
        {"re1", 0, 0, 1, 0, 1, 0},
        {"lcc2-re1", 0, 0, 1, 1, 0, 2},
        {"scc-re0", 0, 1, 0, 1, 0, 0},
        {"sfc0-re1", 0, 0, 1, 1, 0, 0},
        {"member7-re0", 0, 1, 0, 1, 0, 7},
        {"node1", 0, 0, 0, 1, 0, 1},
        {"master", 0, 0, 0, 0, 0, 0},
        {"re2", -1, 0, 0, 0, 0, 0},
        {"lcc-re0", -1, 0, 0, 0, 0, 0},
        {"re0x", -1, 0, 0, 0, 0, 0},
        {"", -1, 0, 0, 0, 0, 0},
        {"lcc1234567890-re0", -1, 0, 0, 0, 0, 0},
    };
    // Ten digits exceed the nine-digit cap of the number parser, so the last case fails rather
    // than overflowing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vrx_hostname_tokens t;
        ASSERT_EQ(vrx_hostname_tokenize(c.name, &t, 1), c.ok);
        if (c.ok != 0) continue;
        EXPECT_EQ(t.vt_valid, 1);
        EXPECT_EQ(t.vt_re0, c.re0);
        EXPECT_EQ(t.vt_re1, c.re1);
        EXPECT_EQ(t.vt_lcc + t.vt_scc + t.vt_sfc + t.vt_member + t.vt_node, c.qualifier);
        EXPECT_EQ(t.vt_plain, c.plain);
        EXPECT_EQ(t.vt_number, c.number);
    }
}

TEST(ChassisNames, GroupNames) {
    EXPECT_EQ(vchassis_member_group_name_check("member3", 3), 1);
    EXPECT_EQ(vchassis_member_group_name_check("member3", 4), 0);
    EXPECT_EQ(vchassis_is_valid_member_group_name("member"), 0);
    EXPECT_EQ(vchassis_mc_vc_member_group_name_check("lcc1-member2", 1, 2), 1);
    EXPECT_EQ(mchassis_re_group_name_check("re1", 1), 1);
    EXPECT_EQ(mchassis_is_valid_re_group_name("re2"), 0);
    EXPECT_EQ(mchassis_lcc_group_name_check("lcc4", 4, 0), 1);
}

TEST(ChassisProfile, ProductRecordAndModelSets) {
    chassis_profile p;
    chassis_profile_default(&p);
    // Index 3 is the last of the four internal-bus models.
    p.cp_model = chassis_model_of_set(CHASSIS_MODELS_INTERNAL_BUS, 3);
    chassis_profile_set(&p);
    EXPECT_NE(p.cp_model, 0);
    EXPECT_EQ(product_info_data()->pi_model, p.cp_model);
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_INTERNAL_BUS), 1);
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_MEMBER_NAMED), 0);
    // Index 4 is past the end of that set, so 0 comes back.
    EXPECT_EQ(chassis_model_of_set(CHASSIS_MODELS_INTERNAL_BUS, 4), 0);

    // Index 9 is the last member-named model; the profile holds an internal-bus model, so a 1
    // below can come only from this record.
    product_info own = {chassis_model_of_set(CHASSIS_MODELS_MEMBER_NAMED, 9), "own"};
    product_infop = &own;  // the daemon's own record wins
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_MEMBER_NAMED), 1);
    product_infop = nullptr;

    // With no product record every set test falls back to 0.
    p.cp_has_product = 0;
    chassis_profile_set(&p);
    EXPECT_EQ(product_info_data(), nullptr);
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_INTERNAL_BUS), 0);
    // A null profile restores the defaults, including the peer name re1 and no switch chassis.
    chassis_profile_set(nullptr);
    EXPECT_EQ(mchassis_is_switch_chassis(), 0);
    EXPECT_STREQ(peer_re_name(), "re1");
}

TEST(ChassisProfile, NameListsAreCopiedInSlots) {
    chassis_profile p;
    chassis_profile_default(&p);
    p.cp_cluster_count = 3;
    strcpy(p.cp_cluster_names[0], "node0");
    strcpy(p.cp_cluster_names[1], "node1");
    strcpy(p.cp_cluster_names[2], "node2");
    p.cp_lcc_present = 1u << 2;
    chassis_profile_set(&p);
    char names[CHASSIS_MAX_NAMES][CHASSIS_NAME_SIZE] = {};
    // Three names but max 2: two slots are copied and the third keeps its zero bytes.
    EXPECT_EQ(mchassis_cluster_re_names(names[0], 2, 1), 2);
    EXPECT_STREQ(names[1], "node1");
    EXPECT_STREQ(names[2], "");
    char name[CHASSIS_NAME_SIZE];
    EXPECT_EQ(mchassis_get_lcc_name(name, 2, 0), 0);
    EXPECT_STREQ(name, "lcc2-re0");
    // Only the bit for lcc 2 is set in the mask, so lcc 1 gives -1.
    EXPECT_EQ(mchassis_get_lcc_name(name, 1, 0), -1);
    chassis_profile_set(nullptr);
}

}  // namespace

TEST(ChassisProfile, HostRebootSetAndControlEngineRoles) {
    int size = 0;
    while (chassis_model_of_set(CHASSIS_MODELS_HOST_REBOOT, size) != 0) ++size;
    EXPECT_EQ(size, 23);
    chassis_profile p;
    chassis_profile_default(&p);
    p.cp_model = chassis_model_of_set(CHASSIS_MODELS_HOST_REBOOT, 22);
    p.cp_switch_chassis = 1;
    p.cp_re_protocol_backup = 1;
    chassis_profile_set(&p);
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_HOST_REBOOT), 1);
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_INTERNAL_BUS), 0);
    EXPECT_EQ(mchassis_is_scc(), 1);
    EXPECT_EQ(nmchassis_is_re_protocol_master(), 0);
    EXPECT_EQ(nmchassis_is_re_protocol_backup(), 1);
    p.cp_sfc = 1;  // a switch-fabric chassis has no control engine of that kind
    chassis_profile_set(&p);
    EXPECT_EQ(mchassis_is_scc(), 0);
    chassis_profile_set(nullptr);
    EXPECT_EQ(product_model_in_set(CHASSIS_MODELS_HOST_REBOOT), 0);
}
