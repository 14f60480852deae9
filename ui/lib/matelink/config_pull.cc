// Moving this engine's configuration file to another engine: the peer pulls the
// file and loads it from where it put it, or the file is pushed line by line
// inside a load request.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_transfer_internal.h"
#include "grapnel.h"
#include "streamkit.h"
#include "strutil.h"

namespace matelink {
namespace {

// Limits passed to read_response when waiting for the pull reply, the delete reply and the load
// reply.
constexpr int kPullWait = 300;
constexpr int kDeleteWait = 300;
constexpr int kLoadWait = 3600;
// Errors only, commit results on them, the peer's errors as warnings, and the URL captured.
constexpr int kReadPullReply = RE_READ_ERRORS_ONLY | RE_READ_COMMIT_RESULTS | RE_READ_TRANSLATE;

// Held only while the reply to a satellite pull is read.
constexpr const char *kSatelliteLock = "/var/db/satellite-sync.lock";

// This engine's name as the peer knows it: the platform's answer, else the
// engine's own name with "localre" read as "master".
void my_name_for(mgmt_peer *peer, char (&name)[kNameSize]) {
    // Emptied before the hook, whose answer, if it gives one, is written into name directly.
    name[0] = '\0';
    int found = 0;
    platform_hook_vcall("pull_config_addr", 2, PLATFORM_HOOK_TYPE_PTR, "my_re_name", name,
                        PLATFORM_HOOK_TYPE_OPAQUE, "other_re", peer_name(peer), &found);
    // found is set only when a "pull_config_addr" hook answered; its name is then used as it
    // stands.
    if (found) return;
    char own[kNameSize];
    strlcpy(own, re_get_my_full_name(), sizeof own);
    // Only the first "localre" is replaced: "node0-localre" becomes "node0-master" by copying the
    // prefix, then "master", then what follows.
    const char *at = std::strstr(own, "localre");
    if (at == nullptr) {
        strlcpy(name, own, sizeof name);
        return;
    }
    std::snprintf(name, sizeof name, "%.*s%s%s", static_cast<int>(at - own), own, "master",
                  at + std::strlen("localre"));
}

}  // namespace

// Builds a load-configuration request with the URL escaped (patch or update attributes), sends it,
// and returns the send status when it fails or no_wait is set; otherwise waits up to kLoadWait for
// the reply. A null URL or a failed build returns 1 before anything is sent.
int re_send_load_url(mgmt_peer *client, mgmt_peer *peer, bool patch, const char *url,
                     void *progress, bool no_wait) {
    if (url == nullptr) return 1;
    commit_progress(progress, "sending load-%s rpc to %s", patch ? "patch" : "update",
                    peer_name(peer));
    RpcText rpc;
    rpc.append("<rpc><load-configuration url=\"").append_escaped(url);
    rpc.append(patch ? "\" format=\"text\" action=\"patch\" lock-database=\"yes\" "
                       "ddl-match=\"no\" action-acceptable=\"no\" no-logging=\"yes\" "
                       "patch-sync=\"yes\" /></rpc>"
                     : "\" format=\"text\" action=\"update\" lock-database=\"yes\" "
                       "ddl-match=\"no\" action-acceptable=\"no\"/></rpc>");
    if (!rpc.ok()) return 1;
    re_xml_enter_peer(peer);
    const int sent = re_check_interrupted(client, xml_send(peer, XML_OPT_TAG, "%s", rpc.c_str()));
    // With no_wait the caller gets a successful send while the peer is still loading.
    if (sent != 0 || no_wait) return sent;
    return read_response(client, peer, kLoadWait, kReadErrors);
}

// Streams the configuration file, opened through popen_by_ext by its extension, to the peer as
// data one line at a time, checking for interruption and an early peer error after each line.
// Returns 1 on an open, read or decoder failure, -1 when memory runs out, or the failing send or
// reply status.
int re_push_config_text(mgmt_peer *client, mgmt_peer *peer, const char *path) {
    FILE *in = popen_by_ext(path, 0, nullptr, 0);
    if (in == nullptr) {
        re_xml_leave_peer();
        cs_error("Error opening %s candidate configuration", re_get_my_full_name());
        return 1;
    }
    size_t capacity = 1024;
    char *line = static_cast<char *>(std::malloc(capacity));
    if (line == nullptr) {
        pclose(in);
        re_xml_leave_peer();
        cs_error("Couldn't allocate memory");
        return -1;
    }
    int status = 0;
    for (;;) {
        // A nonzero status from the previous line's read_response also ends the loop here.
        if (re_check_interrupted(client, status) != 0) break;
        // Zeroed so that ENOMEM after getline can be told apart from a plain end of file.
        errno = 0;
        const ssize_t length = getline(&line, &capacity, in);
        if (length < 0) {
            if (errno == ENOMEM) {
                re_xml_leave_peer();
                cs_error("Couldn't allocate memory");
                status = -1;
            }
            break;
        }
        // The trailing line feed is dropped because xml_cxo_data adds its own.
        if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
        re_xml_enter_peer(peer);
        // The line goes out whole however long it is; the data call ends it with a line feed.
        if (const int sent = xml_cxo_data(peer, 1, "%s", line); sent != 0) {
            char name[kNameSize];
            strlcpy(name, connected_name(), sizeof name);
            re_xml_leave_peer();
            cs_error("error sending xml to %s", name);
            status = sent;
            break;
        }
        if (broken()) break;
        // Picks up an early error of the peer without waiting.
        status = read_response(client, peer, 0, kReadErrors);
    }
    const bool read_failed = std::ferror(in) != 0;
    // A decoder that failed part-way (a damaged .gz file) must not pass for a whole file.
    const int exit_status = pclose(in);
    // An earlier error status is kept; only a status of 0 is turned into 1 here.
    if (status == 0 && (read_failed || broken() || exit_status != 0)) status = 1;
    std::free(line);
    return status;
}

}  // namespace matelink

