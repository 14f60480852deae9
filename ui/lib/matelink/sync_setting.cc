// Commit synchronization: whether the configuration asks for it, its error
// state in the kernel, and the secondary chassis of a multi-slice system.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cfgdb.h"
#include "chassis.h"
#include "ibus.h"
#include "peer_internal.h"
#include "strutil.h"
#include "sysctl.h"

namespace matelink {
namespace {

// Handed to ddl_groups_create unchanged on every read.
constexpr int kGroupsFlags = 0x110;
// At most three secondary engine names are fetched, and the loop below never reads past the third,
// even if the chassis layer reports more.
constexpr int kMaxSecondaryNames = 3;

// Reads "system commit synchronize" below the groups view; every reference is released.
int read_synchronize(db_handle *db) {
    // With no root there is nothing to read, so the result is 0 and no groups view is built.
    db_obj *root = db_root_get(db);
    if (root == nullptr) return 0;
    db_obj *groups = ddl_groups_create(db, root, kGroupsFlags);
    static const char *const kPath[] = {"system", "commit", nullptr};
    db_obj *commit = db_find_by_name(db, groups, kPath, 0, nullptr, nullptr);
    int result = 0;
    if (commit != nullptr) {
        // Only an active child counts, so "inactive: synchronize" reads as 0.
        db_obj *child = db_get_child_by_name_active(db, commit, "synchronize");
        if (child != nullptr) {
            // Any nonzero boolean becomes 1, so callers only ever see 0 or 1.
            result = db_obj_value_bool(child) != 0 ? 1 : 0;
            // The child is released first, then commit, then the groups view, so no reference
            // outlives the call; the tests check that none is left held.
            db_clear_ref(db, child, 1);
        }
        ddl_clear_ref(db, commit);
    }
    ddl_groups_destroy(db, groups);
    return result;
}

// A secondary chassis of one of the slices: its engine name holds "gnf<id>-".
bool names_a_slice(const char *name, const int *ids, int count) {
    for (int i = 0; i < count; ++i) {
        char part[32];
        std::snprintf(part, sizeof part, "gnf%d-", ids[i]);
        if (std::strstr(name, part) != nullptr) return true;
    }
    return false;
}

}  // namespace
}  // namespace matelink

using namespace matelink;

// A caller's handle is read and left open. Otherwise the committed database is opened and closed
// here; if it cannot be opened, that is reported and the result is 0.
extern "C" CORVO_EXPORT int get_system_commit_synchronize(db_handle *database) noexcept {
    if (database != nullptr) return read_synchronize(database);
    const char *path = path_ostrand_data();
    db_handle *db = db_open(path, 0, 0, nullptr, nullptr);
    if (db == nullptr) {
        cs_error("Could not open '%s'", path);
        return 0;
    }
    const int result = read_synchronize(db);
    db_close(db);
    return result;
}

extern "C" CORVO_EXPORT void re_update_commit_status(int value) noexcept {
    int found = 0;
    // found says whether a hook answered at all; a skip hook answering 0 means this call is
    // skipped.
    const int skip = hook_flag("skip_this_api", &found);
    if (found && skip == 0) return;
    // Any answer from this hook returns early, whatever its value.
    hook_flag("running_in_container", &found);
    if (found) return;
    const int supported = hook_flag("platform_supports_sysctl", &found);
    if (found && supported == 0) return;
    // A failed write is only reported; the caller gets nothing back.
    if (sysctlbyname(RE_CONFIG_SYNC_ERROR_SYSCTL, nullptr, nullptr, &value, sizeof value) != 0)
        cs_error("Couldn't set configuration sync flag: %s", std::strerror(errno));
}

extern "C" CORVO_EXPORT int re_notify_all_secondary_chassis(void) noexcept {
    // 0 means not the primary chassis or no slices; from here on the result is 1, even when no
    // engine is named or none can be reached.
    if (!nmchassis_ui_is_primary_chassis()) return 0;
    int ids[CHASSIS_MAX_SLICES];
    const int id_count = get_network_slices_gnf_ids(ids, CHASSIS_MAX_SLICES);
    if (id_count <= 0) return 0;
    char names[kMaxSecondaryNames][kNameSize] = {};
    const int name_count =
        nmchassis_ui_get_all_secondary_chassis_re_names(&names[0][0], kMaxSecondaryNames);
    if (name_count <= 0) return 1;
    for (int i = 0; i < name_count && i < kMaxSecondaryNames; ++i) {
        // When there are as many names as slice ids, every name is notified unchecked; otherwise
        // only names that match a slice id are.
        if (id_count != name_count && !names_a_slice(names[i], ids, id_count)) continue;
        mgmt_peer *peer = nullptr;
        // An unreachable chassis is skipped without a word: it is not this commit's failure.
        if (re_connect_af(&peer, names[i], IBUS_AF, 0) != RE_CONNECT_OK) continue;
        re_xml_enter_peer(peer);
        // The send result is ignored and no reply is read: the notice is fire-and-forget.
        xml_send(peer, XML_OPT_TAG, "<%s>%s</%s>\n", "rpc", "<notify-configuration-propagate/>",
                 "rpc");
        // The peer is closed while peer mode is still on, and only then is peer mode left.
        mgmt_peer_close(peer);
        re_xml_leave_peer();
    }
    return 1;
}
