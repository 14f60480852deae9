// Object lookups by name and by OID, the agent's dynamic objects, notification lookups.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "oid_fixture.h"

namespace {

// Shorthand for a by-name lookup that discards the insertion index. Callers use it only for names
// the tables hold, because they dereference the result without checking it.
const objinfo *row(const char *name) { return objname2objinfo(name, nullptr); }

// oidc2objinfo walks to the deepest registered ancestor of an OID and rewrites count to that
// ancestor's depth. For example, "1.3.6.1.2.1.2.2.1.99.1" has eleven sub-identifiers, and column
// 99 is not registered, so the answer is ifEntry with count 9.
TEST(Oidc2objinfo, LongestRegisteredPrefix) {
    const struct {
        const char *oid;
        const char *name;  // nullptr: none
        // The expected count after the call, which is the depth of the returned row. It is checked
        // only when a name is expected.
        int count;
    } cases[] = {
        {"1.3.6.1.2.1.2.2.1.2", "ifDescr", 10},    // exact
        {"1.3.6.1.2.1.2.2.1.2.5", "ifDescr", 10},  // instance below a column
        {"1.3.6.1.2.1.2.2.1.2.5.7.9", "ifDescr", 10},
        {"1.3.6.1.2.1.2.2.1.99.1", "ifEntry", 9},  // unregistered column
        {"1.3.6.1.2.1.1.3.0", "sysUpTime", 8},
        {"1.3.6.1.2.1.10.94.1.1.3.1.6.12", "adslAturCurrStatus", 13},
        {"1.3.6.1.4.1.32473.3.28.3.1.16.5.3.97.98.99", "vrxCollFileState", 12},
        {"1.3.6.1.4.1.999999.1", "enterprises", 6},  // deepest named ancestor
        {"1.0.8802.1", nullptr, 0},  // only under a root, which the OID search never gives
        {"1.3", "org", 2},
        {"0.0", "zeroDotZero", 2},
        {"2.1", nullptr, 0},  // under no registered root
        {"3", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oid);
        Oid oid = parse(c.oid);
        // count is an in-out argument: it goes in as the parsed length and comes out as the
        // matched depth, so it must be set afresh for every case.
        int count = static_cast<int>(oid.size());
        const objinfo *got = oidc2objinfo(oid.data(), &count);
        // When no row is expected, only the null result is checked, and count is left unexamined.
        if (c.name == nullptr) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        // ASSERT ends this case before got is dereferenced.
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->oi_name, c.name);
        EXPECT_EQ(count, c.count);
    }
}

// A zero count, a null OID or a null count pointer each give null. Once count is 2, the same two
// sub-identifiers resolve, and oidc2objname returns that row's name.
TEST(Oidc2objinfo, NullAndEmptyGiveNothing) {
    int count = 0;
    const oidbase_subid oid[] = {1, 3};
    EXPECT_EQ(oidc2objinfo(oid, &count), nullptr);
    EXPECT_EQ(oidc2objinfo(nullptr, &count), nullptr);
    EXPECT_EQ(oidc2objinfo(oid, nullptr), nullptr);
    count = 2;
    EXPECT_STREQ(oidc2objname(oid, &count), "org");
}

// The fixture hangs three run-time records under vrxCustomMibRoot through the global obj_root
// list, so oidc2objinfo must weigh them against the generated rows.
class DynamicObjects : public ::testing::Test {
protected:
    // Stand-ins for rows the agent would build for objects it loaded at run time.
    oidelem custom_elem{}, deep_elem{}, wrong_elem{};
    // Each objinfo points at one of the fixture's own elements, whose parent and depth are filled
    // in only in SetUp, once the generated root row can be looked up.
    objinfo custom{"myCustom", &custom_elem, nullptr};
    objinfo deep{"myCustomDeep", &deep_elem, nullptr};
    objinfo wrong{"myCustom12", &wrong_elem, nullptr};
    // The records form a singly linked list through their third field, in the order 0, 1, 2. Each
    // record pairs dotted text with the row it names.
    dyn_obj records[3] = {};

    // custom and wrong sit one level below the root, with sub-identifiers 1 and 12. deep sits one
    // level below custom, with sub-identifier 4. Their depths are derived from the root's depth,
    // so they agree with the dotted texts.
    void SetUp() override {
        const objinfo *root = row("vrxCustomMibRoot");
        custom_elem = {root->oi_elem, 1, root->oi_elem->oe_depth + 1};
        deep_elem = {&custom_elem, 4, custom_elem.oe_depth + 1};
        wrong_elem = {root->oi_elem, 12, root->oi_elem->oe_depth + 1};
        records[0] = {"1.3.6.1.4.1.32473.3.86.1", &custom, &records[1]};
        records[1] = {"1.3.6.1.4.1.32473.3.86.1.4", &deep, &records[2]};
        records[2] = {"1.3.6.1.4.1.32473.3.86.12", &wrong, nullptr};
        // Setting the list head makes every later oidc2objinfo call in the test see these records.
        // TearDown clears it, so other tests see only the generated rows.
        obj_root = &records[0];
    }
    void TearDown() override { obj_root = nullptr; }
};

