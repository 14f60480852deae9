// Requests through a small test plug-in: an integer-indexed table served with
// snmpEntry_*_oev and a keyed table (ifIndex, name) served with snmpEntry_*_key,
// whose lookups can hold requests back.
#include <agenthost_host.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Oid = std::vector<oidbase_subid>;

// --- The test plug-in ---------------------------------------------------------------

const uint32_t kIntKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_INTEGER, 0, 0};
// Index description handed to snmpEntry_get_key and snmpEntry_next_key. It lists an integer kind
// followed by a string kind, the same order as the keys file_key builds: ifIndex bytes, then a
// length-prefixed name.
const uint32_t kFileKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_STRING, 115, 0,
                               MIB_INDEX_INTEGER, 0, 0};

// One row of the integer-indexed table. pics must stay sorted by ifindex, because pic_next returns
// the first row it meets past the index asked for.
struct Pic {
    uint32_t ifindex;
    uint32_t rate;
};
std::vector<Pic> pics;

struct File {
    std::vector<uint8_t> key;
    uint32_t blocks;
};
// std::map compares keys byte by byte. The order is therefore the four big-endian ifIndex bytes,
// then the length byte, then the name, so within one ifIndex a shorter name always comes first.
std::map<std::vector<uint8_t>, File> files;
bool hold_files;                    // keyed lookups hold requests back
std::vector<const uint8_t *> held;  // keys handed back to hold
std::vector<uint32_t> rtids_seen;   // routing instances the lookups saw

// Records the routing instance of every lookup, so a GET can check that the rtid given to run
// reaches the plug-in. A nullptr answer is what the host reports as no such instance, for example
// for row 8.
void *pic_lookup(const snmpEntry_index *ix, ns_request *ctx) {
    rtids_seen.push_back(vrx_get_rtid(ctx));
    for (Pic &p : pics) {
        if (p.ifindex == ix->ei_comp[0].ec_value) return &p;
    }
    return nullptr;
}

// Linear scan over the sorted rows; inclusive also accepts an equal index. From 3, exclusive gives
// row 7 and inclusive gives row 3. From 12, exclusive gives nullptr, and the host then moves on to
// the next registration.
void *pic_next(const snmpEntry_index *ix, int inclusive, ns_request *) {
    for (Pic &p : pics) {  // kept sorted
        if (p.ifindex > ix->ei_comp[0].ec_value ||
            (inclusive && p.ifindex == ix->ei_comp[0].ec_value))
            return &p;
    }
    return nullptr;
}

// Writes the one-subid instance of a row and returns the number of subids written, or -1 when the
// caller left no room.
int pic_encode(void *record, oidbase_subid *inst, int max) {
    if (max < 1) return -1;
    inst[0] = static_cast<Pic *>(record)->ifindex;
    return 1;
}

// Columns 2 (Gauge32 rate) and 1 (Counter64) are served; others are not.
int pic_value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    const Pic &p = *static_cast<Pic *>(record);
    // The column picks the value. Column 1 puts rate into the high 32 bits, so row 12 answers
    // 120<<32, which needs the full Counter64 width. Column 3 falls to the default case.
    switch (column) {
    case 1:
        return ns_mib_getuint64_t(req, vb, uint64_t{p.rate} << 32);
    case 2:
        return ns_mib_getuint32(req, vb, p.rate, NS_MIB_TYPE_GAUGE32);
    default:
        // A GET on such a column reports no such object, and a GETNEXT passes over the whole
        // column, as the walk tests expect.
        return NS_MIB_ERR_NOSUCHOBJECT;
    }
}

// One get/getnext pair serves all three PIC registrations. pic_value receives the column number
// and chooses the value by it.
int pic_get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_oev(req, vbs, len, inst, kIntKinds, pic_lookup, pic_value);
}

int pic_getnext(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_oev(req, vbs, len, inst, kIntKinds, pic_next, pic_encode, pic_value);
}

