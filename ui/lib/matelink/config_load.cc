// Getting this engine's configuration into another engine's candidate
// configuration: pull and load (a patch falls back to a second pull and a whole
// update), else push; then the satellite export.
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "config_transfer_internal.h"
#include "messages_internal.h"
#include "mgmt_tags.h"
#include "strutil.h"

namespace matelink {
namespace {

constexpr int kLoadWait = 3600;

// The management XML namespace of the warning told to the client.
constexpr const char *kXnmNamespace = "http://xml.corvo.example/xnm/1.1/xnm";

bool ends_with(const char *text, const char *suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// The configuration file as stored: enciphered or compressed files carry their suffix.
void stored_path(const char *path, RpcText &out) {
    out.append(path);
    if (ui_conf.uc_enciphered) {
        if (!ends_with(path, ".gz.cx")) out.append(".gz.cx");
    } else if (ui_conf.uc_compressed) {
        if (!ends_with(path, ".gz")) out.append(".gz");
    }
}

// Writes the character of a numeric reference ("#38", "#x26") as UTF-8 at out; the
// bytes written, 0 when ref is not one. A reference is never shorter than its bytes.
std::size_t write_reference(std::string_view ref, char *out) {
    if (ref.size() < 2 || ref.size() > 10 || ref[0] != '#') return 0;
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    char digits[12] = {};
    ref.substr(hex ? 2 : 1).copy(digits, sizeof digits - 1);
    char *end = nullptr;
    const unsigned long c = std::strtoul(digits, &end, hex ? 16 : 10);
    if (digits[0] == '\0' || *end != '\0' || c == 0 || c > 0x10FFFF) return 0;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const std::size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    unsigned long rest = c;
    for (std::size_t i = n - 1; i > 0; --i, rest >>= 6)
        out[i] = static_cast<char>(0x80 | (rest & 0x3F));
    out[0] = static_cast<char>(kLead[n] | rest);
    return n;
}

// The URL the peer reported for its copy, as plain text (the reply's text keeps its
// entities, and the URL goes back escaped), owned by the caller; NULL when none.
char *take_url() {
    const char *url = get_other_re_url();
    if (url == nullptr) return nullptr;
    static constexpr struct {
        std::string_view name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    const std::string_view text = url;
    char *plain = static_cast<char *>(std::malloc(text.size() + 1));
    if (plain == nullptr) return nullptr;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (semi == std::string_view::npos) {
            plain[n++] = text[i];
            continue;
        }
        const std::string_view ref = text.substr(i + 1, semi - i - 1);
        std::size_t written = write_reference(ref, plain + n);
        for (const auto &e : kEntities) {
            if (written == 0 && ref == e.name) {
                plain[n] = e.c;
                written = 1;
            }
        }
        if (written == 0) {
            plain[n++] = text[i];  // not a reference: kept as it stands
        } else {
            n += written;
            i = semi;
        }
    }
    plain[n] = '\0';
    return plain;
}

void tell_push_fallback(mgmt_peer *client) {
    re_xml_leave_peer();
    // Both namespace texts share one buffer of the session library: keep the first.
    char xmlns[256];
    strlcpy(xmlns, xml_attr_xmlns(kXnmNamespace), sizeof xmlns);
    xml_send_open(client, MGMT_TAG_XNM_WARNING, XML_OPT_TAG, "%s %s", xmlns,
                  xml_attr_named_xmlns(kXnmNamespace, "xnm"));
    xml_send_all(client, MGMT_TAG_MESSAGE, 1, "%s",
                 "pull configuration failed, fallback to push configuration method");
    xml_send_close(client, MGMT_TAG_XNM_WARNING, XML_OPT_TAG);
}

int push(mgmt_peer *client, mgmt_peer *peer, const char *file, void *progress, bool no_wait) {
    tell_push_fallback(client);
    clear_other_re_url();
    commit_progress(progress, "push configuration to %s", peer_name(peer));
    re_xml_enter_peer(peer);
    int status = re_check_interrupted(
        client, xml_send(peer, XML_OPT_TAG,
                         "<%s><load-configuration format=\"text\" action=\"update\" "
                         "ddl-match=\"no\" action-acceptable=\"no\"><configuration-text>\n",
                         "rpc"));
    if (status == 0) status = re_push_config_text(client, peer, file);
    if (!broken()) {
        // The request is ended even after a failed push, so the session stays in step.
        re_xml_enter_peer(peer);
        const int sent =
            xml_send(peer, XML_OPT_TAG, "</configuration-text></load-configuration></%s>", "rpc");
        if (status == 0) status = sent;
    }
    status = re_check_interrupted(client, status);
    if (status == 0 && !no_wait && !broken())
        status = read_response(client, peer, kLoadWait, kReadErrors);
    return status;
}

// Deletes the peer's copy at url (when there is one) and forgets the URL.
void delete_copy(mgmt_peer *client, mgmt_peer *peer, const char *url, void *progress) {
    if (url != nullptr) send_delete_file_rpc_to_other_re(client, peer, url, progress);
    clear_other_re_url();
}

// A patch the peer refused: pull the whole file again and load it as an update.
// Both copies the peer made are deleted once it has answered the loads. *told is
// set when a failure was told already.
int patch_fallback(mgmt_peer *client, mgmt_peer *peer, const char *file, char *patch_url,
                   void *progress, bool no_wait, bool *told) {
    commit_progress(progress, "Load patch failed, failing back to load update. URL: %s ",
                    patch_url != nullptr ? patch_url : "");
    MATELINK_LOG(LOG_LOCAL7 | LOG_NOTICE, UI_COMMIT_LOAD_PATCH_FAILED,
                 "Loading configuration patch failed(load patch), fallback to loading entire "
                 "configuration (load update)");
    delete_copy(client, peer, patch_url, progress);
    int result = send_pull_config_rpc_to_other_re(client, peer, file, progress, nullptr);
    re_xml_enter_peer(peer);
    if (result != 0) return result;
    char *url = take_url();
    commit_progress(progress, "pull-configuration success. URL: %s", url != nullptr ? url : "");
    result = re_send_load_url(client, peer, false, url, progress, no_wait);
    if (result != 0 || !no_wait) delete_copy(client, peer, url, progress);
    std::free(url);
    if (result != 0) {
        re_xml_leave_peer();
        cs_error("remote load-configuration failed on %s", peer_name(peer));
        *told = true;
    }
    return result;
}

}  // namespace
}  // namespace matelink

using namespace matelink;

extern "C" CORVO_EXPORT int re_load_config(mgmt_peer *client, mgmt_peer *peer, const char *path,
                                           const char *patch_path, void *progress, int no_wait,
                                           db_handle *database, int *pulled) noexcept {
    RpcText file;
    stored_path(path != nullptr ? path : "", file);
    if (!file.ok()) {
        report_failure(client, peer, "remote load-configuration failed on %s");
        return 1;
    }
    const bool patch = patch_path != nullptr;
    int result = send_pull_config_rpc_to_other_re(client, peer, patch ? patch_path : file.c_str(),
                                                  progress, nullptr);
    re_xml_enter_peer(peer);
    bool pulled_first = false;
    if (result == 0) {
        char *url = take_url();
        commit_progress(progress, "pull-configuration success. URL:  %s",
                        url != nullptr ? url : "");
        result = re_send_load_url(client, peer, patch, url, progress, no_wait != 0);
        if (result == 0) {
            if (no_wait) {
                commit_progress(progress, "sent load-configuration RPC success on %s",
                                peer_name(peer));
            } else {
                commit_progress(progress, "remote load-configuration success on %s",
                                peer_name(peer));
                delete_copy(client, peer, url, progress);
            }
            pulled_first = true;
        } else if (!patch) {
            std::free(url);
            re_xml_leave_peer();
            cs_warning("remote load-configuration failed on %s", peer_name(peer));
            return result;
        } else {
            bool told = false;
            result = patch_fallback(client, peer, file.c_str(), url, progress, no_wait != 0, &told);
            if (told) {
                std::free(url);
                return result;
            }
        }
        std::free(url);
    } else {
        result = push(client, peer, file.c_str(), progress, no_wait != 0);
    }

    re_xml_leave_peer();
    if (result == 0 && is_umbrella_controller() && !cs_client_data.cc_no_satellite_export)
        result = export_satellites(client, peer, database, progress);
    if (pulled_first) {
        if (pulled != nullptr) *pulled = 1;
        return result;
    }
    if (result != 0) {
        xml_emit_commit_results(client, 0x200, 3, nullptr);
        cs_error("remote load-configuration failed on %s", peer_name(peer));
    }
    return result;
}
