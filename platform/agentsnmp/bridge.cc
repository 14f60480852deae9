// The request side of the SNMP bridge: one handler registration per registered
// object, each varbind run through the host core, held-back requests delegated.
#include <time.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "agentsnmp_internal.h"

// In libnetsnmpagent without a public prototype: reads the access-control tokens
// (rocommunity and the like) that an embedded master needs.
extern "C" void init_vacm_conf(void);

namespace {

using agentsnmp::to_oid;

// One registered object: the core's index of it may move as later objects are
// registered in OID order, so the handler finds it by root.
struct Registration {
    std::vector<oidbase_subid> root;
    int index;
    netsnmp_handler_registration *reginfo;
};

struct State {
    bool initialised = false;
    bool opened = false;
    int role = 0;
    std::string name;
    timespec start{};
    unsigned tick = 0;              // the one-second alarm
    std::deque<Registration> regs;  // stable addresses: the handlers hold them
};
State state;

// Held-back requests by the core's key, with whether they were GETNEXTs.
struct Delegated {
    netsnmp_delegated_cache *cache;
    bool getnext;
};
std::unordered_map<const void *, Delegated> delegated;

struct Query {
    agenthost_query q{};
    oidbase_subid name[MAX_OID_LEN];
    bool getnext = false;
};

// GETNEXT (and GETBULK, which reaches a handler as GETNEXT) ask for the instance after
// the name. A GET flagged inclusive is the AgentX master asking again for a range
// after an unanswered GETNEXT: the name itself or the next one.
bool make_query(int mode, const netsnmp_request_info *r, Query &out) {
    if (mode != MODE_GET && mode != MODE_GETNEXT && mode != MODE_GETBULK) return false;
    out.getnext = mode != MODE_GET || r->inclusive;
    const netsnmp_variable_list *vb = r->requestvb;
    const size_t len = vb->name_length < MAX_OID_LEN ? vb->name_length : MAX_OID_LEN;
    for (size_t i = 0; i < len; ++i) {
        out.name[i] =
            vb->name[i] > UINT32_MAX ? UINT32_MAX : static_cast<oidbase_subid>(vb->name[i]);
    }
    out.q.aq_name = out.name;
    out.q.aq_name_len = static_cast<int>(len);
    out.q.aq_op = out.getnext ? NS_MIB_OP_GETNEXT : NS_MIB_OP_GET;
    out.q.aq_inclusive = r->inclusive ? 1 : 0;
    out.q.aq_rtid = 0;  // the default routing instance
    return true;
}

// Writes the core's answer into the varbind. A GETNEXT with no next (or no object)
// leaves the varbind as it came, so that the agent moves on to the next registration.
void apply(netsnmp_agent_request_info *reqinfo, netsnmp_request_info *r, bool getnext,
           const agenthost_result &res) {
    switch (res.ar_status) {
    case AGENTHOST_VALUE: {
        if (getnext) {
            const auto name = to_oid(res.ar_name, res.ar_name_len);
            snmp_set_var_objid(r->requestvb, name.data(), name.size());
        }
        if (!agentsnmp::set_value(r->requestvb, res.ar_type, res.ar_int, res.ar_uint, res.ar_octets,
                                  res.ar_length)) {
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        }
        break;
    }
    case AGENTHOST_NO_SUCH_INSTANCE:
        if (!getnext) netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
        break;
    case AGENTHOST_NO_SUCH_OBJECT:
        if (!getnext) netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
        break;
    case AGENTHOST_NO_NEXT:
        break;
    default:
        netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        break;
    }
}

int handle(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests) {
    agentsnmp_sync_clock();
    const auto *reg = static_cast<const Registration *>(reginfo->my_reg_void);
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed || r->delegated) continue;
        Query q;
        if (!make_query(reqinfo->mode, r, q)) continue;
        agenthost_result res;
        if (agenthost_request_reg(reg->index, &q.q, &res) != 0) {
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
            continue;
        }
        if (res.ar_status == AGENTHOST_DEFERRED) {
            netsnmp_delegated_cache *cache = netsnmp_create_delegated_cache(
                handler, reginfo, reqinfo, r, const_cast<void *>(res.ar_key));
            if (cache == nullptr) {
                agenthost_drop_deferred(res.ar_key);
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
                continue;
            }
            r->delegated = 1;
            delegated[res.ar_key] = Delegated{cache, q.getnext};
            continue;
        }
        apply(reqinfo, r, q.getnext, res);
    }
    return SNMP_ERR_NOERROR;
}

// The core completes a held-back request; the agent may have dropped it meanwhile
// (the manager's request timed out), which the cache check tells.
void completed(void *, const agenthost_result *res) {
    const auto it = delegated.find(res->ar_key);
    if (it == delegated.end()) return;
    const Delegated d = it->second;
    delegated.erase(it);
    netsnmp_delegated_cache *c = netsnmp_handler_check_cache(d.cache);
    if (c == nullptr) return;
    apply(c->reqinfo, c->requests, d.getnext, *res);
    c->requests->delegated = 0;
    netsnmp_free_delegated_cache(c);
}