// In hold mode the key pointer itself is returned as the record and remembered in held. The tests
// then expect the request to come back deferred, with that pointer as ar_key, and they finish it
// with snmpEntry_continue_key.
void *file_lookup(const uint8_t *key, uint16_t len, ns_request *) {
    if (hold_files) {
        held.push_back(key);
        return const_cast<uint8_t *>(key);
    }
    // The key is copied into a vector so that it compares the same way as the map's keys; only an
    // exact key matches.
    auto it = files.find(std::vector<uint8_t>(key, key + len));
    return it == files.end() ? nullptr : &it->second;
}

// lower_bound returns the key itself when present, upper_bound only a later one. With the files x
// and yy under ifIndex 3, an exclusive search from the 6-byte x key gives the yy record, and from
// the 7-byte yy key it gives nullptr.
void *file_next_now(const uint8_t *key, uint16_t len, int inclusive) {
    const std::vector<uint8_t> k(key, key + len);
    auto it = inclusive ? files.lower_bound(k) : files.upper_bound(k);
    return it == files.end() ? nullptr : &it->second;
}

// In hold mode this holds back the same way as file_lookup; otherwise it answers at once through
// file_next_now.
void *file_next(const uint8_t *key, uint16_t len, int inclusive, ns_request *) {
    if (hold_files) {
        held.push_back(key);
        return const_cast<uint8_t *>(key);
    }
    return file_next_now(key, len, inclusive);
}

// Points *key into the File stored in files, so the bytes stay valid only as long as that map
// entry exists. It always returns 0.
int file_encode(void *record, const uint8_t **key, uint16_t *len) {
    const File &f = *static_cast<File *>(record);
    *key = f.key.data();
    *len = static_cast<uint16_t>(f.key.size());
    return 0;
}

int file_value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    const File &f = *static_cast<File *>(record);
    // Column 2 returns the name as the bytes after the 5-byte prefix, with byte 4 giving their
    // count.
    if (column == 2) return ns_mib_getstring(req, vb, f.key.data() + 5, f.key[4]);
    // Column 12 serves the block count; every other column answers no such object.
    if (column == 12) return ns_mib_getuint32(req, vb, f.blocks, NS_MIB_TYPE_GAUGE32);
    return NS_MIB_ERR_NOSUCHOBJECT;
}

int file_get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_key(req, vbs, len, inst, kFileKinds, file_lookup, file_value);
}

int file_getnext(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_key(req, vbs, len, inst, kFileKinds, file_next, file_encode, file_value);
}

// Key layout: four ifIndex bytes with the most significant first, one length byte, then the name.
// file_key(3, "ab") gives {0,0,0,3,2,'a','b'}. Putting the most significant byte first makes the
// byte order of the map match the numeric order of ifIndex.
std::vector<uint8_t> file_key(uint32_t ifindex, const std::string &name) {
    std::vector<uint8_t> k(5 + name.size());
    // When i is 0 the shift is 24, which takes the top byte first; when i is 3 the shift is 0.
    for (int i = 0; i < 4; ++i)
        k[static_cast<std::size_t>(i)] = static_cast<uint8_t>(ifindex >> (24 - 8 * i));
    k[4] = static_cast<uint8_t>(name.size());
    std::memcpy(k.data() + 5, name.data(), name.size());
    return k;
}

// The key is stored both as the map key and inside the record, so file_encode can hand back bytes
// owned by the entry.
void add_file(uint32_t ifindex, const std::string &name, uint32_t blocks) {
    std::vector<uint8_t> k = file_key(ifindex, name);
    files[k] = File{k, blocks};
}

// --- Host side ---------------------------------------------------------------------

struct Completion {
    // Completions are appended in the order in which held-back requests are continued, not the
    // order in which they were asked.
    std::vector<agenthost_result> results;
};

// Copies the result, so later checks do not depend on storage owned by the host.
void on_complete(void *arg, const agenthost_result *r) {
    static_cast<Completion *>(arg)->results.push_back(*r);
}