using namespace matelink;

// Asks the peer to pull path, giving the file's size and this engine's name as the peer knows it;
// a satellite name switches to the satellite request and holds the satellite lock while the reply
// is read. Returns 1 when path is null, cannot be stat'ed or the request cannot be built; every
// path out leaves peer mode.
extern "C" CORVO_EXPORT int send_pull_config_rpc_to_other_re(mgmt_peer *client, mgmt_peer *peer,
                                                             const char *path, void *progress,
                                                             const char *satellite) noexcept {
    re_xml_enter_peer(peer);
    char name[kNameSize];
    my_name_for(peer, name);
    if (satellite != nullptr)
        commit_progress(progress, "sending pull-satellite-configuration rpc to %s",
                        peer_name(peer));
    else
        commit_progress(progress, "sending pull-configuration rpc to %s", peer_name(peer));
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0) {
        commit_progress(progress, "stat failed, cannot get filesize");
        re_xml_leave_peer();
        return 1;
    }
    const unsigned size = static_cast<unsigned>(st.st_size);
    commit_progress(progress, "filename %s, size %u", path, size);

    const char *request =
        satellite != nullptr ? "pull-satellite-configuration" : "pull-configuration";
    RpcText rpc;
    // format appends, so the request is built in order: the file name, then its size and this
    // engine's name, then the satellite name, then the closing tags.
    rpc.format("<rpc><%s><configuration-file-name>", request).append_escaped(path);
    rpc.format("</configuration-file-name><configuration-file-size>%u</configuration-file-size>"
               "<re-name>",
               size);
    rpc.append_escaped(name).append("</re-name>");
    if (satellite != nullptr)
        rpc.append("<satellite-name>").append_escaped(satellite).append("</satellite-name>");
    rpc.format("</%s></rpc>", request);
    if (!rpc.ok()) {
        re_xml_leave_peer();
        return 1;
    }

    int result = re_check_interrupted(client, xml_send(peer, XML_OPT_TAG, "%s", rpc.c_str()));
    if (result == 0 && satellite != nullptr) {
        // A negative value means the lock was not taken; the reply is then not read and the result
        // is 1.
        const int lock = file_lock(kSatelliteLock);
        if (lock < 0) {
            commit_progress(progress, "File lock failed for %s", satellite);
            result = 1;
        } else {
            result = read_response(client, peer, kPullWait, kReadPullReply);
            file_unlock(lock);
        }
    } else if (result == 0) {
        result = read_response(client, peer, kPullWait, kReadPullReply);
    }
    re_xml_leave_peer();
    return result;
}

extern "C" CORVO_EXPORT int send_delete_file_rpc_to_other_re(mgmt_peer *client, mgmt_peer *peer,
                                                             const char *path,
                                                             void *progress) noexcept {
    // A null path returns 1 before peer mode is touched.
    if (path == nullptr) return 1;
    // Records whether the caller was outside peer mode, so that mode can be put back at the end.
    const bool entered = !in_peer_mode();
    re_xml_enter_peer(peer);
    commit_progress(progress, "sending file-delete rpc to %s", peer_name(peer));
    RpcText rpc;
    rpc.append("<rpc><file-delete><path>").append_escaped(path);
    rpc.append("</path></file-delete></rpc>");
    int result = rpc.ok() ? 0 : 1;
    if (result == 0)
        result = re_check_interrupted(client, xml_send(peer, XML_OPT_TAG, "%s", rpc.c_str()));
    if (result == 0) result = read_response(client, peer, kDeleteWait, kReadErrors);
    if (entered)
        re_xml_leave_peer();
    else
        re_xml_enter_peer(peer);  // the caller's peer mode, whatever the reading did to it
    return result;
}
