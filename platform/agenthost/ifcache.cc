// The agent's interface cache and the plug-ins' interface handlers. The host fills
// the cache; plug-ins read it through the getters, which count their calls and
// fail on demand. Entries keep their address for the life of the host state (a
// removed entry is parked, not freed), because plug-ins hold entry pointers.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One interface as the host set it. Plug-ins hold its address as an if_entry pointer or as handle
// data, so it is replaced in place, never moved. After removal live is false, and every handle
// check then treats it as unknown.
struct if_entry {
    uint32_t ifindex;
    std::string name;
    uint32_t port_type;
    uint32_t link;
    uint32_t type;
    uint32_t ifd_index;
    uint32_t rtid;
    std::vector<uint8_t> ifdm;  // the device message: ifd_msg head, then both areas
    bool live;
};

namespace agenthost {
namespace {

// A plug-in's handlers by kind, plus the port types whose interfaces agenthost_if_notify sends it;
// with none set, it gets no notifications.
struct Plugin {
    agentd_if_handlers handlers;
    std::vector<uint32_t> port_types;
};

// Live entries by ifIndex, holding non-owning pointers into all_entries; a removed entry leaves
// this map but stays owned.
std::map<uint32_t, if_entry *> *entries;
// Only reset_ifcache frees entries; after that, entry_of no longer matches old handles.
std::vector<std::unique_ptr<if_entry>> *all_entries;  // live and parked
std::vector<Plugin> *plugins;

// Allocates the three containers on first use; they stay allocated, and reset_ifcache only empties
// them.
bool ensure() noexcept {
    try {
        if (entries == nullptr) entries = new std::map<uint32_t, if_entry *>();
        if (all_entries == nullptr) all_entries = new std::vector<std::unique_ptr<if_entry>>();
        if (plugins == nullptr) plugins = new std::vector<Plugin>();
    } catch (...) {
        return false;
    }
    return true;
}

// The live entry a handle names, or NULL; never dereferences a foreign pointer.
if_entry *entry_of(const if_handle *intf) noexcept {
    if (intf == nullptr || intf->ih_type != IFD || all_entries == nullptr) return nullptr;
    // The handle's data is compared, never followed, until it matches an owned entry. A parked
    // entry gives NULL, as does a handle of any other type.
    for (const auto &e : *all_entries) {
        if (e.get() == intf->ih_data) return e->live ? e.get() : nullptr;
    }
    return nullptr;
}

Plugin *plugin_of(uint32_t kind) noexcept {
    if (plugins == nullptr) return nullptr;
    for (Plugin &p : *plugins) {
        if (p.handlers.ifh_kind == kind) return &p;
    }
    return nullptr;
}

// Lays out the head, then extension area 0, then area 1, recording each area's offset and length
// in the head. With areas of 6 and 0 bytes after a head of H bytes, the offsets are H and H+6. A
// total beyond 16 bits fails.
bool build_ifdm(if_entry &e, const agenthost_ifd &ifd) {
    const std::size_t head = sizeof(ifd_msg);
    const std::size_t total = head + ifd.hi_ext_length[0] + ifd.hi_ext_length[1];
    if (total > UINT16_MAX) return false;
    e.ifdm.assign(total, 0);
    ifd_msg m{};
    m.ifdm_hdr.rtsm_len = static_cast<uint16_t>(total);
    m.ifdm_index = ifd.hi_ifd_index;
    std::size_t at = head;
    for (int i = 0; i < 2; ++i) {
        m.ifdm_ext_offset[i] = static_cast<uint16_t>(at);
        m.ifdm_ext_length[i] = static_cast<uint16_t>(ifd.hi_ext_length[i]);
        if (ifd.hi_ext_length[i] != 0) {
            std::memcpy(e.ifdm.data() + at, ifd.hi_ext[i], ifd.hi_ext_length[i]);
        }
        at += ifd.hi_ext_length[i];
    }
    // The head is copied in last, over the zeroed first bytes, once every offset is known.
    std::memcpy(e.ifdm.data(), &m, sizeof m);
    return true;
}

// Shared start of the getters: it counts the call and returns any injected error before looking at
// the handle. Otherwise it gives ENOENT for a handle naming no live entry.
int getter_entry(const char *name, const if_handle *intf, if_entry **out) noexcept {
    if (const int code = enter(name); code != 0) return code;
    *out = entry_of(intf);
    return *out == nullptr ? ENOENT : 0;
}

}  // namespace

// Frees every entry, parked ones too, and forgets every plug-in with its port types.
void reset_ifcache() noexcept {
    if (entries != nullptr) entries->clear();
    if (all_entries != nullptr) all_entries->clear();
    if (plugins != nullptr) plugins->clear();
}

}  // namespace agenthost