// Finds a registration's root OID by its name. When the name is missing it adds a test failure and
// returns an empty OID, so later checks fail instead of reading nothing.
Oid root_of(const char *name) {
    for (int i = 0; i < agenthost_reg_count(); ++i) {
        agenthost_reg reg{};
        agenthost_reg_get(i, &reg);
        if (std::strcmp(reg.hr_name, name) == 0)
            return Oid(reg.hr_root, reg.hr_root + reg.hr_root_len);
    }
    ADD_FAILURE() << name << " not registered";
    return {};
}

// Takes a by value, so each call builds a new OID and leaves the roots in the fixture untouched.
Oid cat(Oid a, const Oid &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Oid name_of(const agenthost_result &r) { return Oid(r.ar_name, r.ar_name + r.ar_name_len); }

class Requests : public ::testing::Test {
protected:
    // agenthost_reset clears the registrations, so every test registers both tables again. The
    // globals are reset here because they outlive a single test.
    void SetUp() override {
        agenthost_reset();
        pics = {{3, 30}, {7, 70}, {12, 120}};
        files.clear();
        held.clear();
        rtids_seen.clear();
        hold_files = false;
        // The order of this array does not set the order in the host; the registration test checks
        // that the host keeps roots sorted by OID.
        static const ns_mib_reg pic_rows[] = {
            {"vrxCollPicIfCreatedFiles", pic_get, pic_getnext, {}},
            {"vrxCollPicIfCreatedFileRate", pic_get, pic_getnext, {}},
            {"vrxCollPicIfPeakCreatedFileRate", pic_get, pic_getnext, {}},
        };
        static const ns_mib_reg file_rows[] = {
            {"vrxCollFileFname", file_get, file_getnext, {}},
            {"vrxCollFileBlocks", file_get, file_getnext, {}},
        };
        // The second argument is the number of entries in the array passed.
        ASSERT_EQ(ns_mib_table_add(pic_rows, 3), 0);
        ASSERT_EQ(ns_mib_table_add(file_rows, 2), 0);
        // Held-back requests are answered later through on_complete, so they land in done.results.
        agenthost_set_completion(on_complete, &done);
        // Roots are read back from the host after adding the tables, because the names are all the
        // tables supply.
        rate = root_of("vrxCollPicIfCreatedFileRate");
        created = root_of("vrxCollPicIfCreatedFiles");
        peak = root_of("vrxCollPicIfPeakCreatedFileRate");
        fname = root_of("vrxCollFileFname");
        blocks = root_of("vrxCollFileBlocks");
    }
    void TearDown() override { agenthost_reset(); }

    // The request itself is expected to return 0 even for missing rows; the outcome is in
    // ar_status. inclusive only matters for GETNEXT, and the default rtid is AGENTD_RTID_ANY.
    agenthost_result run(int op, const Oid &name, int inclusive = 0,
                         uint32_t rtid = AGENTD_RTID_ANY) {
        agenthost_query q{name.data(), static_cast<int>(name.size()), op, inclusive, rtid};
        agenthost_result r{};
        EXPECT_EQ(agenthost_request(&q, &r), 0);
        return r;
    }

    Completion done;
    Oid rate, created, peak, fname, blocks;
};

// Five roots: three PIC columns and two file columns.
TEST_F(Requests, RegistrationsAreKeptInOidOrderAndRejectUnknownOrRepeatedNames) {
    ASSERT_EQ(agenthost_reg_count(), 5);
    for (int i = 1; i < agenthost_reg_count(); ++i) {
        agenthost_reg a{}, b{};
        agenthost_reg_get(i - 1, &a);
        agenthost_reg_get(i, &b);
        // The comparison is strict, so no two registrations may share a root.
        EXPECT_TRUE(std::lexicographical_compare(a.hr_root, a.hr_root + a.hr_root_len, b.hr_root,
                                                 b.hr_root + b.hr_root_len));
    }
    const ns_mib_reg unknown[] = {{"vrxCollFileRecords", pic_get, pic_getnext, {}},
                                  {"noSuchObjectName", pic_get, pic_getnext, {}}};
    EXPECT_EQ(ns_mib_table_add(unknown, 2), ENOENT);
    const ns_mib_reg again[] = {{"vrxCollPicIfCreatedFiles", pic_get, pic_getnext, {}}};
    EXPECT_EQ(ns_mib_table_add(again, 1), EEXIST);
    EXPECT_EQ(agenthost_reg_count(), 5) << "a refused table adds nothing";
}

TEST_F(Requests, GetAnswersValuesAndMissingRowsAndUnservedColumns) {
    agenthost_result r = run(NS_MIB_OP_GET, cat(rate, {7}), 0, 42);
    ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(r.ar_type, NS_MIB_TYPE_GAUGE32);
    EXPECT_EQ(r.ar_uint, 70u);
    EXPECT_EQ(name_of(r), cat(rate, {7}));
    EXPECT_EQ(rtids_seen.back(), 42u) << "the lookup sees the request's routing instance";

    // Column 1 of row 12: the Counter64 value 120<<32.
    r = run(NS_MIB_OP_GET, cat(created, {12}));
    EXPECT_EQ(r.ar_type, NS_MIB_TYPE_COUNTER64);
    EXPECT_EQ(r.ar_uint, uint64_t{120} << 32);

    // Each case expects a status only; no value is read.
    struct {
        Oid name;
        int status;
    } cases[] = {
        {cat(rate, {8}), AGENTHOST_NO_SUCH_INSTANCE},             // no such row
        {rate, AGENTHOST_NO_SUCH_INSTANCE},                       // no instance at all
        {cat(rate, {7, 1}), AGENTHOST_NO_SUCH_INSTANCE},          // longer than the index
        {cat(peak, {7}), AGENTHOST_NO_SUCH_OBJECT},               // value function answers 5
        {{1, 3, 6, 1, 2, 1, 1, 1, 0}, AGENTHOST_NO_SUCH_OBJECT},  // not registered
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(NS_MIB_OP_GET, c.name).ar_status, c.status);
    }
}

