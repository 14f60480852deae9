// The generated tables: orderings and invariants over every row, the rows that daemons
// and plug-ins rely on, the path catalogue and the keyword tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "oid_fixture.h"

namespace {

// Sub-identifier by sub-identifier, a prefix before its extensions. (Not vector's
// operator<: g++ 12's C++20 three-way comparison of uint32_t vectors is wrong on
// big-endian targets.)
bool oid_less(const Oid &a, const Oid &b) {
    // Sub-identifiers are compared numerically up to the shorter length. If all of those are
    // equal, the shorter OID comes first, so "1.3" precedes "1.3.6", which precedes "1.4".
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return a.size() < b.size();
}

// name2oidelem must be strictly ascending by strcmp, which rules out duplicate names and is the
// order a binary search by name relies on. Every row must also have a tree element.
TEST(Tables, NamesAreSortedUniqueAndEveryRowHasAnElement) {
    ASSERT_GT(name2oidelem_rows, 20000);
    for (int i = 0; i < name2oidelem_rows; ++i) {
        ASSERT_NE(name2oidelem[i].oi_elem, nullptr) << name2oidelem[i].oi_name;
        if (i > 0) {
            ASSERT_LT(std::strcmp(name2oidelem[i - 1].oi_name, name2oidelem[i].oi_name), 0);
        }
    }
}

// Every row round-trips. Looking it up by name returns the row and its own index. Looking up its
// element's full OID returns the row, with count equal to its depth.
TEST(Tables, EveryNameIsFoundByNameAndEveryRowButTheRootsByItsOid) {
    for (int i = 0; i < name2oidelem_rows; ++i) {
        const objinfo *row = &name2oidelem[i];
        int index = -1;
        ASSERT_EQ(objname2objinfo(row->oi_name, &index), row);
        ASSERT_EQ(index, i);
        // Depth-1 rows are skipped because the OID search never returns a root.
        if (row->oi_elem->oe_depth == 1) continue;
        Oid oid = oid_of(row->oi_elem);
        int count = static_cast<int>(oid.size());
        ASSERT_EQ(oidc2objinfo(oid.data(), &count), row) << row->oi_name;
        ASSERT_EQ(count, row->oi_elem->oe_depth);
    }
}

TEST(Tables, OidOrderHoldsEveryRowButTheRootsOnce) {
    // The OID-ordered table lacks exactly two of the name rows, and the final checks confirm that
    // ccitt and iso are depth-1 rows.
    EXPECT_EQ(oidelem2name_rows, name2oidelem_rows - 2);
    std::set<const objinfo *> seen;
    for (int i = 0; i < oidelem2name_rows; ++i) {
        // insert fails on a repeat, so every row appears at most once.
        ASSERT_TRUE(seen.insert(oidelem2name[i]).second);
        if (i > 0) {
            // Neighbours must be strictly ascending under oid_less, so no two rows share an OID.
            ASSERT_TRUE(
                oid_less(oid_of(oidelem2name[i - 1]->oi_elem), oid_of(oidelem2name[i]->oi_elem)))
                << oidelem2name[i]->oi_name;
        }
    }
    EXPECT_EQ(objname2objinfo("ccitt", nullptr)->oi_elem->oe_depth, 1);
    EXPECT_EQ(objname2objinfo("iso", nullptr)->oi_elem->oe_depth, 1);
}

// Exactly two elements have no parent, each with depth 1 and sub-identifier 0 or 1.
TEST(Tables, OidTreeHasTwoRootsAndParentsBeforeChildren) {
    int roots = 0;
    for (int i = 0; i < oidelems_rows; ++i) {
        const oidelem *e = &oidelems[i];
        if (e->oe_parent == nullptr) {
            ++roots;
            EXPECT_EQ(e->oe_depth, 1);
            EXPECT_LE(e->oe_subid, 1u);
        } else {
            // Every parent is stored before its children in oidelems, so a parent's address is
            // lower than its child's. Each child's depth is one more than its parent's.
            ASSERT_LT(e->oe_parent, e);
            ASSERT_EQ(e->oe_depth, e->oe_parent->oe_depth + 1);
        }
    }
    EXPECT_EQ(roots, 2);
}

// trap_defs must be strictly ascending by object name, the order smdb_find_trap_def searches. Each
// of a definition's td_nvarbinds varbind entries must be non-null.
TEST(Tables, NotificationsAreSortedAndTheirVarbindsResolve) {
    ASSERT_GT(trap_defs_rows, 300);
    for (int i = 0; i < trap_defs_rows; ++i) {
        const trap_def &t = trap_defs[i];
        if (i > 0) {
            ASSERT_LT(std::strcmp(trap_defs[i - 1].td_object->oi_name, t.td_object->oi_name), 0);
        }
        for (int v = 0; v < t.td_nvarbinds; ++v) ASSERT_NE(t.td_varbinds[v], nullptr);
    }
}

// One expected row: its name, its dotted OID, its syntax fields as raw numbers, and, for indexed
// objects, the index objects in order.
struct TellingRow {
    const char *name;
    const char *oid;
    uint32_t type;
    int64_t min, max;
    uint32_t cls;
    uint32_t bits;
    // Each index entry pairs an index object's name with the expected first two of its three kind
    // words.
    std::vector<std::pair<const char *, std::pair<uint32_t, uint32_t>>> index;
};

// A few rows are checked against exact syntax values. The kind array holds three words per index
// object, and the third word is always 0. After the last object come the words 2, 0, 0, and
// ix_objects ends with a null pointer at the same position.
TEST(Tables, TellingRows) {
    using I = std::vector<std::pair<const char *, std::pair<uint32_t, uint32_t>>>;
    const I if_index = {{"ifIndex", {2, 4}}};
    const TellingRow rows[] = {
        {"sysDescr", "1.3.6.1.2.1.1.1", 0x04, 0, 255, 0, 0, {}},
        {"sysObjectID", "1.3.6.1.2.1.1.2", 0x06, 0, 2147483647, 0, 0, {}},
        {"sysUpTime", "1.3.6.1.2.1.1.3", 0x43, 0, 4294967295, 0, 0, {}},
        {"ifTable", "1.3.6.1.2.1.2.2", 0x05, 0, 0, 8, 0, if_index},
        {"ifEntry", "1.3.6.1.2.1.2.2.1", 0x05, 0, 0, 8, 0, if_index},
        {"ifIndex", "1.3.6.1.2.1.2.2.1.1", 0x02, 1, 2147483647, 16, 0, if_index},
        {"ifAdminStatus", "1.3.6.1.2.1.2.2.1.7", 0x02, 1, 3, 1, 0, if_index},
        {"ifHCInOctets", "1.3.6.1.2.1.31.1.1.1.6", 0x46, 0, 4294967295, 0, 0, if_index},
        {"adslAtucCurrOutputPwr", "1.3.6.1.2.1.10.94.1.1.2.1.7", 0x02, -310, 310, 0, 0, if_index},
        {"adslAturCurrStatus", "1.3.6.1.2.1.10.94.1.1.3.1.6", 0x04, 0, 1, 0, 0xf8, if_index},
        {"adslAtucCurrStatus", "1.3.6.1.2.1.10.94.1.1.2.1.6", 0x04, 0, 2, 0, 0xff, if_index},
        {"vacmAccessReadViewName", "1.3.6.1.6.3.16.1.4.1.5", 0x04, 0, 32, 0, 0,
         I{{"vacmGroupName", {1, 32}},
           {"vacmAccessContextPrefix", {1, 32}},
           {"vacmAccessSecurityModel", {2, 4}},
           {"vacmAccessSecurityLevel", {2, 4}}}},
        {"snmpTargetAddrTDomain", "1.3.6.1.6.3.12.1.2.1.2", 0x06, 0, 32, 0, 0,
         I{{"snmpTargetAddrName", {5, 32}}}},
        {"tcpConnState", "1.3.6.1.2.1.6.13.1.1", 0x02, 1, 12, 1, 0,
         I{{"tcpConnLocalAddress", {0, 4}},
           {"tcpConnLocalPort", {2, 4}},
           {"tcpConnRemAddress", {0, 4}},
           {"tcpConnRemPort", {2, 4}}}},
    };
    for (const TellingRow &want : rows) {
        SCOPED_TRACE(want.name);
        const objinfo *row = objname2objinfo(want.name, nullptr);
        ASSERT_NE(row, nullptr);
        // The element's OID must agree with the row found by name.
        EXPECT_EQ(dotted(oid_of(row->oi_elem)), want.oid);
        const mib_syntax *sx = row->oi_syntax;
        ASSERT_NE(sx, nullptr);
        EXPECT_EQ(sx->sx_type, want.type);
        EXPECT_EQ(sx->sx_min, want.min);
        EXPECT_EQ(sx->sx_max, want.max);
        EXPECT_EQ(sx->sx_class, want.cls);
        EXPECT_EQ(sx->sx_bits, want.bits);
        if (want.index.empty()) {
            EXPECT_EQ(sx->sx_index, nullptr);
            continue;
        }
        ASSERT_NE(sx->sx_index, nullptr);
        const uint32_t *k = sx->sx_index->ix_kinds;
        // k advances three words for each index object, so after the loop it points at the closing
        // triple.
        for (std::size_t i = 0; i < want.index.size(); ++i, k += 3) {
            ASSERT_NE(sx->sx_index->ix_objects[i], nullptr);
            EXPECT_STREQ(sx->sx_index->ix_objects[i]->oi_name, want.index[i].first);
            EXPECT_EQ(k[0], want.index[i].second.first);
            EXPECT_EQ(k[1], want.index[i].second.second);
            EXPECT_EQ(k[2], 0u);
        }
        EXPECT_EQ(sx->sx_index->ix_objects[want.index.size()], nullptr);
        EXPECT_EQ(k[0], 2u);
        EXPECT_EQ(k[1], 0u);
        EXPECT_EQ(k[2], 0u);
    }
}

// Table, row and column of vacmAccessTable share one index descriptor pointer, while ifEntry and
// ifXEntry have distinct descriptors.
TEST(Tables, TableRowAndColumnsShareOneIndexDescriptor) {
    const mib_index *table = objname2objinfo("vacmAccessTable", nullptr)->oi_syntax->sx_index;
    EXPECT_EQ(objname2objinfo("vacmAccessEntry", nullptr)->oi_syntax->sx_index, table);
    EXPECT_EQ(objname2objinfo("vacmAccessReadViewName", nullptr)->oi_syntax->sx_index, table);
    EXPECT_EQ(objname2objinfo("vacmAccessStatus", nullptr)->oi_syntax->sx_index, table);
    EXPECT_NE(objname2objinfo("ifEntry", nullptr)->oi_syntax->sx_index,
              objname2objinfo("ifXEntry", nullptr)->oi_syntax->sx_index);
}

// Some notifications are checked for their category value and their exact, ordered varbind list.
// An empty list requires td_nvarbinds to be 0. The last check pins the full OID of one
// notification.
TEST(Tables, TellingNotifications) {
    struct {
        const char *name;
        std::vector<const char *> varbinds;
        uint32_t category;
    } const cases[] = {
        {"linkDown", {"ifIndex", "ifAdminStatus", "ifOperStatus"}, 4},
        {"adslAtucPerfLofsThreshTrap", {"adslAtucPerfCurr15MinLofs", "adslAtucThresh15MinLofs"}, 4},
        {"adslAtucInitFailureTrap", {"adslAtucCurrStatus"}, 4},
        {"coldStart", {}, 1},
        {"authenticationFailure", {}, 3},
        {"vrxCollFtpSwitchover",
         {"ifDescr", "vrxCollNotifyDate", "vrxCollNotifyFromFtpServerInetType",
          "vrxCollNotifyFromFtpServerInetAddress", "vrxCollNotifyFromFtpServerType",
          "vrxCollNotifyToFtpServerInetType", "vrxCollNotifyToFtpServerInetAddress",
          "vrxCollNotifyToFtpServerType", "vrxCollNotifyInitiatedBy"},
         4},
        {"entConfigChange", {}, 0xffffffffu},
    };
    for (const auto &want : cases) {
        SCOPED_TRACE(want.name);
        const trap_def *t = smdb_find_trap_def(want.name, nullptr);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->td_category, want.category);
        // ASSERT stops the case before the loop reads past a shorter varbind array.
        ASSERT_EQ(t->td_nvarbinds, static_cast<int>(want.varbinds.size()));
        for (std::size_t i = 0; i < want.varbinds.size(); ++i)
            EXPECT_STREQ(t->td_varbinds[i]->oi_name, want.varbinds[i]);
    }
    const trap_def *t = smdb_find_trap_def("vrxCollUnavailableDest", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(dotted(oid_of(t->td_object->oi_elem)), "1.3.6.1.4.1.32473.4.8.0.1");
}

// Each notification's category is compared as a raw number.
TEST(Tables, NotificationCategories) {
    const struct {
        const char *name;
        uint32_t category;
    } cases[] = {{"warmStart", 1},
                 {"linkUp", 4},
                 {"bgpEstablished", 8},
                 {"risingAlarm", 256},
                 {"vrrpTrapNewMaster", 512},
                 {"dlswTrapCircuitUp", 4096},
                 {"sdlcLSStatusChange", 4100},
                 {"dot3OamThresholdEvent", 65536},
                 {"vrxCollMemoryAvailable", 4}};
    for (const auto &c : cases) {
        const trap_def *t = smdb_find_trap_def(c.name, nullptr);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->td_category, c.category) << c.name;
    }
}

