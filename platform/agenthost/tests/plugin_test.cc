// A whole plug-in's life through the host: init registers interface handlers and
// objects, interface events build records from a pool in a patricia tree,
// requests read them, an alarm sends a notification, and deletes and clears give
// every block back.
#include <agenthost_host.h>
#include <patricia.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Pool id shared by the handler registration, every calloc and free of a record, and the tests'
// live-block counts, so a leaked record shows up as a changed count.
constexpr int kPool = 25;
// Only interfaces of this port type get a record; interface 20 in SetUp has type 1 and is passed
// over.
constexpr uint32_t kPortType = 56;

// The node is the first member, so a patnode pointer from the tree is cast straight back to its
// Record.
struct Record {
    patnode node;
    uint32_t ifindex;  // the tree's 4-byte key, held in the node's record
    uint32_t alarms;
};

// One tree for the whole plug-in, usable only after plugin_init; the interface handlers and the
// request callbacks all read it.
patroot tree;
int trace_handle;

Record *find(uint32_t ifindex) {
    return reinterpret_cast<Record *>(patricia_lookup(&tree, &ifindex));
}

// A second add of an ifindex already in the tree returns before allocating, so the pool count
// stays put, as the first test checks.
void on_add(const if_handle *h) {
    uint32_t port = 0, ifindex = 0;
    if (get_ifd_flag_port_type(h, &port) != 0 || port != kPortType) return;
    if (get_snmp_index(h, &ifindex) != 0) {
        daemon_trace(trace_handle, 7, 0, "%s: Failed to fetch snmp idx", "on_add");
        return;
    }
    if (find(ifindex) != nullptr) return;
    // The block is zeroed, so alarms reads 0 until an alarm message arrives.
    auto *r = static_cast<Record *>(agentd_calloc(kPool, 1, sizeof(Record)));
    ASSERT_NE(r, nullptr);
    r->ifindex = ifindex;
    // Key length is the four bytes of ifindex, the same bytes find passes as the lookup key.
    patricia_node_init_length(&r->node, sizeof r->ifindex);
    ASSERT_EQ(patricia_add(&tree, &r->node), 1);
}

// The node leaves the tree before its block is freed, so the tree never holds freed memory.
void remove(Record *r) {
    ASSERT_EQ(patricia_delete(&tree, &r->node), 1);
    agentd_free(kPool, r);
}

void on_delete(const if_handle *h) {
    uint32_t ifindex = 0;
    if (get_snmp_index(h, &ifindex) != 0) return;
    if (Record *r = find(ifindex)) remove(r);
}

// Each pass takes the current first node, from a null start, and removes it until the tree is
// empty, never stepping on from a node that was just freed.
void *on_clear() {
    while (auto *r = reinterpret_cast<Record *>(patricia_find_next(&tree, nullptr))) remove(r);
    return nullptr;
}

void notify(const Record &r) {
    if (!get_notify_traps_enabled()) return;
    const oidbase_subid ent[] = {1, 3, 6, 1, 4, 1, 32473, 4, 8};
    const oidbase_subid oid[] = {1, 3, 6, 1, 4, 1, 32473, 4, 8, 0, 6};
    // The counts 9 and 11 are the element counts of ent and oid; the routing instance comes from
    // the record's interface.
    const trap_header hdr{1, ent, 9, 6, 6, oid, 11, if_rt_get_rtid(r.ifindex)};
    trap_request *t = trap_request_new_header(&hdr);
    if (t == nullptr) return;
    const oidbase_subid inst = r.ifindex;
    const uint32_t bits = r.alarms;
    trap_request_varbind(t, "vrxCollNotifyMemFree", &inst, 1, NS_MIB_TYPE_GAUGE32, &bits,
                         sizeof bits);
    // A failed send is only traced; the header is released on both paths, which TearDown's trap
    // count checks.
    if (trap_request_send(t) != 0) daemon_trace(trace_handle, 3, 0, "send failed");
    trap_release_header(t);
}

// A conversion failure returns its code; once conversion succeeds the converted alarm is released
// whether or not a record matched.
int on_alarm(const rts_msg *msg, void *) {
    ifd_alarm *a = nullptr;
    void *idl = nullptr;
    if (const int rc = agentd_convert_ifdalm_msg(msg, &a, &idl); rc != 0) return rc;
    if (Record *r = find(a->ia_ifindex)) {
        r->alarms = a->ia_bits;
        notify(*r);
    }
    rtslib_msg_idl_release(if_track_cookie, a, idl);
    return 0;
}

