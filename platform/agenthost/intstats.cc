// Interval statistics: registered updaters and the due list of the plug-ins'
// interval records. The host decides when intervals close: when the up time
// passes a record's due second (agenthost_intstats_run_due) or at once.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace agenthost {
namespace {

std::vector<intstats_desc> *registrations;  // id i + 1 at index i
std::vector<intstats_rec *> *due_list;
uint32_t interval_seconds = 900;
int check_calls;

uint32_t now_sec() noexcept { return static_cast<uint32_t>(now_us() / 1000000); }

bool on_list(const intstats_rec *rec) noexcept {
    return due_list != nullptr &&
           std::find(due_list->begin(), due_list->end(), rec) != due_list->end();
}

// Runs the updaters of the chosen records. The list is copied first: an updater
// may add or delete records (a plug-in deleting an interface from a trace hook).
template <typename Pick> int run(Pick pick) noexcept {
    if (due_list == nullptr || registrations == nullptr) return 0;
    std::vector<intstats_rec *> chosen;
    try {
        for (intstats_rec *rec : *due_list) {
            if (pick(rec)) chosen.push_back(rec);
        }
    } catch (...) {
        return 0;
    }
    int n = 0;
    for (intstats_rec *rec : chosen) {
        if (!on_list(rec) || rec->ir_id == 0 || rec->ir_id > registrations->size()) continue;
        rec->ir_due = now_sec() + interval_seconds;
        (*registrations)[rec->ir_id - 1].isd_update(rec);
        ++n;
    }
    return n;
}

}  // namespace

void reset_intstats() noexcept {
    if (registrations != nullptr) registrations->clear();
    if (due_list != nullptr) due_list->clear();
    interval_seconds = 900;
    check_calls = 0;
}

}  // namespace agenthost

using namespace agenthost;

extern "C" PLATFORM_EXPORT int register_intstats(const intstats_desc *desc) noexcept {
    if (const int code = enter("register_intstats"); code != 0) {
        errno = code;
        return -1;
    }
    if (desc == nullptr || desc->isd_update == nullptr) {
        errno = EINVAL;
        return -1;
    }
    try {
        if (registrations == nullptr) registrations = new std::vector<intstats_desc>();
        registrations->push_back(*desc);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    return static_cast<int>(registrations->size());
}

extern "C" PLATFORM_EXPORT int ifis_due_add(intstats_rec *rec, int id) noexcept {
    if (const int code = enter("ifis_due_add"); code != 0) return code;
    if (rec == nullptr || registrations == nullptr || id <= 0 ||
        static_cast<std::size_t>(id) > registrations->size())
        return EINVAL;
    if (on_list(rec)) return EEXIST;
    try {
        if (due_list == nullptr) due_list = new std::vector<intstats_rec *>();
        due_list->push_back(rec);
    } catch (...) {
        return ENOMEM;
    }
    rec->ir_id = static_cast<uint32_t>(id);
    // The first update comes at once: it takes the base snapshot of the interval.
    rec->ir_due = now_sec();
    return 0;
}

extern "C" PLATFORM_EXPORT int ifis_due_delete_entry(intstats_rec *rec, int id) noexcept {
    enter("ifis_due_delete_entry");
    if (!on_list(rec) || rec->ir_id != static_cast<uint32_t>(id)) return ENOENT;
    due_list->erase(std::find(due_list->begin(), due_list->end(), rec));
    rec->ir_id = 0;
    return 0;
}

extern "C" PLATFORM_EXPORT void if_intstats_check_time(uint32_t, uint32_t, uint32_t) noexcept {
    enter("if_intstats_check_time");
    ++check_calls;
}

extern "C" PLATFORM_EXPORT void agenthost_intstats_set_length(uint32_t seconds) noexcept {
    interval_seconds = seconds == 0 ? 1 : seconds;
}

extern "C" PLATFORM_EXPORT int agenthost_intstats_due_count(void) noexcept {
    return due_list == nullptr ? 0 : static_cast<int>(due_list->size());
}

extern "C" PLATFORM_EXPORT int agenthost_intstats_run_due(void) noexcept {
    const uint32_t now = now_sec();
    return run([now](const intstats_rec *rec) { return rec->ir_due <= now; });
}

extern "C" PLATFORM_EXPORT int agenthost_intstats_close_now(uint32_t ifindex) noexcept {
    return run(
        [ifindex](const intstats_rec *rec) { return ifindex == 0 || rec->ir_ifindex == ifindex; });
}

extern "C" PLATFORM_EXPORT int agenthost_intstats_check_count(void) noexcept { return check_calls; }
