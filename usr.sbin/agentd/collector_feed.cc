// The collector PICs of the interfaces file as the routing-socket stand-in serves them:
// statistics replies, file answers queued again for every file-statistics request, and
// the PICs' events delivered as asynchronous messages.
#include "agentd_internal.h"
#include "agenthost_host.h"

namespace agentd {

namespace {

constexpr uint32_t kCollectorPortType = 56;

}  // namespace

void CollectorFeed::queue_answers(const std::string &name) {
    const auto it = pics_.find(name);
    if (it == pics_.end() || it->second.data.file_silent) return;
    for (const auto &m : it->second.data.file_answers(it->second.ifd)) {
        agenthost_rts_add_file_answer(name.c_str(), m.data(), static_cast<uint32_t>(m.size()),
                                      it->second.data.file_delay_ms);
    }
    queued_.insert(name);
}

void CollectorFeed::apply(const Model &model, bool deliver_events) {
    pics_.clear();
    for (const Interface &i : model.interfaces) {
        if (i.port_type != kCollectorPortType) continue;
        const std::vector<uint8_t> reply = i.collector.stats_reply();
        agenthost_rts_set_stats_reply(i.ifindex, reply.data(), static_cast<uint32_t>(reply.size()),
                                      0, i.collector.stats_delay_ms);
        pics_[i.name] = Pic{i.ifindex, i.collector};
    }
    // A PIC whose answers are still queued from an earlier reading keeps them for its
    // next request; the others get theirs now.
    for (const auto &[name, pic] : pics_) {
        if (queued_.count(name) == 0) queue_answers(name);
    }
    if (!deliver_events) return;
    for (const auto &[name, pic] : pics_) {
        for (const auto &m : pic.data.event_messages(pic.ifd)) {
            agenthost_rts_deliver(m.data(), static_cast<uint32_t>(m.size()), 0);
        }
    }
}

void CollectorFeed::poll() {
    while (const char *name = agenthost_rts_file_stats_request(requests_seen_)) {
        ++requests_seen_;
        queued_.erase(name);
        queue_answers(name);
    }
}

}  // namespace agentd