// Triples of (kind, length, flag): one integer component, then the end mark (integer, 0, 0) at
// which the host stops reading kinds.
const uint32_t kKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_INTEGER, 0, 0};

// A record the request's routing instance cannot see is treated as absent, so the host answers
// noSuchInstance.
void *lookup(const snmpEntry_index *ix, ns_request *ctx) {
    Record *r = find(ix->ei_comp[0].ec_value);
    return r != nullptr && if_rt_lookup(vrx_get_rtid(ctx), r->ifindex) ? r : nullptr;
}

// An empty instance arrives with a zeroed component and inclusive set, so the search starts from
// the first key; records outside the routing instance are skipped, not ended on.
void *next(const snmpEntry_index *ix, int inclusive, ns_request *ctx) {
    uint32_t key = ix->ei_comp[0].ec_value;
    for (patnode *n = patricia_getnext(&tree, 4, &key, inclusive); n != nullptr;
         n = patricia_find_next(&tree, n)) {
        auto *r = reinterpret_cast<Record *>(n);
        if (if_rt_lookup(vrx_get_rtid(ctx), r->ifindex)) return r;
    }
    return nullptr;
}

// One sub-identifier always suffices, so the size limit is not consulted.
int encode(void *record, oidbase_subid *inst, int) {
    inst[0] = static_cast<Record *>(record)->ifindex;
    return 1;
}

// Only column 22 exists; its value is the low byte of alarms as a one-octet string, so bits 0xa0
// give the octet 0xa0.
int value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    if (column != 22) return NS_MIB_ERR_NOSUCHOBJECT;
    const uint8_t state = static_cast<uint8_t>(static_cast<Record *>(record)->alarms);
    return ns_mib_getstring(req, vb, &state, 1);
}

int get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_oev(req, vbs, len, inst, kKinds, lookup, value);
}

int getnext(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_oev(req, vbs, len, inst, kKinds, next, encode, value);
}

// A failing configuration check returns before any handler, flag or table is registered, as the
// last test checks.
int plugin_init(int argc, char **argv) {
    if (const int rc = agentd_config_check(argc, argv); rc != 0) return rc;
    trace_handle = agentd_get_trace_handle();
    static const agentd_if_handlers h{kPool, 1, on_add, on_delete, on_clear, on_alarm, nullptr};
    agentd_register_if_handlers(&h);
    static const agentd_ifd_update_flags f{1, 2, &kPortType};
    agentd_set_ifd_update_flags(kPool, &f);
    static const ns_mib_reg rows[] = {{"vrxCollPicIfCurrentState", get, getnext, {}}};
    if (const int rc = ns_mib_table_add(rows, 1); rc != 0) return rc;
    patricia_root_init(&tree, 0, 4, 0);
    return 0;
}

// --- Host ---------------------------------------------------------------------------

class Plugin : public ::testing::Test {
protected:
    // Live counts are taken after the reset so TearDown compares against them; interfaces 4, 9 and
    // 2 get records, 9 in routing instance 3.
    void SetUp() override {
        agenthost_reset();
        pool_before = agenthost_pool_live(kPool);
        rts_before = agenthost_rts_live();
        traps_before = agenthost_trap_live();
        ASSERT_EQ(plugin_init(0, nullptr), 0);
        for (uint32_t i : {4u, 9u, 2u}) {
            agenthost_ifd ifd{
                i, "cp", kPortType, 0, 0, 100 + i, i == 9 ? 3u : 0u, {nullptr, nullptr}, {0, 0}};
            ASSERT_EQ(agenthost_if_set(&ifd), 0);
            ASSERT_EQ(agenthost_if_notify(i, AGENTHOST_IF_ADD), 1);
        }
        agenthost_ifd other{20, "ge", 1, 0, 0, 120, 0, {nullptr, nullptr}, {0, 0}};
        ASSERT_EQ(agenthost_if_set(&other), 0);
        ASSERT_EQ(agenthost_if_notify(20, AGENTHOST_IF_ADD), 0);
        agenthost_reg reg{};
        ASSERT_EQ(agenthost_reg_get(0, &reg), 0);
        root.assign(reg.hr_root, reg.hr_root + reg.hr_root_len);
    }
    // Clearing every interface must free all records through on_clear before the counts are
    // compared.
    void TearDown() override {
        agenthost_if_clear_all();
        EXPECT_EQ(agenthost_pool_live(kPool), pool_before) << "every record freed";
        EXPECT_EQ(agenthost_rts_live(), rts_before) << "every message released";
        EXPECT_EQ(agenthost_trap_live(), traps_before) << "every notification released";
        agenthost_reset();
    }

