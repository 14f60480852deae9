// Reports to the client and the in-memory record of them.
#include <cstdarg>
#include <deque>
#include <string>

#include "mgmt_tags.h"
#include "session_internal.h"

extern "C" {
// Process-wide client state; mgmt_peer_process_unsolicited sets its cc_abort flag.
PLATFORM_EXPORT cs_client cs_client_data;
}

namespace {

// Bound on g_records: at this size the oldest record is dropped before a new one is added.
constexpr size_t kMaxRecords = 256;

struct Record {
    // One of the MGMT_REPORT_* values, returned through mgmt_report_text's kind.
    int kind;
    std::string text;
};

std::deque<Record> g_records;
// Number of reports made while peer methods were installed; only mgmt_report_clear resets it.
int g_in_peer_mode = 0;
// The client session reports are sent to; with NULL they are only recorded.
mgmt_peer *g_client = nullptr;

void keep(int kind, std::string text) {
    if (g_records.size() == kMaxRecords) g_records.pop_front();
    g_records.push_back(Record{kind, std::move(text)});
}

// Reports go to the client session itself, whatever methods are installed; one
// made in peer mode is counted so that a test catches the caller that forgot to
// leave peer mode first.
void report(int kind, const char *element, const char *fmt, va_list ap) {
    // A format error yields empty text, which is still sent and recorded.
    std::string text = mgmt_session::vformat(fmt, ap);
    if (mgmt_peer_methods_installed()) ++g_in_peer_mode;
    if (g_client != nullptr) {
        // The text is wrapped in the given element around a message element and escaped, so "a<b"
        // is sent as "a&lt;b".
        std::string xml = std::string("<") + element + "><" MGMT_TAG_MESSAGE ">";
        mgmt_session::append_escaped(xml, text.c_str());
        xml += std::string("</" MGMT_TAG_MESSAGE "></") + element + ">\n";
        mgmt_client_send_line(g_client, xml.data(), xml.size());
    }
    // The record is kept whether or not a client was set.
    keep(kind, std::move(text));
}

}  // namespace

extern "C" PLATFORM_EXPORT mgmt_peer *mgmt_client_set(mgmt_peer *client) noexcept {
    mgmt_peer *previous = g_client;
    g_client = client;
    // The previous client is returned so a caller can restore it afterwards.
    return previous;
}

extern "C" PLATFORM_EXPORT void cs_error(const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    report(MGMT_REPORT_ERROR, MGMT_TAG_XNM_ERROR, fmt, ap);
    va_end(ap);
}

extern "C" PLATFORM_EXPORT void cs_warning(const char *fmt, ...) noexcept {
    va_list ap;
    va_start(ap, fmt);
    report(MGMT_REPORT_WARNING, MGMT_TAG_XNM_WARNING, fmt, ap);
    va_end(ap);
}

extern "C" PLATFORM_EXPORT void cs_traceout(const char *category, const char *text) noexcept {
    // Traces are recorded but never sent; a NULL category or text counts as empty, so both NULL
    // gives ": ".
    keep(MGMT_REPORT_TRACE,
         std::string(category != nullptr ? category : "") + ": " + (text != nullptr ? text : ""));
}

extern "C" PLATFORM_EXPORT int xml_emit_commit_results(void *s, int flags, int style,
                                                       const char *name) noexcept {
    (void)style;
    // The record reads as flags then name, so flags 2 and name "x" give "2 x"; it is kept even
    // when s is NULL.
    keep(MGMT_REPORT_COMMIT_RESULTS, std::to_string(flags) + " " + (name != nullptr ? name : ""));
    if (s == nullptr) return 0;
    std::string xml = "<" MGMT_TAG_RESULTS_SECTION " " MGMT_TAG_ENGINE_NAME "=\"";
    // Attribute mode also escapes '"', which would otherwise end the quoted value early.
    mgmt_session::append_escaped(xml, name, true);
    xml += "\"/>\n";
    return mgmt_session::send_text(s, xml);
}

extern "C" PLATFORM_EXPORT int mgmt_report_count(void) noexcept {
    return static_cast<int>(g_records.size());
}

extern "C" PLATFORM_EXPORT const char *mgmt_report_text(int i, int *kind) noexcept {
    if (i < 0 || static_cast<size_t>(i) >= g_records.size()) return nullptr;
    // kind is optional; NULL skips it.
    if (kind != nullptr) *kind = g_records[static_cast<size_t>(i)].kind;
    return g_records[static_cast<size_t>(i)].text.c_str();
}

extern "C" PLATFORM_EXPORT int mgmt_report_in_peer_mode(void) noexcept { return g_in_peer_mode; }

extern "C" PLATFORM_EXPORT void mgmt_report_clear(void) noexcept {
    g_records.clear();
    g_in_peer_mode = 0;
}
