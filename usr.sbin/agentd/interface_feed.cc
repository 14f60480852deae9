// The interfaces file applied to the host core: its interface cache, the plug-ins'
// interface handlers and their alarm handlers.
#include <fstream>
#include <set>
#include <sstream>

#include "agentd_internal.h"
#include "agenthost_host.h"

namespace agentd {

namespace {

constexpr uint16_t kLineAlarmType = 7;  // alarm messages of ADSL lines

// One extension area holding the interface's TLV of `type`, or nothing.
std::vector<uint8_t> extension_area(const Interface &i, uint16_t type) {
    const std::vector<uint8_t> value = i.line_tlv(type);
    if (value.empty()) return {};
    std::vector<uint8_t> area(value.size() + 4);
    size_t used = 0;
    agenthost_tlv_append(area.data(), area.size(), &used, type, value.data(),
                         static_cast<uint16_t>(value.size()));
    area.resize(used);
    return area;
}

void set_in_cache(const Interface &i, const std::vector<uint8_t> (&ext)[2]) {
    agenthost_ifd d{};
    d.hi_ifindex = i.ifindex;
    d.hi_name = i.name.c_str();
    d.hi_port_type = i.port_type;
    d.hi_link = i.link_up ? 1 : 0;
    d.hi_ifd_index = i.ifindex;
    d.hi_rtid = 0;
    for (int a = 0; a < 2; ++a) {
        d.hi_ext[a] = ext[a].empty() ? nullptr : ext[a].data();
        d.hi_ext_length[a] = static_cast<uint32_t>(ext[a].size());
    }
    agenthost_if_set(&d);
}

}  // namespace

void InterfaceFeed::apply(const Model &model) {
    std::set<uint32_t> present;
    for (const Interface &i : model.interfaces) present.insert(i.ifindex);
    for (auto it = held_.begin(); it != held_.end();) {
        if (present.count(it->first) == 0) {
            agenthost_if_notify(it->first, AGENTHOST_IF_DELETE);
            agenthost_if_remove(it->first);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Interface &i : model.interfaces) {
        auto old = held_.find(i.ifindex);
        const uint32_t old_alarms = old == held_.end() ? 0 : old->second.iface.alarms;
        // A plug-in recognises its interfaces by port type: one that changes type is
        // deleted under the old type first.
        if (old != held_.end() && old->second.iface.port_type != i.port_type) {
            agenthost_if_notify(i.ifindex, AGENTHOST_IF_DELETE);
        }
        Held h{i, {extension_area(i, kTlvLineCounters), extension_area(i, kTlvLineStatus)}};
        set_in_cache(i, h.ext);
        held_[i.ifindex] = std::move(h);
        agenthost_if_notify(i.ifindex, AGENTHOST_IF_ADD);
        if (i.alarms != old_alarms) agenthost_if_alarm(i.ifindex, kLineAlarmType, i.alarms);
    }
    collector_.apply(model, applied_);
    applied_ = true;
}

std::string InterfaceFeed::load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return path + ": cannot be read";
    std::stringstream bytes;
    bytes << in.rdbuf();
    const ParseResult r = parse_interfaces(bytes.str());
    if (!r.model) return path + ": " + r.error.text();
    apply(*r.model);
    return "";
}

}  // namespace agentd