    // Names are the registration root plus the instance; the default routing instance places no
    // restriction.
    agenthost_result run(int op, std::vector<oidbase_subid> inst, uint32_t rtid = AGENTD_RTID_ANY) {
        std::vector<oidbase_subid> name = root;
        name.insert(name.end(), inst.begin(), inst.end());
        agenthost_query q{name.data(), static_cast<int>(name.size()), op, 0, rtid};
        agenthost_result r{};
        EXPECT_EQ(agenthost_request(&q, &r), 0);
        return r;
    }

    long pool_before = 0, rts_before = 0;
    int traps_before = 0;
    std::vector<oidbase_subid> root;
};

TEST_F(Plugin, RecordsFollowInterfaceEventsAndPoolsReturnToZero) {
    EXPECT_EQ(agenthost_pool_live(kPool), pool_before + 3);
    ASSERT_EQ(agenthost_if_notify(4, AGENTHOST_IF_ADD), 1);
    EXPECT_EQ(agenthost_pool_live(kPool), pool_before + 3) << "a second add changes nothing";
    ASSERT_EQ(agenthost_if_notify(4, AGENTHOST_IF_DELETE), 1);
    ASSERT_EQ(agenthost_if_remove(4), 0);
    EXPECT_EQ(agenthost_pool_live(kPool), pool_before + 2);
    EXPECT_EQ(run(NS_MIB_OP_GET, {4}).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
}

// Each answer's instance is fed back as the next request, so the walk in instance 0 visits 2 then
// 4 and stops at noNext.
TEST_F(Plugin, RequestsWalkTheRecordsOfTheirRoutingInstance) {
    std::vector<uint32_t> seen;
    std::vector<oidbase_subid> inst;
    for (agenthost_result r = run(NS_MIB_OP_GETNEXT, inst, 0); r.ar_status == AGENTHOST_VALUE;
         r = run(NS_MIB_OP_GETNEXT, inst, 0)) {
        inst.assign(r.ar_name + root.size(), r.ar_name + r.ar_name_len);
        seen.push_back(inst.at(0));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4})) << "9 is in routing instance 3";
    EXPECT_EQ(run(NS_MIB_OP_GET, {9}, 0).ar_status, AGENTHOST_NO_SUCH_INSTANCE);
    EXPECT_EQ(run(NS_MIB_OP_GET, {9}, 3).ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(run(NS_MIB_OP_GETNEXT, {4}, 0).ar_status, AGENTHOST_NO_NEXT)
        << "past the last row of the only registration";
}

// Bits 0xa0 reach both the notification's varbind and the column value read back by a get on 9.
TEST_F(Plugin, AnAlarmUpdatesTheRecordAndSendsOneNotification) {
    EXPECT_EQ(agenthost_if_alarm(9, 7, 0xa0), 0);
    ASSERT_EQ(agenthost_trap_count(), 1);
    const agenthost_trap *t = agenthost_trap_get(0);
    EXPECT_EQ(t->at_specific, 6);
    EXPECT_EQ(t->at_rtid, 3u);
    ASSERT_EQ(t->at_nvarbinds, 1);
    EXPECT_EQ(t->at_varbinds[0].tv_uint, 0xa0u);
    agenthost_result r = run(NS_MIB_OP_GET, {9});
    ASSERT_EQ(r.ar_length, 1u);
    EXPECT_EQ(r.ar_octets[0], 0xa0);

    // A failed send is reported and the header still released (checked in TearDown).
    ASSERT_EQ(agenthost_fail("trap_request_send", EIO, 1), 0);
    // With the send failing, interface 2's alarm adds no notification, only the trace line.
    EXPECT_EQ(agenthost_if_alarm(2, 7, 1), 0);
    EXPECT_EQ(agenthost_trap_count(), 1);
    EXPECT_GE(agenthost_trace_find(0, "send failed"), 0);
}

// The host is reset after clearing so registration and call counts start from zero.
TEST_F(Plugin, AFailingConfigurationCheckRegistersNothing) {
    agenthost_if_clear_all();
    agenthost_reset();
    agenthost_set_config_check(3);
    EXPECT_EQ(plugin_init(0, nullptr), 3);
    EXPECT_EQ(agenthost_reg_count(), 0);
    EXPECT_EQ(agenthost_call_count("agentd_register_if_handlers"), 0);
}

}  // namespace
