// Relaying a peer's reply to the client as it arrives, so that the client sees
// the other engine's output as if it were local; and the client-side wrapper
// around the results of several engines.
#include <cstdlib>
#include <cstring>

#include "mgmt_tags.h"
#include "peer_internal.h"
#include "quillkit.h"
#include "streamkit.h"

namespace matelink {
namespace {

// The client-side multi-engine results wrapper: opened once per forwarded
// command, closed once after it.
bool g_multi_open = false;
bool g_multi_closed = false;

// Exact, case-sensitive comparison; both names must be non-null.
bool is(const char *name, const char *tag) { return std::strcmp(name, tag) == 0; }

// The names of the relayed elements still open, innermost last: the parent the
// callback is told for each token.
class ElementStack {
public:
    // Frees each stored copy and then the array. If init was never called or failed, depth_ is 0
    // and free gets a null pointer.
    ~ElementStack() {
        for (size_t i = 0; i < depth_; ++i) std::free(names_[i]);
        std::free(names_);
    }
    // Must run before any push, since push doubles capacity_ and a zero capacity would never grow.
    bool init() {
        names_ = static_cast<char **>(std::malloc(kInitial * sizeof *names_));
        capacity_ = names_ != nullptr ? kInitial : 0;
        return names_ != nullptr;
    }
    // Capacity doubles when full: the 129th push grows 128 slots to 256. The name is stored as its
    // own strdup copy, freed by pop or the destructor. Either allocation failing returns false.
    bool push(const char *name) {
        if (depth_ == capacity_) {
            void *grown = std::realloc(names_, 2 * capacity_ * sizeof *names_);
            if (grown == nullptr) return false;
            names_ = static_cast<char **>(grown);
            capacity_ *= 2;
        }
        char *copy = strdup(name);
        if (copy == nullptr) return false;
        names_[depth_++] = copy;
        return true;
    }
    // Does nothing when empty, so an unmatched close tag cannot underflow the stack.
    void pop() {
        if (depth_ > 0) std::free(names_[--depth_]);
    }
    // Gives "" when empty, so the callback sees an empty parent for top-level tokens.
    const char *top() const { return depth_ > 0 ? names_[depth_ - 1] : ""; }

private:
    static constexpr size_t kInitial = 128;
    char **names_ = nullptr;
    size_t depth_ = 0;
    size_t capacity_ = 0;
};

// Relays one reply to the client, optionally wrapping it in a named multi-engine item, and calls
// the callback for each relayed token with its parent element's name.
class Relay {
public:
    // wrap_ needs both a name and a nonzero wrap. name_ is passed by address to is_iri5_target,
    // which may change what it points to.
    Relay(mgmt_peer *client, mgmt_peer *peer, int seconds, int wrap, const char *name,
          relay_callback_t callback, void *data, int quiet)
        : client_(client), peer_(peer), seconds_(seconds), wrap_(name != nullptr && wrap != 0),
          name_(name), callback_(callback), data_(data), quiet_(quiet != 0) {
        if (name_ != nullptr) is_iri5_target(const_cast<char **>(&name_), 1);
    }

    int run();

private:
    int out_of_memory() {
        re_xml_leave_peer();
        cs_error("Couldn't allocate memory");
        return RE_FAILED;
    }
    // Called at the first relayed token after the reply opens, so an empty reply gets no item. The
    // client wrapper is opened first; it is emitted only once until reset.
    void open_item() {
        item_pending_ = false;
        item_open_ = true;
        re_xml_leave_peer();
        re_multi_chassis_result_emit(client_, RE_MULTI_OPEN);
        xml_send_open(client_, MGMT_TAG_MULTI_ITEM, XML_OPT_TAG, nullptr);
        xml_send_all(client_, MGMT_TAG_ITEM_NAME, XML_OPT_DATA, nullptr, name_);
    }
    // The end of the reply: the item this call opened is closed.
    int finish() {
        // Only an item this call opened gets closed; the wrapper is left for the caller.
        if (item_open_) {
            re_xml_leave_peer();
            xml_send_close(client_, MGMT_TAG_MULTI_ITEM, XML_OPT_TAG);
        }
        return RE_DONE;
    }
    // Relays one token with peer mode off; false ends the relay with *result.
    bool relay(const ReplyToken &t, int *result);