// GETNEXT from {1,3,6,1,4,1}, which sorts before every root, answers created's first row, 3.
TEST_F(Requests, GetnextWalksRowsThenMovesToTheNextRegistration) {
    // From before the first registration: the first column's first row.
    agenthost_result r = run(NS_MIB_OP_GETNEXT, {1, 3, 6, 1, 4, 1});
    ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(name_of(r), cat(created, {3}));

    r = run(NS_MIB_OP_GETNEXT, cat(rate, {3}));
    EXPECT_EQ(name_of(r), cat(rate, {7}));
    // Exclusive from 3 gives 7, inclusive gives 3 itself, and a bare column root gives the first
    // row, 3.
    r = run(NS_MIB_OP_GETNEXT, cat(rate, {3}), 1);
    EXPECT_EQ(name_of(r), cat(rate, {3})) << "inclusive answers the instance itself";
    r = run(NS_MIB_OP_GETNEXT, cat(rate, {3, 5}), 1);
    EXPECT_EQ(name_of(r), cat(rate, {7})) << "3.5 lies after row 3";
    r = run(NS_MIB_OP_GETNEXT, rate);
    EXPECT_EQ(name_of(r), cat(rate, {3}));

    // Past the last row of a column: the next registered column, which serves nothing
    // (value 5), is passed over for the file table's first column.
    add_file(3, "a.dat", 11);
    // Row 12 is the last PIC row; peak's column serves nothing, so the walk lands on the file name
    // column. Its instance is ifIndex 3, length 5, and the five name octets.
    r = run(NS_MIB_OP_GETNEXT, cat(rate, {12}));
    ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(name_of(r), cat(fname, {3, 5, 'a', '.', 'd', 'a', 't'}));

    // Past everything registered.
    EXPECT_EQ(run(NS_MIB_OP_GETNEXT, cat(blocks, {3})).ar_status, AGENTHOST_VALUE);
    // From the only blocks row there is nothing left. The same holds from {2}, which sorts after
    // every registered root.
    EXPECT_EQ(run(NS_MIB_OP_GETNEXT, cat(blocks, {3, 5, 'a', '.', 'd', 'a', 't'})).ar_status,
              AGENTHOST_NO_NEXT);
    EXPECT_EQ(run(NS_MIB_OP_GETNEXT, {2}).ar_status, AGENTHOST_NO_NEXT);
}