TEST_F(DynamicObjects, DeepestRecordWinsAtSubidentifierBoundaries) {
    const struct {
        const char *oid;
        const char *name;
        int count;
    } cases[] = {
        {"1.3.6.1.4.1.32473.3.86.1.4.0", "myCustomDeep", 11},
        {"1.3.6.1.4.1.32473.3.86.1.5", "myCustom", 10},
        {"1.3.6.1.4.1.32473.3.86.12.0", "myCustom12", 10},
        // "…86.1" is a text prefix of "…86.13" but not its ancestor.
        {"1.3.6.1.4.1.32473.3.86.13", "vrxCustomMibRoot", 9},
        // A root "…3.86" must not catch "…3.860".
        {"1.3.6.1.4.1.32473.3.860.1", "vrxMibs", 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oid);
        Oid oid = parse(c.oid);
        int count = static_cast<int>(oid.size());
        const objinfo *got = oidc2objinfo(oid.data(), &count);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->oi_name, c.name);
        EXPECT_EQ(count, c.count);
    }
}

// Record 0 loses its text and record 1 loses its row, so neither can match. Record 2 does not
// cover this OID, which leaves the generated root as the deepest match.
TEST_F(DynamicObjects, RecordsWithoutTextOrRowAreSkipped) {
    records[0].do_oid_text = nullptr;
    records[1].do_row = nullptr;
    Oid oid = parse("1.3.6.1.4.1.32473.3.86.1.4.0");
    int count = static_cast<int>(oid.size());
    EXPECT_STREQ(oidc2objinfo(oid.data(), &count)->oi_name, "vrxCustomMibRoot");
}

// index receives the slot where the name is, or where it would be inserted, in name2oidelem. It is
// 0 for the empty name and for a name sorting before every row, name2oidelem_rows for one sorting
// after every row, and the found row's own slot on a hit.
TEST(Objname2objinfo, FoundAndInsertionPositions) {
    int index = -1;
    EXPECT_EQ(objname2objinfo("", &index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(objname2objinfo("0before", &index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(objname2objinfo("~after", &index), nullptr);
    EXPECT_EQ(index, name2oidelem_rows);
    const objinfo *found = objname2objinfo("ifDescr", &index);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &name2oidelem[index]);
    // "ifDescq" sorts just before "ifDescr", so its insertion slot is the ifDescr row itself.
    EXPECT_EQ(objname2objinfo("ifDescq", &index), nullptr);
    EXPECT_EQ(&name2oidelem[index], found);  // would be inserted before it
    EXPECT_EQ(objname2objinfo(nullptr, &index), nullptr);
}

// stdout is redirected into a memory stream so that the printed names can be compared. A prefix
// matching one row prints that name on its own line, and a prefix matching none prints nothing.
TEST(DumpMibObjNames, PrintsThePrefixRangeInOrder) {
    char *text = nullptr;
    std::size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    FILE *saved = stdout;
    stdout = out;
    dump_mib_obj_names("sysUp");
    dump_mib_obj_names("zzzNothing");
    // stdout is restored before the stream is closed, so later output does not go to a closed
    // stream. fclose also finalises text and size, so text is read only after it.
    stdout = saved;
    std::fclose(out);
    EXPECT_STREQ(text, "sysUpTime\n");
    std::free(text);
}

// Handles are zero-based positions in trap_defs. The next-handle call increments first, so
// starting from -1 yields the first definition. Starting from the last index returns null but
// still advances the handle to trap_defs_rows.
TEST(TrapLookup, ByHandleAndByName) {
    EXPECT_EQ(smdb_find_trap_by_handle(0), &trap_defs[0]);
    EXPECT_EQ(smdb_find_trap_by_handle(static_cast<unsigned>(trap_defs_rows)), nullptr);
    int handle = trap_defs_rows - 1;
    EXPECT_EQ(smdb_next_trap_by_handle(&handle), nullptr);
    EXPECT_EQ(handle, trap_defs_rows);
    handle = -1;
    EXPECT_EQ(smdb_next_trap_by_handle(&handle), &trap_defs[0]);
    EXPECT_EQ(smdb_next_trap_by_handle(nullptr), nullptr);

    int index = -1;
    const trap_def *t = smdb_find_trap_def("linkUp", &index);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t, &trap_defs[index]);
    // "linkUq" sorts just after "linkUp", so its insertion index is one past the found definition.
    EXPECT_EQ(smdb_find_trap_def("linkUq", &index), nullptr);
    EXPECT_EQ(&trap_defs[index - 1], t);
    EXPECT_EQ(smdb_find_trap_def(nullptr, &index), nullptr);
}

// A temporary run-time list is installed whose first two entries lack an object or a name. The
// lookup must skip those and return the third entry, while index still reports the insertion
// position among the generated definitions.
TEST(TrapLookup, DynamicDefinitionsAfterTheGenerated) {
    oidelem elem{row("vrxCustomSyslogNotifications")->oi_elem, 1, 10};
    objinfo obj{"myCustomTrap", &elem, nullptr};
    objinfo nameless{nullptr, &elem, nullptr};
    trap_def defs[] = {{nullptr, nullptr, 0, 0}, {&nameless, nullptr, 0, 0}, {&obj, nullptr, 0, 8}};
    dyn_trap_defs = defs;
    dyn_trap_defs_rows = 3;
    int index = -1;
    const trap_def *t = smdb_find_trap_def("myCustomTrap", &index);
    // The globals are cleared straight after the lookup, before any assertion can end the test, so
    // a failure cannot leave them pointing into this stack frame.
    dyn_trap_defs = nullptr;
    dyn_trap_defs_rows = 0;
    EXPECT_EQ(t, &defs[2]);
    // A second lookup, made with no run-time list, gives the reference position. Equal indices
    // show that a run-time match leaves index unchanged.
    int where = -1;
    smdb_find_trap_def("myCustomTrap", &where);
    EXPECT_EQ(index, where);  // the insertion position among the generated ones
}

}  // namespace