using namespace agenthost;

extern "C" PLATFORM_EXPORT int agentd_register_if_handlers(const agentd_if_handlers *h) noexcept {
    // The result of enter is ignored, so this call is counted but never fails by injection.
    enter("agentd_register_if_handlers");
    if (h == nullptr || h->ifh_add == nullptr || h->ifh_delete == nullptr) return EINVAL;
    if (!ensure()) return ENOMEM;
    // Registering a kind again replaces its handlers but keeps its port types.
    if (Plugin *p = plugin_of(h->ifh_kind)) {
        p->handlers = *h;
        return 0;
    }
    try {
        plugins->push_back(Plugin{*h, {}});
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int
agentd_set_ifd_update_flags(uint32_t kind, const agentd_ifd_update_flags *f) noexcept {
    enter("agentd_set_ifd_update_flags");
    // A zero count with a null list is accepted and clears the port types.
    if (f == nullptr || (f->uf_count != 0 && f->uf_port_types == nullptr)) return EINVAL;
    Plugin *p = plugin_of(kind);
    if (p == nullptr) return ENOENT;
    try {
        p->port_types.assign(f->uf_port_types, f->uf_port_types + f->uf_count);
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int get_if_track_entry(const if_handle *intf, if_entry **out) noexcept {
    if_entry *e = nullptr;
    if (out == nullptr) return EINVAL;
    const int code = getter_entry("get_if_track_entry", intf, &e);
    if (code == 0) *out = e;
    return code;
}

// Defines an exported getter of one entry field; #fn names its counter, so each getter is counted
// and failed under its own name.
#define AGENTHOST_FLAG_GETTER(fn, field)                                                           \
    extern "C" PLATFORM_EXPORT int fn(const if_handle *intf, uint32_t *out) noexcept {             \
        if_entry *e = nullptr;                                                                     \
        if (out == nullptr) return EINVAL;                                                         \
        const int code = getter_entry(#fn, intf, &e);                                              \
        if (code == 0) *out = e->field;                                                            \
        return code;                                                                               \
    }

AGENTHOST_FLAG_GETTER(get_ifd_flag_port_type, port_type)
AGENTHOST_FLAG_GETTER(get_ifd_flag_link, link)
AGENTHOST_FLAG_GETTER(get_ifd_flag_type, type)
AGENTHOST_FLAG_GETTER(get_snmp_index, ifindex)

extern "C" PLATFORM_EXPORT int get_if_handle_by_snmpid(uint32_t ifindex, if_handle *intf) noexcept {
    // Injection is checked before the arguments here, so a null intf still returns an injected
    // error.
    if (const int code = enter("get_if_handle_by_snmpid"); code != 0) return code;
    if (intf == nullptr) return EINVAL;
    if (entries == nullptr) return ENOENT;
    auto it = entries->find(ifindex);
    if (it == entries->end()) return ENOENT;
    intf->ih_type = IFD;
    intf->ih_data = it->second;
    return 0;
}

extern "C" PLATFORM_EXPORT int get_if_name(const if_handle *intf, char *buffer,
                                           size_t size) noexcept {
    if_entry *e = nullptr;
    if (buffer == nullptr || size == 0) return EINVAL;
    const int code = getter_entry("get_if_name", intf, &e);
    if (code != 0) return code;
    // Copies at most size - 1 bytes and always terminates: name eth0-long with size 5 gives eth0.
    const std::size_t n = std::min(e->name.size(), size - 1);
    std::memcpy(buffer, e->name.data(), n);
    buffer[n] = '\0';
    return 0;
}

extern "C" PLATFORM_EXPORT int get_ifdm(const if_handle *intf, const ifd_msg **ifdm) noexcept {
    if_entry *e = nullptr;
    if (ifdm == nullptr) return EINVAL;
    const int code = getter_entry("get_ifdm", intf, &e);
    // Points into the entry's own message rather than a counted copy, so it is not released; it
    // lasts until agenthost_if_set replaces the entry.
    if (code == 0) *ifdm = reinterpret_cast<const ifd_msg *>(e->ifdm.data());
    return code;
}

extern "C" PLATFORM_EXPORT int get_ifds_ptr_x(const if_entry *entry, ifd_msg **ifdm,
                                              ifd_ext_area *ext1, ifd_ext_area *ext2) noexcept {
    // An injected error is held until the entry is found and copied; for an unknown entry, it is
    // returned in place of ENOENT.
    const int code = enter("get_ifds_ptr_x");
    if (ifdm == nullptr || ext1 == nullptr || ext2 == nullptr) return EINVAL;
    *ifdm = nullptr;
    if_handle h{IFD, const_cast<if_entry *>(entry)};
    if_entry *e = entry_of(&h);
    if (e == nullptr) return code != 0 ? code : ENOENT;
    // Unlike get_ifdm, this hands out a counted copy that the caller must release.
    rts_msg *copy = msg_new(e->ifdm.data(), static_cast<uint32_t>(e->ifdm.size()));
    if (copy == nullptr) return ENOMEM;
    // An injected failure still hands out the message, as a fetch that failed
    // half-way does: the caller's release path is then exercised.
    *ifdm = reinterpret_cast<ifd_msg *>(copy);
    if (code != 0) return code;
    const auto *bytes = reinterpret_cast<const uint8_t *>(copy);
    // Both areas point into the copy at the offsets build_ifdm recorded, so they last as long as
    // the copy.
    ext1->ea_data = bytes + (*ifdm)->ifdm_ext_offset[0];
    ext1->ea_length = (*ifdm)->ifdm_ext_length[0];
    ext2->ea_data = bytes + (*ifdm)->ifdm_ext_offset[1];
    ext2->ea_length = (*ifdm)->ifdm_ext_length[1];
    return 0;
}

extern "C" PLATFORM_EXPORT if_entry *if_track_lookup(uint32_t ifindex) noexcept {
    // Gives the pointer plug-ins keep; later calls check it through entry_of, so it stops working
    // once the interface is removed.
    if (enter("if_track_lookup") != 0 || entries == nullptr) return nullptr;
    auto it = entries->find(ifindex);
    return it == entries->end() ? nullptr : it->second;
}

extern "C" PLATFORM_EXPORT const char *if_track_get_name(const if_entry *entry) noexcept {
    if_handle h{IFD, const_cast<if_entry *>(entry)};
    const if_entry *e = entry_of(&h);
    // An unknown or removed entry gives an empty string rather than NULL.
    return e == nullptr ? "" : e->name.c_str();
}

extern "C" PLATFORM_EXPORT uint32_t if_track_ifdindex_to_snmpindex(uint32_t ifd_index) noexcept {
    if (enter("if_track_ifdindex_to_snmpindex") != 0 || entries == nullptr) return 0;
    // Scans in ifIndex order, so with duplicate device indexes the lowest ifIndex wins. Because
    // agenthost_if_set refuses ifIndex 0, a result of 0 can mean none.
    for (const auto &[ifindex, e] : *entries) {
        if (e->ifd_index == ifd_index) return ifindex;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int if_rt_lookup(uint32_t rtid, uint32_t ifindex) noexcept {
    enter("if_rt_lookup");
    // The any-table id matches every ifIndex, even an unknown one.
    if (rtid == AGENTD_RTID_ANY) return 1;
    if (entries == nullptr) return 0;
    auto it = entries->find(ifindex);
    return it != entries->end() && it->second->rtid == rtid ? 1 : 0;
}

extern "C" PLATFORM_EXPORT uint32_t if_rt_get_rtid(uint32_t ifindex) noexcept {
    enter("if_rt_get_rtid");
    if (entries == nullptr) return 0;
    auto it = entries->find(ifindex);
    return it == entries->end() ? 0 : it->second->rtid;
}

extern "C" PLATFORM_EXPORT const uint8_t *find_tlv_by_type(const ifd_ext_area *area, uint16_t type,
                                                           uint16_t *length) noexcept {
    if (area == nullptr || area->ea_data == nullptr) return nullptr;
    uint32_t at = 0;
    // at <= ea_length keeps the subtraction from wrapping. Each TLV is a 2-byte type and a 2-byte
    // length in host byte order, then the value. Example: a 10-byte area holds type 7 with length
    // 2, then type 9 with length 0. Searching for 9 skips from 0 to 6, finds it, and returns data
    // + 10 with length 0.
    while (at <= area->ea_length && area->ea_length - at >= 4) {
        uint16_t t = 0;
        uint16_t len = 0;
        std::memcpy(&t, area->ea_data + at, 2);
        std::memcpy(&len, area->ea_data + at + 2, 2);
        if (len > area->ea_length - at - 4) return nullptr;  // runs past the area
        if (t == type) {
            if (length != nullptr) *length = len;
            return area->ea_data + at + 4;
        }
        at += 4u + len;
    }
    return nullptr;
}

// Raw alarm message: head, then ifIndex (u32), type (u16), spare (u16), bits (u32).
namespace {
// Offsets and total length of the layout above. kAlarmLength is also the smallest rtsm_len that
// agentd_convert_ifdalm_msg accepts.
constexpr uint32_t kAlarmIfindex = 8;
constexpr uint32_t kAlarmType = 12;
constexpr uint32_t kAlarmBits = 16;
constexpr uint32_t kAlarmLength = 20;
}  // namespace

extern "C" PLATFORM_EXPORT int agentd_convert_ifdalm_msg(const rts_msg *msg, ifd_alarm **alarm,
                                                         void **idl) noexcept {
    if (const int code = enter("agentd_convert_ifdalm_msg"); code != 0) return code;
    if (msg == nullptr || alarm == nullptr || idl == nullptr || msg->rtsm_len < kAlarmLength)
        return EINVAL;
    const auto *bytes = reinterpret_cast<const uint8_t *>(msg);
    ifd_alarm a{};
    std::memcpy(&a.ia_ifindex, bytes + kAlarmIfindex, 4);
    std::memcpy(&a.ia_type, bytes + kAlarmType, 2);
    std::memcpy(&a.ia_bits, bytes + kAlarmBits, 4);
    // The converted alarm and its conversion state are two counted blocks that
    // rtslib_msg_idl_release gives back together.
    void *converted = block_new(&a, sizeof a);
    // The state block's single zero byte only gives a distinct counted address; nothing here reads
    // it.
    void *state = block_new(nullptr, 1);
    if (converted == nullptr || state == nullptr) {
        // Gives back whichever of the two blocks was made, so a half-made conversion leaves no
        // block live.
        msg_release(converted);
        msg_release(state);
        return ENOMEM;
    }
    *alarm = reinterpret_cast<ifd_alarm *>(converted);
    *idl = state;
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_tlv_append(uint8_t *buf, size_t size, size_t *used,
                                                    uint16_t type, const void *value,
                                                    uint16_t length) noexcept {
    // A used count past size is refused before size - *used could wrap.
    if (buf == nullptr || used == nullptr || *used > size) return EINVAL;
    // Checks room for the 4-byte head plus the value before writing; on ENOSPC, buf and *used are
    // unchanged.
    if (size - *used < 4u + length) return ENOSPC;
    std::memcpy(buf + *used, &type, 2);
    std::memcpy(buf + *used + 2, &length, 2);
    if (length != 0) std::memcpy(buf + *used + 4, value, length);
    *used += 4u + length;
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_if_set(const agenthost_ifd *ifd) noexcept {
    // ifIndex 0 is refused, which keeps 0 free as the not-found result of
    // if_track_ifdindex_to_snmpindex.
    if (ifd == nullptr || ifd->hi_ifindex == 0) return EINVAL;
    for (int i = 0; i < 2; ++i) {
        if (ifd->hi_ext_length[i] != 0 && ifd->hi_ext[i] == nullptr) return EINVAL;
    }
    if (!ensure()) return ENOMEM;
    try {
        if_entry fresh{ifd->hi_ifindex,
                       ifd->hi_name != nullptr ? ifd->hi_name : "",
                       ifd->hi_port_type,
                       ifd->hi_link,
                       ifd->hi_type,
                       ifd->hi_ifd_index,
                       ifd->hi_rtid,
                       {},
                       true};
        // A message too long for 16 bits returns before the map is touched, so an existing entry
        // keeps its old contents.
        if (!build_ifdm(fresh, *ifd)) return EINVAL;
        auto it = entries->find(ifd->hi_ifindex);
        if (it != entries->end()) {
            *it->second = std::move(fresh);  // same address: plug-ins keep their pointer
            return 0;
        }
        // A new ifIndex, including one removed earlier, gets a new owned entry; a parked entry is
        // never revived.
        all_entries->push_back(std::make_unique<if_entry>(std::move(fresh)));
        entries->emplace(ifd->hi_ifindex, all_entries->back().get());
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_if_remove(uint32_t ifindex) noexcept {
    if (entries == nullptr) return ENOENT;
    auto it = entries->find(ifindex);
    if (it == entries->end()) return ENOENT;
    // Parked, not freed: plug-in pointers still refer to valid memory, but every getter now
    // reports ENOENT.
    it->second->live = false;
    entries->erase(it);
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_if_notify(uint32_t ifindex, int event) noexcept {
    // Only entries still in the map can be notified, so a removed interface gives ENOENT even for
    // a delete event.
    if (entries == nullptr || plugins == nullptr || entries->count(ifindex) == 0) {
        errno = ENOENT;
        return -1;
    }
    if_entry *e = entries->at(ifindex);
    const if_handle h{IFD, e};
    // Handlers are copied out before any is called, so a handler that registers a plug-in does not
    // disturb the loop. Each plug-in whose port types include the entry's is called once.
    std::vector<agentd_if_handlers> called;
    try {
        for (const Plugin &p : *plugins) {
            if (std::find(p.port_types.begin(), p.port_types.end(), e->port_type) !=
                p.port_types.end())
                called.push_back(p.handlers);
        }
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    // Any event other than AGENTHOST_IF_DELETE runs the add handler. Returns how many plug-ins
    // were called, 0 when none listens for the port type.
    for (const agentd_if_handlers &hd : called) {
        (event == AGENTHOST_IF_DELETE ? hd.ifh_delete : hd.ifh_add)(&h);
    }
    return static_cast<int>(called.size());
}

extern "C" PLATFORM_EXPORT int agenthost_if_call(uint32_t kind, int event,
                                                 const if_handle *intf) noexcept {
    // Calls one plug-in directly with whatever handle it is given, live, stale or NULL, ignoring
    // its port types.
    Plugin *p = plugin_of(kind);
    if (p == nullptr) return ENOENT;
    const agentd_if_handlers hd = p->handlers;
    (event == AGENTHOST_IF_DELETE ? hd.ifh_delete : hd.ifh_add)(intf);
    return 0;
}

extern "C" PLATFORM_EXPORT int agenthost_if_clear_all(void) noexcept {
    if (plugins == nullptr) return 0;
    // Iterates a copy so that a clear handler may change the plug-in list; counts only plug-ins
    // that have a clear handler.
    const std::vector<Plugin> copy = *plugins;
    int n = 0;
    for (const Plugin &p : copy) {
        if (p.handlers.ifh_clear != nullptr) {
            p.handlers.ifh_clear();
            ++n;
        }
    }
    return n;
}

extern "C" PLATFORM_EXPORT int agenthost_if_alarm(uint32_t ifindex, uint16_t type,
                                                  uint32_t bits) noexcept {
    // Returns -1 when there are no plug-ins or none has an alarm handler; otherwise it returns the
    // last handler's result.
    if (plugins == nullptr) return -1;
    // Zeroed, so the head and spare bytes are 0; msg_new then sets rtsm_len to 20.
    uint8_t raw[kAlarmLength] = {};
    std::memcpy(raw + kAlarmIfindex, &ifindex, 4);
    std::memcpy(raw + kAlarmType, &type, 2);
    std::memcpy(raw + kAlarmBits, &bits, 4);
    int result = -1;
    std::vector<agentd_if_handlers> called;
    try {
        for (const Plugin &p : *plugins) {
            if (p.handlers.ifh_alarm != nullptr) called.push_back(p.handlers);
        }
    } catch (...) {
        return -1;
    }
    for (const agentd_if_handlers &hd : called) {
        // The raw message stays the agent's: each handler gets its own and the
        // agent releases it after the call.
        rts_msg *msg = msg_new(raw, sizeof raw);
        // An allocation failure stops at once with -1, even after earlier handlers have run.
        if (msg == nullptr) return -1;
        result = hd.ifh_alarm(msg, hd.ifh_arg);
        msg_release(msg);
    }
    return result;
}
