// The configuration tree: its text, lookups, references, flags and the revision.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cfgdb.h"

namespace {

// Entries prefixed "+" are expected to carry flag bit 4 when walked. The "inactive:" entry is
// hidden from lookups and walks, and the last value tests escaped quotes and backslashes inside a
// quoted string.
constexpr const char *kTree = R"(# commit settings
system {
    host-name "router one";
    commit {
        synchronize;
    }
}
chassis {
    satellite {
        + entry {
            satellite-name sat-a;
        }
        inactive: + entry {
            satellite-name sat-hidden;
        }
        entry {
            satellite-name sat-b;
        }
        + entry {
            satellite-name "sat \"c\" \\ d";
        }
    }
}
)";

// Owns one loaded tree and closes it when the test ends.
struct Db {
    db_handle *db;
    explicit Db(const char *text) : db(cfgdb_load_text(text)) {}
    ~Db() { db_close(db); }
};

TEST(CfgdbTree, FindsAStatementAndReleasesEveryReference) {
    Db t(kTree);
    ASSERT_NE(t.db, nullptr);
    db_obj *root = db_root_get(t.db);
    // The flags are ignored, and the groups object is the root with one added reference.
    db_obj *groups = ddl_groups_create(t.db, root, 0x110);
    const char *path[] = {"system", "commit", nullptr};
    db_obj *commit = db_find_by_name(t.db, groups, path, 0, 0, 0);
    ASSERT_NE(commit, nullptr);
    db_obj *sync = db_get_child_by_name_active(t.db, commit, "synchronize");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(db_obj_value_bool(sync), 1);
    // The three references are the groups object, commit and synchronize.
    EXPECT_EQ(cfgdb_refs_held(t.db), 3);
    db_clear_ref(t.db, sync, 1);
    ddl_clear_ref(t.db, commit);
    ddl_groups_destroy(t.db, groups);
    EXPECT_EQ(cfgdb_refs_held(t.db), 0);

    const char *missing[] = {"system", "syslog", nullptr};
    // The walk stops at the missing "syslog" and takes no reference.
    EXPECT_EQ(db_find_by_name(t.db, root, missing, 0, 0, 0), nullptr);
    EXPECT_EQ(cfgdb_refs_held(t.db), 0);  // a failed lookup holds nothing
    const char *host[] = {"system", nullptr};
    db_obj *system = db_find_by_name(t.db, root, host, 0, 0, 0);
    // The value is returned without its quotes.
    EXPECT_STREQ(db_get_child_value_string(t.db, system, "host-name"), "router one");
    // commit has children but no value, so the value lookup gives null.
    EXPECT_EQ(db_get_child_value_string(t.db, system, "commit"), nullptr);  // no value
    ddl_clear_ref(t.db, system);
}

TEST(CfgdbTree, WalksActiveEntriesInOrderWithTheirChangeFlag) {
    Db t(kTree);
    ASSERT_NE(t.db, nullptr);
    const char *path[] = {"chassis", "satellite", nullptr};
    db_obj *container = db_find_by_name(t.db, db_root_get(t.db), path, 0, 0, 0);
    ASSERT_NE(container, nullptr);
    std::vector<std::string> seen;
    // Each call passes the previous entry back in to get the next active one.
    for (db_obj *e = db_traverse_container(t.db, container, nullptr); e != nullptr;
         e = db_traverse_container(t.db, container, e)) {
        const char *name = db_get_child_value_string(t.db, e, "satellite-name");
        seen.push_back(std::string(name) + (dop_test_flags_version(e, 0, 4) ? "*" : ""));
        EXPECT_EQ(dop_test_flags_version(e, 1, 4), 0);  // only the commit being made
    }
    // sat-hidden is skipped, the order is kept, and only the entries marked "+" carry bit 4.
    EXPECT_EQ(seen, (std::vector<std::string>{"sat-a*", "sat-b", "sat \"c\" \\ d*"}));
    // The walk lent its entries without counting them, so only the container's reference is held.
    EXPECT_EQ(cfgdb_refs_held(t.db), 1);  // traversal lends its entries
    ddl_clear_ref(t.db, container);

    // The walk needs no reference, so it still works after the container's reference is released.
    db_obj *first = db_traverse_container(t.db, container, nullptr);
    cfgdb_set_flags(first, 0);
    EXPECT_EQ(dop_test_flags_version(first, 0, DOP_FLAG_CHANGED), 0);
}

// Only the exact words true, yes, on, enable and 1, or no value at all, count as true.
TEST(CfgdbTree, OneByteBooleanOfAStatement) {
    struct Case {
        const char *statement;
        unsigned char expected;
    } cases[] = {
        {"synchronize;", 1},        {"synchronize true;", 1}, {"synchronize yes;", 1},
        {"synchronize on;", 1},     {"synchronize 1;", 1},    {"synchronize enable;", 1},
        {"synchronize false;", 0},  {"synchronize 0;", 0},    {"synchronize \"\";", 0},
        {"synchronize truely;", 0},
    };
    for (const Case &c : cases) {
        Db t(c.statement);
        ASSERT_NE(t.db, nullptr) << c.statement;
        db_obj *s = db_get_child_by_name_active(t.db, db_root_get(t.db), "synchronize");
        EXPECT_EQ(db_obj_value_bool(s), c.expected) << c.statement;
        db_clear_ref(t.db, s, 1);
    }
    EXPECT_EQ(db_obj_value_bool(nullptr), 0);
    // An inactive statement cannot be found by a lookup for active children.
    Db hidden("inactive: synchronize;");
    EXPECT_EQ(db_get_child_by_name_active(hidden.db, db_root_get(hidden.db), "synchronize"),
              nullptr);
}

