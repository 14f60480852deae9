// The core's backend on net-snmp's agent: notifications through the trap sinks (or the
// AgentX master), timers as alarms, descriptors as read watches.
#include <map>
#include <memory>

#include "agentsnmp_internal.h"

namespace agentsnmp {

std::vector<oid> to_oid(const oidbase_subid *subids, int count) {
    return std::vector<oid>(subids, subids + (count > 0 ? count : 0));
}

bool set_value(netsnmp_variable_list *vb, int type, int64_t i, uint64_t u, const uint8_t *octets,
               uint32_t length) {
    switch (type) {
    case NS_MIB_TYPE_INTEGER: {
        const long v = static_cast<long>(i);
        return snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof v) == 0;
    }
    case NS_MIB_TYPE_COUNTER32:
    case NS_MIB_TYPE_GAUGE32:
    case NS_MIB_TYPE_TIMETICKS: {
        const u_long v = static_cast<uint32_t>(u);
        return snmp_set_var_typed_value(vb, static_cast<u_char>(type), &v, sizeof v) == 0;
    }
    case NS_MIB_TYPE_COUNTER64: {
        counter64 v;
        v.high = static_cast<uint32_t>(u >> 32);
        v.low = static_cast<uint32_t>(u);
        return snmp_set_var_typed_value(vb, ASN_COUNTER64, &v, sizeof v) == 0;
    }
    case NS_MIB_TYPE_OCTET_STRING:
        return snmp_set_var_typed_value(vb, ASN_OCTET_STR, octets, length) == 0;
    default:
        return false;
    }
}

namespace {

// snmpTrapOID.0: the notification's OID, the first varbind after sysUpTime.0.
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

int trap_send(void *, const agenthost_trap *trap) {
    netsnmp_variable_list *vars = nullptr;
    const auto trap_oid = to_oid(trap->at_trap_oid, trap->at_trap_oid_len);
    if (snmp_varlist_add_variable(&vars, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID,
                                  trap_oid.data(), trap_oid.size() * sizeof(oid)) == nullptr) {
        return ENOMEM;
    }
    for (int n = 0; n < trap->at_nvarbinds; ++n) {
        const agenthost_trap_varbind &v = trap->at_varbinds[n];
        const auto name = to_oid(v.tv_oid, v.tv_oid_len);
        netsnmp_variable_list *vb =
            snmp_varlist_add_variable(&vars, name.data(), name.size(), ASN_NULL, nullptr, 0);
        if (vb == nullptr ||
            !set_value(vb, v.tv_type, v.tv_int, v.tv_uint, v.tv_octets, v.tv_length)) {
            snmp_free_varbind(vars);
            return vb == nullptr ? ENOMEM : EINVAL;
        }
    }
    send_v2trap(vars);  // adds sysUpTime.0 in front
    snmp_free_varbind(vars);
    return 0;
}

// Timers. An alarm repeats only with its first delay, so a timer whose interval differs
// from its delay is a one-shot alarm that arms the repeating one when it fires. The
// alarm's client argument is the timer's id, never a pointer: a timer disarmed from
// inside another's callback leaves nothing dangling.
struct Timer {
    unsigned alarm;
    timespec interval;  // still to start after the first delay; zero once the alarm repeats
    bool repeating;
    agenthost_fire_fn fire;
    void *token;
};
std::map<unsigned, Timer> timers;
unsigned next_timer_id = 1;

timeval to_timeval(timespec t) {
    return timeval{t.tv_sec, static_cast<suseconds_t>(t.tv_nsec / 1000)};
}
bool is_zero(timespec t) { return t.tv_sec == 0 && t.tv_nsec == 0; }
void *id_arg(unsigned id) { return reinterpret_cast<void *>(static_cast<uintptr_t>(id)); }

void alarm_fired(unsigned int alarm, void *arg) {
    const auto id = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    const auto it = timers.find(id);
    if (it == timers.end() || it->second.alarm != alarm) return;
    Timer &t = it->second;
    const agenthost_fire_fn fire = t.fire;
    void *const token = t.token;
    if (!t.repeating && is_zero(t.interval)) {
        timers.erase(it);
    } else if (!t.repeating) {
        t.alarm = snmp_alarm_register_hr(to_timeval(t.interval), SA_REPEAT, alarm_fired, arg);
        t.repeating = true;
        t.interval = timespec{};
        if (t.alarm == 0) timers.erase(it);  // out of memory: the timer ends here
    }
    agentsnmp_sync_clock();
    fire(token);
}

unsigned timer_arm(void *, timespec delay, timespec interval, agenthost_fire_fn fire, void *token) {
    const unsigned id = next_timer_id++;
    const bool repeat_at_once =
        !is_zero(interval) && interval.tv_sec == delay.tv_sec && interval.tv_nsec == delay.tv_nsec;
    const unsigned alarm = snmp_alarm_register_hr(to_timeval(delay), repeat_at_once ? SA_REPEAT : 0,
                                                  alarm_fired, id_arg(id));
    if (alarm == 0) return 0;
    timers[id] = Timer{alarm, repeat_at_once ? timespec{} : interval, repeat_at_once, fire, token};
    return id;
}

int timer_disarm(void *, unsigned id) {
    const auto it = timers.find(id);
    if (it == timers.end()) return ENOENT;
    snmp_alarm_unregister(it->second.alarm);
    timers.erase(it);
    return 0;
}

// Read watches: one per descriptor.
struct Watch {
    agenthost_ready_fn ready;
    void *token;
};
std::map<int, Watch> watches;

void fd_ready(int fd, void *) {
    const auto it = watches.find(fd);
    if (it == watches.end()) return;
    agentsnmp_sync_clock();
    it->second.ready(fd, it->second.token);
}

int fd_watch(void *, int fd, agenthost_ready_fn ready, void *token) {
    if (watches.count(fd) != 0) unregister_readfd(fd);
    if (register_readfd(fd, fd_ready, nullptr) != FD_REGISTERED_OK) return EBUSY;
    watches[fd] = Watch{ready, token};
    return 0;
}

void fd_unwatch(void *, int fd) {
    if (watches.erase(fd) != 0) unregister_readfd(fd);
}

}  // namespace

void install_backend() {
    agenthost_backend b{};
    b.ab_trap_send = trap_send;
    b.ab_timer_arm = timer_arm;
    b.ab_timer_disarm = timer_disarm;
    b.ab_fd_watch = fd_watch;
    b.ab_fd_unwatch = fd_unwatch;
    agenthost_set_backend(&b);
}

void remove_backend() {
    for (const auto &[id, t] : timers) snmp_alarm_unregister(t.alarm);
    timers.clear();
    for (const auto &[fd, w] : watches) unregister_readfd(fd);
    watches.clear();
    agenthost_set_backend(nullptr);
}

}  // namespace agentsnmp