// The custom and collector subtree rows must be present at these OIDs.
TEST(Tables, CollectorAndCustomRootsArePresent) {
    const struct {
        const char *name, *oid;
    } cases[] = {
        {"vrxCustomMibRoot", "1.3.6.1.4.1.32473.3.86"},
        {"vrxCustomSyslogNotifications", "1.3.6.1.4.1.32473.4.30"},
        {"vrxCollectorMIB", "1.3.6.1.4.1.32473.3.28"},
        {"vrxCollPicIfStateChangeType", "1.3.6.1.4.1.32473.3.28.2.1.26"},
        {"vrxCollFileState", "1.3.6.1.4.1.32473.3.28.3.1.16"},
        {"zeroDotZero", "0.0"},
    };
    for (const auto &c : cases) {
        const objinfo *row = objname2objinfo(c.name, nullptr);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(dotted(oid_of(row->oi_elem)), c.oid);
    }
    const mib_index *files = objname2objinfo("vrxCollFileFname", nullptr)->oi_syntax->sx_index;
    const uint32_t want[] = {2, 4, 0, 1, 115, 0, 2, 0, 0};
    // vrxCollFileFname's index kinds are compared word for word: two objects of three words each,
    // then the closing triple 2, 0, 0.
    EXPECT_EQ(std::memcmp(files->ix_kinds, want, sizeof want), 0);
}