// Each of these texts must fail with EINVAL.
TEST(CfgdbTree, RejectsMalformedText) {
    const char *bad[] = {
        "system {\n",                 // never closed
        "}\n",                        // closes nothing
        "system {\n}\n}\n",           // one close too many
        "host-name router\n",         // no ';' or '{'
        "host-name \"router;\n",      // quote not closed
        "host-name router; extra\n",  // text after the statement
        "host-name router one;\n",    // two values
        "; \n",                       // no name
        "system { commit; }\n",       // one statement a line
    };
    for (const char *text : bad) {
        errno = 0;
        EXPECT_EQ(cfgdb_load_text(text), nullptr) << text;
        EXPECT_EQ(errno, EINVAL) << text;
    }
    std::string deep;
    // Nesting 65 levels deep is refused; only the null result is checked here.
    for (int i = 0; i < 65; ++i) deep += "a {\n";
    for (int i = 0; i < 65; ++i) deep += "}\n";
    EXPECT_EQ(cfgdb_load_text(deep.c_str()), nullptr);
    // Comments and blank lines alone give an empty tree with no entries to walk.
    Db empty("\n# nothing\n   \n");
    EXPECT_NE(empty.db, nullptr);
    EXPECT_EQ(db_traverse_container(empty.db, db_root_get(empty.db), nullptr), nullptr);
}

TEST(CfgdbTree, OpensAFileAndReportsAMissingOne) {
    char path[] = "/tmp/cfgdb_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    std::fputs("system {\n  commit {\n    synchronize;\n  }\n}\n", f);
    std::fclose(f);
    db_handle *db = db_open(path, 0, 0, 0, 0);
    ASSERT_NE(db, nullptr);
    const char *p[] = {"system", "commit", "synchronize", nullptr};
    db_obj *s = db_find_by_name(db, db_root_get(db), p, 0, 0, 0);
    EXPECT_NE(s, nullptr);
    // The tree is freed even though the reference on s was never released.
    db_close(db);  // with the reference still held: freed all the same
    unlink(path);
    errno = 0;
    EXPECT_EQ(db_open(path, 0, 0, 0, 0), nullptr);
    // errno comes straight from the failed fopen.
    EXPECT_EQ(errno, ENOENT);
}

TEST(CfgdbRevision, StoresTheRecordsTextAndClearsTheRecord) {
    db_commit_revision rec;
    std::memset(&rec, 'x', sizeof rec);
    int flags = 0x3;
    db_clear_commit_revision_data(&rec, &flags, 7, 9);
    // Starting from 0x3, only the revision-set bit is cleared, leaving 0x2.
    EXPECT_EQ(flags, 0x2);
    EXPECT_EQ(rec.dcr_revision[0], '\0');
    EXPECT_EQ(rec.dcr_value_a, 7);
    EXPECT_EQ(rec.dcr_value_b, 9);
    std::strcpy(rec.dcr_revision, "re0-1700000000-12");
    EXPECT_EQ(db_set_revision(&rec), 0);
    EXPECT_STREQ(db_get_revision(), "re0-1700000000-12");
    // A revision text that fills the field without a terminator keeps 127 characters.
    std::memset(rec.dcr_revision, 'r', sizeof rec.dcr_revision);
    EXPECT_EQ(db_set_revision(&rec), 0);
    EXPECT_EQ(std::strlen(db_get_revision()), 127u);
    EXPECT_EQ(db_set_revision(nullptr), -1);
    // A null revision stores an empty string.
    cfgdb_set_revision(nullptr);
    EXPECT_STREQ(db_get_revision(), "");
}

TEST(CfgdbRevision, EphemeralHandleGivesAHeapCopy) {
    db_ephemeral_handle h = {"eph-42", 42};
    char *text = nullptr;
    int number = 0;
    ASSERT_EQ(db_ephemeral_commit_revision_parse(&h, 0, &text, &number), 0);
    EXPECT_STREQ(text, "eph-42");
    // The text is a fresh copy, which the caller must free.
    EXPECT_NE(text, h.deh_revision);
    EXPECT_EQ(number, 42);
    std::free(text);
    db_ephemeral_handle none = {nullptr, 3};
    // The pointer starts non-null, so the test proves it is overwritten with null when the handle
    // has no text.
    text = reinterpret_cast<char *>(1);
    ASSERT_EQ(db_ephemeral_commit_revision_parse(&none, 0, &text, nullptr), 0);
    EXPECT_EQ(text, nullptr);
    // A null handle is refused with -1.
    EXPECT_EQ(db_ephemeral_commit_revision_parse(nullptr, 0, &text, &number), -1);
}

}  // namespace
