// Ephemeral configuration instances on the other engine: the commit revision it
// has, whether a patch can bring it up to date, and exporting an instance to a file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfgdb.h"
#include "mgmt_tags.h"
#include "peer_internal.h"
#include "streamkit.h"

using namespace matelink;

namespace {

constexpr int kReplySeconds = 60;
constexpr int kReadOptions = 33;  // tokens without their attributes
constexpr const char *kDefaultInstance = "default";

bool is_error_element(const char *name) {
    return std::strcmp(name, MGMT_TAG_ERROR) == 0 || std::strcmp(name, MGMT_TAG_XNM_ERROR) == 0;
}

// Reads the reply to the revision query; the result.
int read_revision_reply(mgmt_peer *client, mgmt_peer *peer, char **revision, char **version) {
    enum class Last { other, revision, version };
    re_xml_enter_peer(peer);
    int result = 0;
    bool failed = false;  // an error element was seen: texts no longer count
    bool in_info = false;
    bool revision_taken = false, version_taken = false;
    Last last = Last::other;
    for (;;) {
        int interrupted = 0;
        if (re_wait_for_response(client, peer, kReplySeconds, &interrupted) != 0) {
            re_xml_leave_peer();
            return interrupted ? 1 : ETIMEDOUT;
        }
        int type = 0, options = kReadOptions;
        char *token = nullptr;
        if (xml_input_match(peer, 0, &type, &token, nullptr, &options) == 0) {
            re_xml_leave_peer();
            return 1;
        }
        if (token == nullptr) continue;
        if (type == FBUF_XML_OPEN) {
            if (std::strcmp(token, MGMT_TAG_EPHEMERAL_INFO) == 0) in_info = true;
            if (is_error_element(token)) {
                result = 1;
                failed = true;
            }
            last = std::strcmp(token, MGMT_TAG_REVISION) == 0            ? Last::revision
                   : std::strcmp(token, MGMT_TAG_EPHEMERAL_VERSION) == 0 ? Last::version
                                                                         : Last::other;
        } else if (type == FBUF_XML_CLOSE) {
            if (std::strcmp(token, MGMT_TAG_REPLY) == 0) {
                re_xml_leave_peer();
                return result;
            }
            if (std::strcmp(token, MGMT_TAG_EPHEMERAL_INFO) == 0) in_info = false;
            last = Last::other;
        } else if (type == FBUF_XML_DATA && in_info && !failed) {
            char **into = nullptr;
            if (last == Last::revision && !revision_taken) {
                into = revision;
                revision_taken = true;
            } else if (last == Last::version && version != nullptr && !version_taken) {
                into = version;
                version_taken = true;
            }
            if (into != nullptr && (*into = strdup(token)) == nullptr) result = 1;
        }
    }
}

}  // namespace

extern "C" CORVO_EXPORT int re_get_ephemeral_commit_revision(mgmt_peer *client, mgmt_peer *peer,
                                                             const char *instance, char **revision,
                                                             char **version) noexcept {
    if (revision != nullptr) *revision = nullptr;
    if (version != nullptr) *version = nullptr;
    if (revision == nullptr || instance == nullptr) return 0;
    const Escaped name(instance);
    if (!name.ok()) return 1;
    std::string element;
    if (std::strcmp(instance, kDefaultInstance) != 0)
        element = std::string("<ephemeral-instance>") + name.c_str() + "</ephemeral-instance>";
    const std::string rpc = "<rpc> <get-ephemeral-commit-information> " + element +
                            " <revision/> " + (version != nullptr ? "<version/>" : "") +
                            " </get-ephemeral-commit-information> </rpc>";
    if (const int sent = re_send_rpc(client, peer, rpc.c_str(), 0, 0); sent != 0) return sent;
    return read_revision_reply(client, peer, revision, version);
}

extern "C" CORVO_EXPORT int get_ephemeral_configuration_from_re(mgmt_peer *client, mgmt_peer *peer,
                                                                const char *instance, int to_local,
                                                                const char *remote_path) noexcept {
    if (peer == nullptr || instance == nullptr) return 1;
    if (remote_path == nullptr && !to_local) return 1;
    const Escaped name(instance);
    const Escaped where(remote_path);
    if (!name.ok() || !where.ok()) return 1;
    const std::string path =
        remote_path != nullptr
            ? std::string("<remote-re-file-path>") + where.c_str() + "</remote-re-file-path>"
            : std::string("<local-file-path></local-file-path>");
    const std::string rpc = std::string("<rpc> <export-ephemeral-configuration> <instance-name>") +
                            name.c_str() + "</instance-name> " + path +
                            " </export-ephemeral-configuration> </rpc>";
    return re_send_rpc(client, peer, rpc.c_str(), 1, 0);
}

extern "C" CORVO_EXPORT int re_can_use_ephemeral_patch_sync(const db_ephemeral_handle *handle,
                                                            const char *peer_revision,
                                                            char **number_text) noexcept {
    if (number_text != nullptr) *number_text = nullptr;
    if (handle == nullptr || peer_revision == nullptr) return 0;
    char *local = nullptr;
    int number = 0;
    if (db_ephemeral_commit_revision_parse(handle, 0, &local, &number) != 0) return 0;
    if (number_text != nullptr) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", number);
        *number_text = strdup(text);
    }
    if (local == nullptr) return 0;
    const int same = std::strcmp(local, peer_revision) == 0 ? 1 : 0;
    std::free(local);
    return same;
}