// Gives each registration its current index in the core's OID order.
void reindex() {
    const int n = agenthost_reg_count();
    for (auto &reg : state.regs) {
        for (int i = 0; i < n; ++i) {
            agenthost_reg r;
            if (agenthost_reg_get(i, &r) == 0 &&
                r.hr_root_len == static_cast<int>(reg.root.size()) &&
                std::equal(reg.root.begin(), reg.root.end(), r.hr_root)) {
                reg.index = i;
                break;
            }
        }
    }
}

bool registered(const agenthost_reg &r) {
    for (const auto &reg : state.regs) {
        if (reg.root.size() == static_cast<size_t>(r.hr_root_len) &&
            std::equal(reg.root.begin(), reg.root.end(), r.hr_root)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int agentsnmp_init(const agentsnmp_config *config) noexcept {
    if (state.initialised) return EALREADY;
    if (config == nullptr || config->as_address == nullptr || config->as_name == nullptr ||
        (config->as_role != AGENTSNMP_SUBAGENT && config->as_role != AGENTSNMP_MASTER)) {
        return EINVAL;
    }
    state.role = config->as_role;
    state.name = config->as_name;
    clock_gettime(CLOCK_MONOTONIC, &state.start);
    if (config->as_role == AGENTSNMP_SUBAGENT) {
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET,
                              config->as_address);
    } else {
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS,
                              config->as_address);
        // The agent library would log every request it checks against TCP wrappers.
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID,
                               NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
    }
    if (config->as_conf != nullptr) {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_OPTIONALCONFIG,
                              config->as_conf);
    }
    if (init_agent(state.name.c_str()) != 0) return EINVAL;
    agentsnmp::install_backend();
    agenthost_set_completion(completed, nullptr);
    state.initialised = true;
    return 0;
}

extern "C" int agentsnmp_register(void) noexcept {
    if (!state.initialised) return -1;
    int added = 0;
    const int n = agenthost_reg_count();
    for (int i = 0; i < n; ++i) {
        agenthost_reg r;
        if (agenthost_reg_get(i, &r) != 0 || registered(r)) continue;
        state.regs.push_back(Registration{
            std::vector<oidbase_subid>(r.hr_root, r.hr_root + r.hr_root_len), i, nullptr});
        Registration &reg = state.regs.back();
        const auto root = to_oid(r.hr_root, r.hr_root_len);
        netsnmp_handler_registration *ri = netsnmp_create_handler_registration(
            r.hr_name, handle, root.data(), root.size(), HANDLER_CAN_RONLY);
        if (ri == nullptr) {
            state.regs.pop_back();
            return -1;
        }
        ri->my_reg_void = &reg;
        if (netsnmp_register_handler(ri) != MIB_REGISTERED_OK) {  // ri is freed on failure
            state.regs.pop_back();
            return -1;
        }
        reg.reginfo = ri;
        ++added;
    }
    reindex();
    return added;
}

// A subagent whose master is not there (yet, or any more) tries again after the ping
// interval, 15 s unless the conf says otherwise. Set once the conf has been read and
// before the first connection, which both happen inside init_snmp.
int ping_every_second(int, int, void *, void *) {
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 1);
    return 0;
}

// Keeps the core's clock moving and bounds every blocking wait of the agent to a second.
void tick(unsigned int, void *) { agentsnmp_sync_clock(); }

extern "C" int agentsnmp_open(void) noexcept {
    if (!state.initialised || state.opened) return EINVAL;
    if (state.role == AGENTSNMP_MASTER) init_vacm_conf();
    if (state.role == AGENTSNMP_SUBAGENT) {
        netsnmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                                  ping_every_second, nullptr, NETSNMP_CALLBACK_HIGHEST_PRIORITY);
    }
    init_snmp(state.name.c_str());
    if (state.role == AGENTSNMP_MASTER && init_master_agent() != 0) return EADDRINUSE;
    state.tick = snmp_alarm_register(1, SA_REPEAT, tick, nullptr);
    state.opened = true;
    return 0;
}

extern "C" int agentsnmp_process(int block) noexcept { return agent_check_and_process(block); }

extern "C" void agentsnmp_sync_clock(void) noexcept {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t ns =
        (now.tv_sec - state.start.tv_sec) * 1000000000LL + (now.tv_nsec - state.start.tv_nsec);
    ns += 1000000000LL;  // the core's up time starts at 1 s
    agenthost_clock_set(static_cast<uint32_t>(ns / 1000000000LL),
                        static_cast<uint32_t>(ns % 1000000000LL / 1000));
}

extern "C" void agentsnmp_shutdown(void) noexcept {
    if (!state.initialised) return;
    for (auto &reg : state.regs) netsnmp_unregister_handler(reg.reginfo);
    state.regs.clear();
    delegated.clear();
    agenthost_set_completion(nullptr, nullptr);
    if (state.tick != 0) snmp_alarm_unregister(state.tick);
    agentsnmp::remove_backend();
    snmp_shutdown(state.name.c_str());
    state = State{};
}
