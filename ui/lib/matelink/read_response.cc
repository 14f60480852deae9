// Reading a peer's reply to a request: its outcome (errors, warnings, success
// elements), the commit-results sections it opens on the client, and what of
// it is relayed to the client in each read mode.
#include <cstring>

#include "grapnel.h"
#include "mgmt_tags.h"
#include "peer_internal.h"
#include "quillkit.h"
#include "streamkit.h"
#include "strutil.h"

namespace matelink {
namespace {

constexpr int kResultsFlags = 0x200;
constexpr int kResultsStyle = 3;
constexpr size_t kSectionNameSize = 256;

// Exact, case-sensitive comparison of a token name with a tag; both pointers must be non-null.
bool is(const char *name, const char *tag) { return std::strcmp(name, tag) == 0; }

// Any of these four element names, when opened, marks the reply failed in on_open.
bool is_error_or_warning(const char *name) {
    return is(name, MGMT_TAG_ERROR) || is(name, MGMT_TAG_XNM_ERROR) || is(name, MGMT_TAG_WARNING) ||
           is(name, MGMT_TAG_XNM_WARNING);
}

// Elements that close a commit, check or load successfully and open its results section.
bool is_success_with_results(const char *name) {
    return is(name, MGMT_TAG_COMMIT_OK) || is(name, MGMT_TAG_CHECK_OK) ||
           is(name, MGMT_TAG_LOAD_OK);
}

// Enclosing elements of every reply, never relayed.
bool is_envelope(const char *name) {
    return is(name, MGMT_TAG_REPLY) || is(name, MGMT_TAG_REPLY_BODY) ||
           is(name, MGMT_TAG_ENGINE_ITEM);
}

// Reads one reply from the peer, token by token, until the reply element closes. It tracks the
// outcome in result_ and relays tokens to the client as the mode bits allow.
class ReplyReader {
public:
    // section_ starts as the peer's name. keep_section_ is true only when the hook flag is both
    // found and nonzero; in that case a later engine-name text does not replace section_.
    ReplyReader(mgmt_peer *client, mgmt_peer *peer, int seconds, int mode)
        : client_(client), peer_(peer), seconds_(seconds), mode_(mode) {
        strlcpy(section_, peer_name(peer), sizeof section_);
        int found = 0;
        const int keep = hook_flag("use_available_other_re_name_tag", &found);
        keep_section_ = found && keep != 0;
    }

    int run();

private:
    // Leaves peer mode before reporting, so every failure path returns with peer mode off. The
    // result is always RE_FAILED.
    int fail(const char *fmt, const char *what) {
        re_xml_leave_peer();
        cs_error(fmt, what);
        return RE_FAILED;
    }
    int broken_off() { return fail("error communicating with %s", who_.text); }
    bool read_engine_name(int *result);
    // Acts on one token with peer mode off; false ends the reading with *result.
    bool act(const ReplyToken &t, int *result);
    void on_open(const ReplyToken &t);
    void on_data(const ReplyToken &t);
    void on_close(const ReplyToken &t);
    void on_empty(const ReplyToken &t);
    // In errors-only mode nothing passes until an error or warning has opened. After that, only
    // names that is_xml_error_tag accepts pass. Without that mode, every name passes.
    bool relayable(const char *name) const {
        return (mode_ & RE_READ_ERRORS_ONLY) == 0 || (failure_seen_ && is_xml_error_tag(name));
    }
    // In translate mode an error element goes out as an xnm warning. The same mapping is used for
    // both its open and its close tag, so the relayed tags stay balanced.
    const char *relayed_name(const char *name) const {
        return (mode_ & RE_READ_TRANSLATE) != 0 && is(name, MGMT_TAG_ERROR) ? MGMT_TAG_XNM_WARNING
                                                                            : name;
    }
    void open_results_section() {
        xml_emit_commit_results(client_, kResultsFlags, kResultsStyle, section_);
    }