// Each catalogue entry's parent chain must give exactly these tags, top-level first. A one-tag
// path such as "sha" has no parent.
TEST(Tables, PathCatalogue) {
    const struct {
        const mxml_path *elem;
        std::vector<const char *> path;  // top-level first
    } cases[] = {
        {&sysContact_xml, {"snmp", "contact"}},
        {&ifDisable_xml, {"interfaces", "interface", "disable"}},
        {&snmpTargetAddrTable_xml, {"snmp", "v3", "target-address"}},
        {&vacmAccessNotifyViewName_xml,
         {"snmp", "v3", "vacm", "access", "group", "group-name", "context-prefix", "prefix",
          "security-model", "model", "security-level", "level", "notify-view"}},
        {&oduTcaEsFe_xml, {"interfaces", "interface", "otn-options", "tca", "odu-tca-es-fe"}},
        {&usmHMACSHAAuthProtocol_xml, {"sha"}},
        {&usmUserPublic_xml, {"user", "public"}},
    };
    for (const auto &c : cases) {
        std::vector<const char *> got;
        // Walking mp_parent climbs towards the top, so inserting at the front puts the top-level
        // tag first. A null parent ends the walk.
        for (const mxml_path *e = c.elem; e != nullptr; e = e->mp_parent)
            got.insert(got.begin(), e->mp_tag);
        ASSERT_EQ(got.size(), c.path.size()) << c.path.back();
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_STREQ(got[i], c.path[i]);
    }
}