// A walk from {1,3}, feeding each answer back as the next name, until the status is no longer a
// value.
TEST_F(Requests, AFullWalkVisitsEveryServedInstanceOnce) {
    add_file(3, "b", 1);
    add_file(3, "ab", 2);
    add_file(7, "a", 3);
    Oid name{1, 3};
    std::vector<Oid> seen;
    for (;;) {
        // Each step is exclusive, so a host that repeated a name would make this loop forever; the
        // assert below caps it.
        agenthost_result r = run(NS_MIB_OP_GETNEXT, name);
        if (r.ar_status != AGENTHOST_VALUE) break;
        name = name_of(r);
        seen.push_back(name);
        // Stops a runaway walk after 100 steps.
        ASSERT_LT(seen.size(), 100u);
    }
    // 2 served PIC columns x 3 rows, 2 file columns x 3 files.
    ASSERT_EQ(seen.size(), 12u);
    // File keys in SNMP order: length-prefixed names sort by length first.
    EXPECT_EQ(seen[6], cat(fname, {3, 1, 'b'}));
    // Entries 0 to 5 are the two served PIC columns, created then rate. Entries 6 to 8 are file
    // names and 9 to 11 block counts. Name "b" (length 1) comes before "ab" (length 2) under
    // ifIndex 3, and ifIndex 7 comes last.
    EXPECT_EQ(seen[7], cat(fname, {3, 2, 'a', 'b'}));
    EXPECT_EQ(seen[8], cat(fname, {7, 1, 'a'}));
}

