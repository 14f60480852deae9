// sync_road.h - a commit synchronized to the other routing engine, as the
// management daemon makes it from matelink's operations.
//
// The road: read the commit-synchronize setting, check that both engines run the
// same software, connect to the other engine, tell it the client's login names,
// lock its configuration, transfer this engine's configuration file, commit it
// there with the synchronize options, unlock, close, and record the outcome
// (the kernel's sync error state; a synchronization owed on failure). Every reply
// of the other engine that the operations relay reaches the client session.
#pragma once

#include <string>

struct db_handle;
struct mgmt_peer;

namespace syncroad {

struct Commit {
    const char *other = nullptr;    // the other engine's name
    const char *config = nullptr;   // this engine's committed configuration file
    const char *patch = nullptr;    // a patch file offered instead, or NULL
    unsigned long long flags = 0;   // commit flags; the synchronize bit is added
    db_handle *database = nullptr;  // the committed database (NULL: its file)
    void *progress = nullptr;       // commit progress handle, or NULL
    bool check_version = true;      // compare the engines' software first
    bool no_wait = false;           // do not wait for the load's reply
};

// Where the road ended.
enum class Step { NotConfigured, Version, Connect, Lock, Load, Commit, Unlock, Done };

struct Outcome {
    Step step = Step::NotConfigured;  // the step that failed, or Done
    int result = 0;                   // 0 synchronized; else the failing call's result
    int pulled = 0;                   // the configuration was pulled on the first pass
};

// Makes the synchronized commit for client; forced makes it even when the
// configuration does not ask for synchronization ("commit synchronize").
Outcome commit_synchronize(mgmt_peer *client, const Commit &commit, bool forced);

// The name of a step, for messages.
const char *step_name(Step step);

}  // namespace syncroad
