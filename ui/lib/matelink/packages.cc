// Software packages on other engines: the package requests and their result,
// the screened software-add and master-switch commands, and the free space of an
// engine's file system.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfgdb.h"
#include "chassis.h"
#include "ibus.h"
#include "mgmt_tags.h"
#include "peer_internal.h"
#include "streamkit.h"
#include "strutil.h"

using namespace matelink;

namespace {

// Sends package and software requests over another engine's session and reads the replies. Each
// send goes through send_in_peer_mode, which points the XML layer at the peer for one RPC and then
// back at the client. re_package_read_reply relays a reply, waiting up to 1800 seconds, and pulls
// the package name and result out with package_token. The two screened command exports connect by
// name, run a command, and count the reply tokens their filter flags, showing them through
// command_token and a CmdOutput. re_disk_usage requests storage information and scans the reply
// itself for a mount point's free size.
constexpr int kPackageReplySeconds = 1800;
constexpr int kStorageReplySeconds = 60;
constexpr int kReadOptions = 33;  // tokens without their attributes

// The package name and result number a package request's reply carries.
struct PackageResult {
    // Filled from the reply's package-result text. It stays 0 when the reply has none, because the
    // record is zero-initialized.
    int result;
    // strlcpy truncates it to 1023 characters plus the terminator.
    char name[1024];
};

// A decimal number as an int; out-of-range values are clamped instead of wrapping.
int to_int(const char *text) {
    // Example: "9999999999" becomes INT_MAX and "-9999999999" becomes INT_MIN; text without
    // leading digits gives 0.
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

void package_token(int type, const char *parent, const char *text, void *data) {
    // Only text tokens directly inside the package-name or package-result element are kept; a
    // later one overwrites an earlier one.
    if (type != FBUF_XML_DATA || parent == nullptr || text == nullptr) return;
    auto *record = static_cast<PackageResult *>(data);
    if (std::strcmp(parent, MGMT_TAG_PACKAGE_NAME) == 0)
        strlcpy(record->name, text, sizeof record->name);
    else if (std::strcmp(parent, MGMT_TAG_PACKAGE_RESULT) == 0)
        record->result = to_int(text);
}

// Sends one RPC in peer mode (markup as given) and leaves peer mode; the send status.
int send_in_peer_mode(mgmt_peer *peer, const std::string &rpc) {
    // A missing peer returns 1 without entering peer mode.
    if (peer == nullptr) return 1;
    re_xml_enter_peer(peer);
    const int status = xml_send(peer, 0, "%s", rpc.c_str());
    // Peer mode is left even when the send failed, so later output goes to the client again.
    re_xml_leave_peer();
    return status;
}

// "<rpc><request><placement/></request></rpc>" for the requests without arguments.
int send_plain_request(mgmt_peer *peer, const char *request) {
    // SCC chassis mark the request scc-dont-forward, others no-forwarding. Example:
    // "request-package-rollback" on a non-SCC gives
    // "<rpc><request-package-rollback><no-forwarding/></request-package-rollback></rpc>".
    const char *placement = mchassis_is_scc() ? "scc-dont-forward" : "no-forwarding";
    return send_in_peer_mode(peer, std::string("<rpc><") + request + "><" + placement + "/></" +
                                       request + "></rpc>");
}

// True when the session is to this engine itself.
bool is_this_engine(mgmt_peer *peer) {
    const char *name = mgmt_peer_name(peer);
    // Compares the session's name with this engine's full name; a session without a name never
    // counts as this engine.
    return name != nullptr && std::strcmp(name, re_get_my_full_name()) == 0;
}

// The collector of the screened command forwarders.
struct CmdOutput {
    int count;   // screened tokens
    char *text;  // the caller's buffer for the last text token
    int size;    // its size
    // The request's client session; in mode 1 the header and screened tokens go to it.
    mgmt_peer *client;
    unsigned mode;  // 1: show screened tokens under the engine's name; 2: relay all, wrapped
    // Engine name used in the header item and in log lines.
    const char *name;
    // Set once the header item has been sent, so it goes out only before the first screened token.
    bool header_shown;
    re_cmd_log_fn log;
    // Filter that decides which text tokens count.
    bool (*screened)(const char *text);
};

// Counts a token that contains "ERROR:" in exactly that case.
bool software_add_failure(const char *text) { return std::strstr(text, "ERROR:") != nullptr; }

// Counts a token that contains lower-case "warning" or "error"; for example, "Error" alone does
// not match.
bool master_switch_failure(const char *text) {
    return std::strstr(text, "warning") != nullptr || std::strstr(text, "error") != nullptr;
}

void command_token(int type, const char *, const char *text, void *data) {
    auto *out = static_cast<CmdOutput *>(data);
    if (type != FBUF_XML_DATA || text == nullptr) return;
    // Only text tokens reach here; those the filter accepts are counted and, in mode 1, shown to
    // the client.
    if (out->screened(text)) {
        ++out->count;
        if (out->mode == 1) {
            // The client's output is written with the client's methods.
            re_xml_leave_peer();
            // The header is a multi-engine item carrying the engine name, sent before the first
            // screened token only.
            if (!out->header_shown) {
                out->header_shown = true;
                re_multi_chassis_result_emit(out->client, 1);
                xml_send_open(out->client, MGMT_TAG_MULTI_ITEM, XML_OPT_TAG, nullptr);
                xml_send_all(out->client, MGMT_TAG_ITEM_NAME, XML_OPT_DATA, nullptr, out->name);
                xml_send_close(out->client, MGMT_TAG_MULTI_ITEM, XML_OPT_TAG);
            }
            // The token keeps its entities: it goes out as it came, escaped once.
            xml_send(out->client, XML_OPT_DATA, "%s", text);
        }
    }
    // Every text token, screened or not, overwrites the caller's buffer, so it ends up holding the
    // last one; every token is also logged at level 6.
    if (out->text != nullptr && out->size > 0) strlcpy(out->text, text, out->size);
    if (out->log != nullptr) out->log(6, "%s: %s", out->name, text);
}

int screened_command(const char *function, ddl_request *request, char *name, const char *command,
                     char *text, int size, int timeout, unsigned mode, re_cmd_log_fn log,
                     bool (*screened)(const char *)) {
    mgmt_peer *client = ddl_request_client(request);
    CmdOutput out = {0, text, size, client, mode, name, false, log, screened};
    // The buffer is emptied first, so a call that cannot connect leaves "" in it.
    if (text != nullptr && size > 0) text[0] = '\0';
    mgmt_peer *peer = nullptr;
    // Connects over the bus address family with no messages (report 0). A missing name or failed
    // connection returns -1 with nothing relayed.
    if (name == nullptr || re_connect_af(&peer, name, IBUS_AF, 0) != 0) {
        if (log != nullptr) log(6, "%s: Cannot connect to", function, name);
        return -1;
    }
    re_xml_enter_peer(peer);
    // If escaping runs out of memory nothing is sent and sent is 1. re_check_interrupted then
    // returns nonzero, so no reply is read.
    const Escaped escaped(command != nullptr ? command : "");
    const int sent = escaped.ok() ? xml_send(peer, XML_OPT_TAG,
                                             "<rpc><command>%s</command></rpc>\n", escaped.c_str())
                                  : 1;
    re_multi_chassis_result_emit(client, 0);
    if (re_check_interrupted(client, sent) == 0) {
        // A negative timeout means 60 seconds. Mode 2 relays the whole reply wrapped under the
        // engine's name. Other modes relay nothing themselves, and the callback shows only the
        // screened tokens.
        relay_response(client, peer, timeout < 0 ? 60 : timeout, mode == 2 ? 1 : 0, name,
                       command_token, &out, mode != 2 ? 1 : 0);
    }
    // The session is closed before the result is emitted with 2 and peer mode is left.
    re_close(client, peer);
    re_multi_chassis_result_emit(client, 2);
    re_xml_leave_peer();
    // The number of screened tokens; 0 means none matched the filter.
    return out.count;
}

}  // namespace

extern "C" CORVO_EXPORT int re_package_send(mgmt_peer *peer, const char *rpc_body) noexcept {
    // rpc_body goes in as given, without escaping, between the rpc tags; NULL returns 1.
    if (rpc_body == nullptr) return 1;
    return send_in_peer_mode(peer, std::string("<rpc>") + rpc_body + "</rpc>");
}

extern "C" CORVO_EXPORT int re_package_rollback_send(mgmt_peer *peer) noexcept {
    return send_plain_request(peer, "request-package-rollback");
}

extern "C" CORVO_EXPORT int re_package_storage_cleanup_send(mgmt_peer *peer) noexcept {
    return send_plain_request(peer, "request-system-storage-cleanup");
}

extern "C" CORVO_EXPORT int re_package_check_pending_install_send(mgmt_peer *peer) noexcept {
    return send_plain_request(peer, "request-package-check-pending-install");
}

extern "C" CORVO_EXPORT int re_package_add_send(mgmt_peer *peer, const char *package,
                                                int delay_restart, int no_validate) noexcept {
    if (peer == nullptr || package == nullptr) return 1;
    const char *placement = "";
    // Placement tags are added only when the session is to this engine. That is <scc/> on an SCC,
    // or on the protocol master or backup of an mc_alder virtual chassis, and <dont-forward/>
    // otherwise; a request to another engine carries none.
    if (is_this_engine(peer)) {
        const bool control =
            mchassis_is_scc() ||
            (nmchassis_is_mc_alder_virtual_chassis() &&
             (nmchassis_is_re_protocol_master() || nmchassis_is_re_protocol_backup()));
        placement = control ? "<scc/>" : "<dont-forward/>";
    }
    std::string rpc = "<rpc><request-package-add>";
    rpc += placement;
    if (delay_restart) rpc += "<delay-restart/>";
    if (no_validate) rpc += "<no-validate/>";
    // The package name is escaped; running out of memory returns 1 before anything is sent.
    const Escaped name(package);
    if (!name.ok()) return 1;
    // Example for another engine with both flags set:
    // "<rpc><request-package-add><delay-restart/><no-validate/>", then the escaped name inside the
    // package-name element, then the closing tags.
    rpc += std::string("<" MGMT_TAG_PACKAGE_NAME ">") + name.c_str() +
           "</" MGMT_TAG_PACKAGE_NAME "></request-package-add></rpc>";
    return send_in_peer_mode(peer, rpc);
}

extern "C" CORVO_EXPORT int re_package_verify_send(mgmt_peer *peer, const char *package) noexcept {
    if (peer == nullptr || package == nullptr) return 1;
    const char *placement = "";
    // Same placement rule as the add request, but without the virtual-chassis case.
    if (is_this_engine(peer)) placement = mchassis_is_scc() ? "<scc/>" : "<dont-forward/>";
    const Escaped name(package);
    if (!name.ok()) return 1;
    return send_in_peer_mode(peer, std::string("<rpc><request-package-validate>") + placement +
                                       "<" MGMT_TAG_PACKAGE_NAME ">" + name.c_str() +
                                       "</" MGMT_TAG_PACKAGE_NAME
                                       "></request-package-validate></rpc>");
}

extern "C" CORVO_EXPORT int re_package_read_reply(mgmt_peer *client, mgmt_peer *peer) noexcept {
    PackageResult record = {};
    re_xml_enter_peer(peer);
    const int relayed =
        relay_response(client, peer, kPackageReplySeconds, 0, nullptr, package_token, &record, 0);
    re_xml_leave_peer();
    // A nonzero relay status, failed or timed out, takes precedence; otherwise the package result
    // from the reply, 0 when it had none.
    return relayed != 0 ? relayed : record.result;
}

extern "C" CORVO_EXPORT int re_request_system_software_add_command(ddl_request *request, char *name,
                                                                   const char *command, char *text,
                                                                   int size, int timeout,
                                                                   unsigned mode,
                                                                   re_cmd_log_fn log) noexcept {
    return screened_command("re_request_system_software_add_command", request, name, command, text,
                            size, timeout, mode, log, software_add_failure);
}

extern "C" CORVO_EXPORT int
re_request_chassis_master_switch_command(ddl_request *request, char *name, const char *command,
                                         char *text, int size, int timeout, unsigned mode,
                                         re_cmd_log_fn log) noexcept {
    return screened_command("re_request_chassis_master_switch_command", request, name, command,
                            text, size, timeout, mode, log, master_switch_failure);
}

extern "C" CORVO_EXPORT int re_disk_usage(mgmt_peer *client, mgmt_peer *peer, const char *path,
                                          long long *size) noexcept {
    if (peer == nullptr || path == nullptr) return 1;
    // "/var/" also matches the mount point "/var".
    std::string trimmed = path;
    // Only one trailing slash is dropped and "/" stays whole; the path as given is still compared
    // too.
    if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();

    re_xml_enter_peer(peer);
    const int sent =
        xml_send(peer, XML_OPT_TAG, "%s",
                 "<rpc><get-system-storage><no-forwarding/></get-system-storage></rpc>");
    // A failed send or an abort returns 1 with peer mode left.
    if (re_check_interrupted(client, sent) != 0) {
        re_xml_leave_peer();
        return 1;
    }
    int interrupted = 0;
    if (re_wait_for_response(client, peer, kStorageReplySeconds, &interrupted) != 0) {
        re_xml_leave_peer();
        // An abort or broken connection gives 1; a timeout or wait error gives ETIMEDOUT.
        return interrupted ? 1 : ETIMEDOUT;
    }
    int type = 0;
    char *token = nullptr;
    // Skips tokens up to the storage-info open tag; a read that ends early, from a broken or
    // cut-off reply, gives EINVAL.
    for (;;) {
        int options = kReadOptions;
        if (xml_input_match(peer, 0, &type, &token, nullptr, &options) == 0) {
            re_xml_leave_peer();
            return EINVAL;
        }
        if (token != nullptr && type == FBUF_XML_OPEN &&
            std::strcmp(token, MGMT_TAG_STORAGE_INFO) == 0)
            break;
    }
    // remembered holds the latest free-size value. The size returned is the one read most recently
    // before the matching mount point.
    long long remembered = 0;
    const char *element = "";
    // element tracks only the innermost open tag. open keeps its own copy because token is valid
    // only until the next read.
    std::string open;
    for (;;) {
        int options = kReadOptions;
        if (xml_input_match(peer, 0, &type, &token, nullptr, &options) == 0) {
            re_xml_leave_peer();
            return EINVAL;
        }
        if (token == nullptr) continue;
        // Reaching the end of the reply without a matching mount point returns 1.
        if (type == FBUF_XML_CLOSE && std::strcmp(token, MGMT_TAG_REPLY) == 0) {
            re_xml_leave_peer();
            return 1;
        }
        if (type == FBUF_XML_OPEN) {
            open = token;
            element = open.c_str();
        } else if (type == FBUF_XML_CLOSE) {
            open.clear();
            element = "";
        } else if (type == FBUF_XML_DATA) {
            if (std::strcmp(element, MGMT_TAG_FREE_SIZE) == 0) {
                // strtoll gives 0 for text that is not numeric.
                remembered = std::strtoll(token, nullptr, 10);
            } else if (std::strcmp(element, MGMT_TAG_MOUNT_POINT) == 0 &&
                       (std::strcmp(token, path) == 0 || trimmed == token)) {
                // With size NULL, only the 0 result reports that the mount point was found.
                if (size != nullptr) *size = remembered;
                re_xml_leave_peer();
                return 0;
            }
        }
    }
}