    mgmt_peer *client_;
    mgmt_peer *peer_;
    int seconds_;
    bool wrap_;
    const char *name_;
    relay_callback_t callback_;
    void *data_;
    bool quiet_;
    bool item_pending_ = false;
    bool item_open_ = false;
    // Drives the separating newlines: one before an open that follows another open, and one before
    // text that follows text.
    int previous_type_ = 0;
    ElementStack stack_;
};

bool Relay::relay(const ReplyToken &t, int *result) {
    switch (t.type) {
    case FBUF_XML_OPEN:
        // Pushed before the quiet check, so the stack, and with it the callback's parent, stays
        // right in quiet mode too.
        if (!stack_.push(t.name)) {
            *result = out_of_memory();
            return false;
        }
        if (quiet_) break;
        if (previous_type_ == FBUF_XML_OPEN) xml_send(client_, 0, "\n");
        xml_send(client_, 0, "<%s%s%s>", t.name, attribute_gap(t), attribute_text(t));
        break;
    case FBUF_XML_DATA:
        if (quiet_) break;
        xml_send(client_, XML_OPT_DATA, "%s%s", previous_type_ == FBUF_XML_DATA ? "\n" : "",
                 t.name);
        break;
    case FBUF_XML_CLOSE:
        // Popped even in quiet mode, matching the push above.
        stack_.pop();
        if (quiet_) break;
        xml_send(client_, XML_OPT_TAG, "</%s>", t.name);
        break;
    case FBUF_XML_EMPTY_TAG:
        if (quiet_) break;
        xml_send(client_, XML_OPT_TAG, "<%s%s%s/>", t.name, attribute_gap(t), attribute_text(t));
        break;
    case FBUF_XML_ABORT:
        cs_client_data.cc_abort = 1;
        re_xml_enter_peer(peer_);
        *result = RE_FAILED;
        return false;
    default:
        cs_error("Unexpected reply from %s", peer_name(peer_));
        dbgpr("read_response: tag=%s, type=%d, rest=%s\n", t.name, t.type,
              t.attributes != nullptr ? t.attributes : "(null)");
        re_xml_enter_peer(peer_);
        *result = RE_FAILED;
        return false;
    }
    previous_type_ = t.type;
    return true;
}

int Relay::run() {
    if (!stack_.init()) return out_of_memory();
    TokenLimit limit(peer_, seconds_);
    for (;;) {
        int interrupted = 0;
        if (re_wait_for_response(client_, peer_, seconds_, &interrupted) != 0)
            return interrupted ? RE_FAILED : seconds_ != 0 ? RE_TIMED_OUT : RE_DONE;
        ReplyToken t;
        if (!next_reply_token(peer_, &t)) {
            re_xml_leave_peer();
            cs_error("error communicating with %s", peer_name(peer_));
            return RE_FAILED;
        }
        if (is(t.name, MGMT_TAG_REPLY) && t.type == FBUF_XML_CLOSE) return finish();
        if (is(t.name, MGMT_TAG_REPLY) && t.type == FBUF_XML_OPEN) {
            // The item is only marked pending here; open_item runs at the next relayed token.
            if (wrap_) item_pending_ = true;
            continue;
        }
        // The peer relays several engines itself: their items go into the client's
        // wrapper, which the caller closes once (so the peer's end tag is dropped).
        if (is(t.name, MGMT_TAG_MULTI_RESULTS)) {
            // The peer's own multi-results open turns this call's wrapping off, so no item of its
            // own is opened, and the client's wrapper is opened instead.
            if (t.type == FBUF_XML_OPEN) {
                re_xml_leave_peer();
                re_multi_chassis_result_emit(client_, RE_MULTI_OPEN);
                wrap_ = false;
                item_pending_ = false;
            }
            // Both the peer's open and close tags of the multi-results element are dropped; other
            // token types with that name fall through.
            if (t.type == FBUF_XML_OPEN || t.type == FBUF_XML_CLOSE) continue;
        }
        if (wrap_ && item_pending_) open_item();
        // The callback runs before relay, for every token including quiet ones. For a close token,
        // top is still the closing element itself, since pop comes later.
        if (callback_ != nullptr) callback_(t.type, stack_.top(), t.name, data_);
        re_xml_leave_peer();
        int result = RE_FAILED;
        if (!relay(t, &result)) return result;
        re_xml_enter_peer(peer_);
    }
}

}  // namespace

int relay_response(mgmt_peer *client, mgmt_peer *peer, int seconds, int wrap, const char *name,
                   relay_callback_t callback, void *data, int quiet) {
    re_xml_enter_peer(peer);
    Relay relay(client, peer, seconds, wrap, name, callback, data, quiet);
    return relay.run();
}

}  // namespace matelink

using namespace matelink;

// Any op other than reset, open or close is ignored.
extern "C" CORVO_EXPORT void re_multi_chassis_result_emit(mgmt_peer *client, int op) noexcept {
    switch (op) {
    case RE_MULTI_RESET:
        g_multi_open = false;
        g_multi_closed = false;
        break;
    case RE_MULTI_OPEN:
        if (g_multi_open) break;
        xml_send_open(client, MGMT_TAG_MULTI_RESULTS, XML_OPT_TAG, nullptr);
        g_multi_open = true;
        break;
    case RE_MULTI_CLOSE:
        if (!g_multi_open || g_multi_closed) break;
        xml_send_close(client, MGMT_TAG_MULTI_RESULTS, XML_OPT_TAG);
        g_multi_closed = true;
        break;
    default:
        break;
    }
}
