// The host layer end to end in its smallest form: a registered table answers a
// get and a getnext through the request model.
#include <agenthost_host.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Records plug-ins lay out or read by word: a registration row is six words (24
// bytes on the target), the interval record eight words on the target with the
// ifIndex in its sixth, and a message head puts version, type and op at bytes 4-6.
static_assert(sizeof(ns_mib_reg) == 6 * sizeof(void *));
static_assert(offsetof(ns_mib_reg, nr_spare) == 3 * sizeof(void *));
static_assert(sizeof(intstats_rec) == 2 * sizeof(void *) + 6 * 4);
static_assert(offsetof(intstats_rec, ir_ifindex) == 2 * sizeof(void *) + 3 * 4);
static_assert(sizeof(rts_msg) == 8);
static_assert(offsetof(rts_msg, rtsm_version) == 4 && offsetof(rts_msg, rtsm_type) == 5 &&
              offsetof(rts_msg, rtsm_op) == 6);
static_assert(offsetof(rtslib_handle, rh_fd) == 0);

const uint32_t kIfIndexKinds[] = {MIB_INDEX_INTEGER, 4, 0, MIB_INDEX_INTEGER, 0, 0};
uint32_t rows[] = {3, 7};

void *lookup(const snmpEntry_index *ix, ns_request *) {
    for (uint32_t &r : rows) {
        if (r == ix->ei_comp[0].ec_value) return &r;
    }
    return nullptr;
}

void *next(const snmpEntry_index *ix, int inclusive, ns_request *) {
    for (uint32_t &r : rows) {
        if (r > ix->ei_comp[0].ec_value || (inclusive && r == ix->ei_comp[0].ec_value)) return &r;
    }
    return nullptr;
}

int encode(void *record, oidbase_subid *inst, int) {
    inst[0] = *static_cast<uint32_t *>(record);
    return 1;
}

int value(ns_request *req, ns_varbind *vb, uint32_t column, void *record) {
    if (column != 2) return NS_MIB_ERR_NOSUCHOBJECT;
    return ns_mib_getuint32(req, vb, *static_cast<uint32_t *>(record) * 10, NS_MIB_TYPE_GAUGE32);
}

int get(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_get_oev(req, vbs, len, inst, kIfIndexKinds, lookup, value);
}

int getnext(ns_request *req, ns_varbind *vbs, int len, const oidbase_subid *inst) {
    return snmpEntry_next_oev(req, vbs, len, inst, kIfIndexKinds, next, encode, value);
}

TEST(AgentHostSmoke, GetAndGetnextThroughARegisteredColumn) {
    agenthost_reset();
    const ns_mib_reg table[] = {{"vrxCollPicIfCreatedFileRate", get, getnext, {}}};
    ASSERT_EQ(ns_mib_table_add(table, 1), 0);
    ASSERT_EQ(agenthost_reg_count(), 1);
    agenthost_reg reg{};
    ASSERT_EQ(agenthost_reg_get(0, &reg), 0);

    std::vector<oidbase_subid> name(reg.hr_root, reg.hr_root + reg.hr_root_len);
    name.push_back(7);
    agenthost_query q{name.data(), static_cast<int>(name.size()), NS_MIB_OP_GET, 0,
                      AGENTD_RTID_ANY};
    agenthost_result r{};
    ASSERT_EQ(agenthost_request(&q, &r), 0);
    EXPECT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(r.ar_type, NS_MIB_TYPE_GAUGE32);
    EXPECT_EQ(r.ar_uint, 70u);

    name.back() = 3;
    q.aq_op = NS_MIB_OP_GETNEXT;
    ASSERT_EQ(agenthost_request(&q, &r), 0);
    ASSERT_EQ(r.ar_status, AGENTHOST_VALUE);
    EXPECT_EQ(r.ar_name[r.ar_name_len - 1], 7u);
}

}  // namespace
