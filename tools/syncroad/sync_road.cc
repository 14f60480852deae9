// The daemon's side of a synchronized commit: which matelink operation comes
// when, and what a failure at each step leaves behind (the other engine
// unlocked and its session closed; the synchronization marked as owed).
#include "sync_road.h"

#include <cstdio>

#include "matelink.h"
#include "mgmt_session.h"

namespace syncroad {
namespace {

constexpr size_t kMessageSize = 256;

// The outcome of a road that reached the other engine: its sync error state, and
// a synchronization owed until one succeeds.
Outcome record(Outcome outcome) {
    re_update_commit_status(outcome.result != 0 ? 1 : 0);
    if (outcome.result != 0)
        set_pending_sync_other_re(1);
    else
        check_for_pending_sync_other_re();
    return outcome;
}

Outcome failed(Step step, int result) {
    Outcome o;
    o.step = step;
    o.result = result != 0 ? result : 1;
    return o;
}

// Locked, loaded, committed; the lock is given back whatever happened.
Outcome on_the_other_engine(mgmt_peer *client, mgmt_peer *peer, const Commit &c,
                            unsigned long long flags) {
    set_login_name_other_re(client, peer, flags);
    int rc = re_db_lock(client, peer, flags);
    if (rc != RE_DONE) return failed(Step::Lock, rc);
    Outcome o;
    rc = re_load_config(client, peer, c.config, c.patch, c.progress, c.no_wait ? 1 : 0, c.database,
                        &o.pulled);
    if (rc != RE_DONE) {
        o = failed(Step::Load, rc);
    } else if ((rc = re_commit(client, peer, flags, 0, nullptr, 0, nullptr)) != RE_DONE) {
        o = failed(Step::Commit, rc);
    }
    const int unlocked = re_db_unlock(client, peer);
    if (o.result == 0 && unlocked != RE_DONE) return failed(Step::Unlock, unlocked);
    if (o.result == 0) o.step = Step::Done;
    return o;
}

}  // namespace

const char *step_name(Step step) {
    switch (step) {
    case Step::NotConfigured:
        return "not configured";
    case Step::Version:
        return "version check";
    case Step::Connect:
        return "connect";
    case Step::Lock:
        return "lock";
    case Step::Load:
        return "load";
    case Step::Commit:
        return "commit";
    case Step::Unlock:
        return "unlock";
    case Step::Done:
        return "done";
    }
    return "?";
}

Outcome commit_synchronize(mgmt_peer *client, const Commit &c, bool forced) {
    if (!forced && get_system_commit_synchronize(c.database) == 0) return Outcome{};
    char other[RE_NAME_SIZE];
    std::snprintf(other, sizeof other, "%s", c.other != nullptr ? c.other : "");
    if (c.check_version) {
        char message[kMessageSize] = {};
        if (check_corvo_version_other_re(other, message, sizeof message) != 1) {
            cs_error("%s", message);
            return record(failed(Step::Version, 1));
        }
    }
    const unsigned long long flags = c.flags | RE_COMMIT_SYNCHRONIZE;
    mgmt_peer *peer = nullptr;
    const int connected = re_connect(&peer, other);
    if (connected != RE_CONNECT_OK) return record(failed(Step::Connect, connected));
    Outcome o = on_the_other_engine(client, peer, c, flags);
    re_close(client, peer);
    return record(o);
}

}  // namespace syncroad