// Each keyword table has xmlvaluesize entries followed by a null pointer. The tables whose
// enumeration starts at one hold "dummy" in slot 0.
TEST(Tables, KeywordTablesHoldDummyWhereTheEnumerationStartsAtOne) {
    const struct {
        const char *const *table;
        int size;
        std::vector<const char *> words;
    } cases[] = {
        {snmpTargetParamsMPModel_xmlvalue,
         snmpTargetParamsMPModel_xmlvaluesize,
         {"v1", "v2c", "v2u", "v3"}},
        {snmpTargetParamsSecurityModel_xmlvalue,
         snmpTargetParamsSecurityModel_xmlvaluesize,
         {"any", "v1", "v2c", "usm"}},
        {snmpTargetParamsSecurityLevel_xmlvalue,
         snmpTargetParamsSecurityLevel_xmlvaluesize,
         {"dummy", "none", "authentication", "privacy"}},
        {vacmSecurityModel_xmlvalue, vacmSecurityModel_xmlvaluesize, {"any", "v1", "v2c", "usm"}},
        {vacmAccessSecurityModel_xmlvalue,
         vacmAccessSecurityModel_xmlvaluesize,
         {"any", "v1", "v2c", "usm"}},
        {vacmAccessSecurityLevel_xmlvalue,
         vacmAccessSecurityLevel_xmlvaluesize,
         {"dummy", "none", "authentication", "privacy"}},
        {vacmAccessContextMatch_xmlvalue,
         vacmAccessContextMatch_xmlvaluesize,
         {"dummy", "exact", "prefix"}},
        {vacmViewTreeFamilyType_xmlvalue,
         vacmViewTreeFamilyType_xmlvaluesize,
         {"dummy", "include", "exclude"}},
        {snmpNotifyType_xmlvalue, snmpNotifyType_xmlvaluesize, {"dummy", "trap", "inform"}},
        {snmpNotifyFilterType_xmlvalue,
         snmpNotifyFilterType_xmlvaluesize,
         {"dummy", "include", "exclude"}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.size, static_cast<int>(c.words.size()));
        for (int i = 0; i < c.size; ++i)
            EXPECT_STREQ(c.table[i], c.words[static_cast<std::size_t>(i)]);
        EXPECT_EQ(c.table[c.size], nullptr);
    }
}

// Only a build defining CORVO_CROSS_TARGET checks for 4-byte pointers, most-significant-byte-first
// storage, and the sizes of trap_def and mib_syntax. Other builds skip the test.
TEST(Tables, TargetShape) {
#ifdef CORVO_CROSS_TARGET
    EXPECT_EQ(sizeof(void *), 4u);
    const uint32_t probe = 0x01020304;
    // The first byte of 0x01020304 is 1 only when the most significant byte is stored first.
    EXPECT_EQ(reinterpret_cast<const unsigned char *>(&probe)[0], 1);
    EXPECT_EQ(sizeof(trap_def), 16u);
    EXPECT_EQ(sizeof(mib_syntax), 32u);
#else
    GTEST_SKIP() << "the 32-bit big-endian shape is checked by the cross build";
#endif
}

}  // namespace