TEST_F(Requests, KeyedGetnextHandlesInstancesNoKeyCanHold) {
    add_file(3, "a", 1);
    add_file(4, "a", 2);
    struct {
        const char *why;
        Oid inst;
        // For every case the host must build the smallest whole key after an instance that only
        // part of a key, or no key, can match.
        Oid expect;  // instance answered, empty for no next
    } cases[] = {
        {"partial: ifIndex only", {3}, {3, 1, 'a'}},
        {"partial: length only", {3, 1}, {3, 1, 'a'}},
        {"octet above 255: every key with 3.1 lies before", {3, 1, 300}, {4, 1, 'a'}},
        {"length above 255", {3, 256}, {4, 1, 'a'}},
        {"more than 120 key bytes", cat({3, 115}, Oid(115, 'a')), {4, 1, 'a'}},
        {"ifIndex 0xffffffff, octet above 255: nothing after", {0xffffffff, 300}, {}},
    };
    // Each case is an exclusive GETNEXT on the blocks column; an empty expect means no next
    // instance.
    for (const auto &c : cases) {
        agenthost_result r = run(NS_MIB_OP_GETNEXT, cat(blocks, c.inst));
        if (c.expect.empty()) {
            EXPECT_EQ(r.ar_status, AGENTHOST_NO_NEXT) << c.why;
        } else {
            EXPECT_EQ(name_of(r), cat(blocks, c.expect)) << c.why;
        }
    }
    // A get names a whole key or nothing.
    for (const Oid &inst : {Oid{3, 1}, Oid{3, 1, 'a', 0}, Oid{3, 1, 300}, Oid{3, 2, 'a'}}) {
        EXPECT_EQ(run(NS_MIB_OP_GET, cat(blocks, inst)).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    }
    // The exact key {4,1,'a'} reads back blocks 2.
    EXPECT_EQ(run(NS_MIB_OP_GET, cat(blocks, {4, 1, 'a'})).ar_uint, 2u);
}

// The instance is ten subids longer than AGENTD_INSTANCE_MAX, all ones.
TEST_F(Requests, InstancesLongerThanPlugInsTakeAreCut) {
    Oid long_inst(AGENTD_INSTANCE_MAX + 10, 1);
    EXPECT_EQ(run(NS_MIB_OP_GET, cat(rate, long_inst)).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    long_inst[0] = 7;
    // Cut down, the instance starts 7.1..., which lies after row 7, so even an inclusive GETNEXT
    // answers row 12.
    agenthost_result r = run(NS_MIB_OP_GETNEXT, cat(rate, long_inst), 1);
    EXPECT_EQ(name_of(r), cat(rate, {12}));
}

// x is 6 key bytes and yy is 7, the lengths used with file_next_now below.
TEST_F(Requests, HeldBackRequestsCompleteWithTheRecordTheyWereContinuedWith) {
    add_file(3, "x", 5);
    add_file(3, "yy", 6);
    hold_files = true;
    // A GET and two GETNEXTs, all held back; held keeps their keys in request order.
    agenthost_result g = run(NS_MIB_OP_GET, cat(blocks, {3, 1, 'x'}), 0, 9);
    agenthost_result n = run(NS_MIB_OP_GETNEXT, cat(blocks, {3, 1, 'x'}));
    agenthost_result m = run(NS_MIB_OP_GETNEXT, cat(blocks, {3, 2, 'y', 'y'}));
    ASSERT_EQ(g.ar_status, AGENTHOST_DEFERRED);
    ASSERT_EQ(n.ar_status, AGENTHOST_DEFERRED);
    ASSERT_EQ(m.ar_status, AGENTHOST_DEFERRED);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(g.ar_key, held[0]);
    // Distinct keys are what lets each continuation find its own request.
    EXPECT_NE(held[0], held[1]) << "each held-back request has a key of its own";
    EXPECT_EQ(agenthost_deferred_count(), 3);
    // Nothing completes while the requests are only held.
    EXPECT_TRUE(done.results.empty());

    // Continued as the plug-in would once its data is in: in any order.
    hold_files = false;
    // held[1] is the GETNEXT from x and is continued first, with yy's record. held[0], the GET, is
    // continued with x's record. held[2], from yy, gets nullptr, which must give no next.
    snmpEntry_continue_key(held[1], file_next_now(held[1], 6, 0));
    snmpEntry_continue_key(held[0], &files.at(file_key(3, "x")));
    snmpEntry_continue_key(held[2], file_next_now(held[2], 7, 0));
    // Results follow the order of continuation: yy's GETNEXT, then x's GET, then the empty
    // GETNEXT.
    ASSERT_EQ(done.results.size(), 3u);
    EXPECT_EQ(done.results[0].ar_key, held[1]);
    EXPECT_EQ(name_of(done.results[0]), cat(blocks, {3, 2, 'y', 'y'}));
    EXPECT_EQ(done.results[0].ar_uint, 6u);
    EXPECT_EQ(done.results[1].ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(name_of(done.results[1]), cat(blocks, {3, 1, 'x'}));
    EXPECT_EQ(done.results[1].ar_uint, 5u);
    EXPECT_EQ(done.results[2].ar_status, AGENTHOST_NO_NEXT);
    EXPECT_EQ(agenthost_deferred_count(), 0);

    // A key that is no longer held back is ignored.
    snmpEntry_continue_key(held[0], nullptr);
    // held[0] has already been answered, so a second continuation must add no result.
    EXPECT_EQ(done.results.size(), 3u);
}

// A held-back GET continued with nullptr answers no such instance and still names the instance
// asked for.
TEST_F(Requests, HeldBackGetContinuedWithNothingIsNoSuchInstance) {
    hold_files = true;
    run(NS_MIB_OP_GET, cat(fname, {3, 1, 'x'}));
    ASSERT_EQ(held.size(), 1u);
    snmpEntry_continue_key(held[0], nullptr);
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0].ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(name_of(done.results[0]), cat(fname, {3, 1, 'x'}));
}

// Dropping succeeds once and then gives ENOENT. The request stays counted until the plug-in
// continues it; that continuation frees it without calling on_complete.
TEST_F(Requests, ADroppedRequestIsFreedAtItsContinuationAndNotAnswered) {
    add_file(3, "x", 5);
    hold_files = true;
    agenthost_result g = run(NS_MIB_OP_GET, cat(blocks, {3, 1, 'x'}), 0, 9);
    ASSERT_EQ(agenthost_drop_deferred(g.ar_key), 0);
    EXPECT_EQ(agenthost_drop_deferred(g.ar_key), ENOENT);
    // The plug-in still holds the key and its context: both stay valid until it continues.
    EXPECT_EQ(agenthost_deferred_count(), 1);
    snmpEntry_continue_key(held[0], &files.begin()->second);
    EXPECT_TRUE(done.results.empty());
    EXPECT_EQ(agenthost_deferred_count(), 0);
}

// After a reset no held-back request is counted and none is answered.
TEST_F(Requests, ResetForgetsHeldBackRequestsWithoutAnsweringThem) {
    hold_files = true;
    run(NS_MIB_OP_GET, cat(fname, {3, 1, 'x'}));
    agenthost_reset();
    EXPECT_EQ(agenthost_deferred_count(), 0);
    EXPECT_TRUE(done.results.empty());
}

// A handler that answers a getnext with an instance that does not come after the
// one asked for would make a walk loop for ever: the host reports it as an error.
int backwards_getnext(ns_request *req, ns_varbind *vbs, int, const oidbase_subid *) {
    // Always answers instance 1 with the value 5, whatever was asked.
    const oidbase_subid one = 1;
    ns_mib_next_instance(req, vbs, 1, &one);
    return ns_mib_getint32(req, vbs, 5);
}

// Resets again so that this one registration is all the host has.
TEST_F(Requests, AGetnextAnswerBeforeTheNameAskedIsAnError) {
    agenthost_reset();
    const ns_mib_reg rows[] = {{"vrxCollGlobalCreatedFiles", nullptr, backwards_getnext, {}}};
    ASSERT_EQ(ns_mib_table_add(rows, 1), 0);
    const Oid root = root_of("vrxCollGlobalCreatedFiles");
    // Instance 1 lies before {4}, so the host reports an error with EPROTO. From the bare root,
    // instance 1 comes after, so it is a value. With a null get handler a GET is no such object.
    agenthost_result r = run(NS_MIB_OP_GETNEXT, cat(root, {4}));
    EXPECT_EQ(r.ar_status, AGENTHOST_ERROR);
    EXPECT_EQ(r.ar_error, EPROTO);
    EXPECT_EQ(run(NS_MIB_OP_GETNEXT, root).ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(run(NS_MIB_OP_GET, cat(root, {0})).ar_status, AGENTHOST_NO_SUCH_OBJECT)
        << "no get handler";
}

// With a third argument of 1, ten octets give ten subids and no length prefix. With 0, a length
// subid comes first, so two octets give 3 subids: 2, then 255 for the octet 0xff.
TEST(OctetStringIndex, PrefixedOrImpliedAndBounded) {
    oidbase_subid out[12];
    ASSERT_EQ(varbind_octet_string_index("0000000005", 10, 1, out, 12), 10);
    EXPECT_EQ(out[0], uint32_t{'0'});
    ASSERT_EQ(varbind_octet_string_index("\xff"
                                         "a",
                                         2, 0, out, 12),
              3);
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[1], 255u) << "octets are unsigned";
    // Twelve octets with a prefix need 13 subids but only 12 fit, so the call returns -1.
    EXPECT_EQ(varbind_octet_string_index("0123456789ab", 12, 0, out, 12), -1);
    // An empty string with a prefix still writes one subid, the length 0.
    EXPECT_EQ(varbind_octet_string_index(nullptr, 0, 0, out, 12), 1);
}

}  // namespace