    mgmt_peer *client_;
    mgmt_peer *peer_;
    int seconds_;
    int mode_;
    SavedName who_;
    char section_[kSectionNameSize];
    bool keep_section_ = false;
    // Starts as RE_DONE. An error or warning open sets RE_FAILED, and a later ok, load-url or
    // success empty tag sets it back. For example, error then commit-ok ends RE_DONE.
    int result_ = RE_DONE;
    // Never cleared, so once any error or warning has opened, errors-only mode relays every later
    // data and empty-tag token.
    bool failure_seen_ = false;
    // Set when an open tag is not relayed, so that element's text is dropped too. The next open,
    // close or empty tag clears it.
    bool suppressed_ = false;
    // Set by a load-url empty tag. From then on, every data token not suppressed goes to
    // set_other_re_url, even one that errors-only mode drops.
    bool url_capture_ = false;
    // This and saw_message_ are only set in translate mode. Once both are set, data text equal to
    // "syntax error" is sent as "unsupported command".
    bool saw_warning_ = false;
    bool saw_message_ = false;
};

// The engine-name element right inside an engine item: its text names the
// engine whose results follow.
bool ReplyReader::read_engine_name(int *result) {
    // Expects exactly a data token and then the engine-name close tag. Anything else, or a read
    // failure, ends the reply with RE_FAILED.
    ReplyToken t;
    if (!next_reply_token(peer_, &t)) {
        *result = broken_off();
        return false;
    }
    if (t.type != FBUF_XML_DATA) {
        *result = fail("Expected name, received %s", t.name);
        return false;
    }
    if (!keep_section_) strlcpy(section_, t.name, sizeof section_);
    if (!next_reply_token(peer_, &t)) {
        *result = broken_off();
        return false;
    }
    if (t.type != FBUF_XML_CLOSE || !is(t.name, MGMT_TAG_ENGINE_NAME)) {
        *result = fail("Unexpected tag %s", t.name);
        return false;
    }
    return true;
}

void ReplyReader::on_open(const ReplyToken &t) {
    // The failure is marked before the relay check, so in errors-only mode the error element
    // itself passes relayable.
    suppressed_ = false;
    if (is_error_or_warning(t.name)) {
        result_ = RE_FAILED;
        failure_seen_ = true;
    }
    // A results section opens for every commit-results, error or warning element in this mode, so
    // one reply can open several sections.
    if ((mode_ & RE_READ_COMMIT_RESULTS) != 0 &&
        (is(t.name, MGMT_TAG_COMMIT_RESULTS) || is_error_or_warning(t.name)))
        open_results_section();
    if (!relayable(t.name)) {
        suppressed_ = true;  // nor its text
        return;
    }
    const char *name = relayed_name(t.name);
    if ((mode_ & RE_READ_TRANSLATE) != 0) {
        if (is(name, MGMT_TAG_XNM_WARNING)) saw_warning_ = true;
        if (is(name, MGMT_TAG_MESSAGE)) saw_message_ = true;
    }
    // An output element is sent with options 0 rather than XML_OPT_TAG; all other elements use
    // XML_OPT_TAG.
    xml_send(client_, is(t.name, MGMT_TAG_OUTPUT) ? 0 : XML_OPT_TAG, "<%s%s%s>", name,
             attribute_gap(t), attribute_text(t));
}

void ReplyReader::on_data(const ReplyToken &t) {
    if (suppressed_) return;
    if (url_capture_) set_other_re_url(t.name);
    // In errors-only mode, text is dropped until the first error or warning, even when its element
    // was not suppressed.
    if ((mode_ & RE_READ_ERRORS_ONLY) != 0 && !failure_seen_) return;
    const char *text = t.name;
    if ((mode_ & RE_READ_TRANSLATE) != 0 && saw_warning_ && saw_message_ &&
        is(text, "syntax error"))
        text = "unsupported command";
    xml_send(client_, XML_OPT_DATA, "%s", text);
}

void ReplyReader::on_close(const ReplyToken &t) {
    suppressed_ = false;
    if (!relayable(t.name)) return;
    xml_send(client_, XML_OPT_TAG, "</%s>", relayed_name(t.name));
}

// Empty tags are filtered only by errors-only mode and failure_seen_, not by relayable, so after a
// failure every empty tag is relayed.
void ReplyReader::on_empty(const ReplyToken &t) {
    suppressed_ = false;
    if (is_success_with_results(t.name)) {
        open_results_section();
        result_ = RE_DONE;
    } else if (is(t.name, MGMT_TAG_OK)) {
        result_ = RE_DONE;
    } else if (is(t.name, MGMT_TAG_LOAD_URL)) {
        result_ = RE_DONE;
        url_capture_ = true;
    }
    if ((mode_ & RE_READ_ERRORS_ONLY) != 0 && !failure_seen_) return;
    xml_send(client_, XML_OPT_TAG, "<%s%s%s/>", t.name, attribute_gap(t), attribute_text(t));
}

// Called with peer mode off. Only the abort and unknown-type paths leave it again, re-entering
// peer mode on abort only.
bool ReplyReader::act(const ReplyToken &t, int *result) {
    switch (t.type) {
    case FBUF_XML_OPEN:
        on_open(t);
        return true;
    case FBUF_XML_DATA:
        on_data(t);
        return true;
    case FBUF_XML_CLOSE:
        on_close(t);
        return true;
    case FBUF_XML_EMPTY_TAG:
        on_empty(t);
        return true;
    case FBUF_XML_ABORT:
        // Marks the client's session aborted and re-enters peer mode before the reply ends with
        // RE_FAILED.
        cs_client_data.cc_abort = 1;
        re_xml_enter_peer(peer_);
        *result = RE_FAILED;
        return false;
    default:
        cs_error("Unexpected reply from %s", who_.text);
        dbgpr("read_response: tag=%s, type=%d, rest=%s\n", t.name, t.type,
              t.attributes != nullptr ? t.attributes : "(null)");
        *result = RE_FAILED;
        return false;
    }
}

int ReplyReader::run() {
    // limit lives for the whole read, bound to the peer and the same number of seconds as each
    // wait.
    TokenLimit limit(peer_, seconds_);
    bool after_engine_item = false;
    for (;;) {
        int interrupted = 0;
        // A failed wait gives RE_FAILED when interrupted, the current result_ when seconds_ is 0,
        // and RE_TIMED_OUT otherwise.
        if (re_wait_for_response(client_, peer_, seconds_, &interrupted) != 0)
            return interrupted ? RE_FAILED : seconds_ == 0 ? result_ : RE_TIMED_OUT;
        ReplyToken t;
        if (!next_reply_token(peer_, &t)) return broken_off();
        // An engine name is read specially only when it is the very next token after an
        // engine-item open. after_engine_item is recomputed for every other token.
        if (after_engine_item && t.type == FBUF_XML_OPEN && is(t.name, MGMT_TAG_ENGINE_NAME)) {
            int result = RE_FAILED;
            if (!read_engine_name(&result)) return result;
            after_engine_item = false;
            continue;
        }
        after_engine_item = t.type == FBUF_XML_OPEN && is(t.name, MGMT_TAG_ENGINE_ITEM);
        // In silent mode no token is acted on, so result_ stays RE_DONE and reaching the reply
        // close returns RE_DONE. Envelope tokens are never relayed in any mode.
        if ((mode_ & RE_READ_SILENT) == 0 && !is_envelope(t.name)) {
            re_xml_leave_peer();
            int result = RE_FAILED;
            if (!act(t, &result)) return result;
        }
        // Peer mode is re-entered after every token, so each wait and read happens in peer mode.
        re_xml_enter_peer(peer_);
        if (t.type == FBUF_XML_CLOSE && is(t.name, MGMT_TAG_REPLY)) return result_;
    }
}

}  // namespace

// Enters peer mode before reading. The return is one of the RE_ result codes: done, failed or
// timed out.
int read_response(mgmt_peer *client, mgmt_peer *peer, int seconds, int mode) {
    re_xml_enter_peer(peer);
    ReplyReader reader(client, peer, seconds, mode);
    return reader.run();
}

}  // namespace matelink
