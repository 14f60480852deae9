// The structured syslog line of an event: header fields, RFC 5424 structured data
// made from the attribute-value list, and the text.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "corvo/text_builder.h"
#include "herald_internal.h"

namespace herald {
namespace {

constexpr std::size_t kInitialSize = 1024;
constexpr char kEnterprise[] = "32473";

char g_sys_oid[1024];
const char *g_enterprise = nullptr;  // into g_sys_oid, once the identifier was found

// A heap string that grows; any failed growth frees it and poisons the rest.
class HeapText {
public:
    HeapText() : buf_(static_cast<char *>(std::malloc(kInitialSize))), cap_(kInitialSize) {
        if (buf_ != nullptr) buf_[0] = '\0';
    }
    ~HeapText() { std::free(buf_); }

    // Gives up the text: the result will be NULL.
    void fail() {
        std::free(buf_);
        buf_ = nullptr;
    }
    // Makes room for n more characters and the NUL.
    bool reserve(std::size_t n, std::size_t grow_by) {
        if (buf_ == nullptr) return false;
        if (len_ + n + 1 <= cap_) return true;
        const std::size_t cap = std::max(cap_ + grow_by, len_ + n + 1);
        char *bigger = static_cast<char *>(std::realloc(buf_, cap));
        if (bigger == nullptr) {
            std::free(buf_);
            buf_ = nullptr;
            return false;
        }
        buf_ = bigger;
        cap_ = cap;
        return true;
    }
    void append(const char *s, std::size_t n) {
        if (!reserve(n, n + kInitialSize)) return;
        std::memcpy(buf_ + len_, s, n);
        len_ += n;
        buf_[len_] = '\0';
    }
    void append(const char *s) { append(s, std::strlen(s)); }
    std::size_t size() const { return len_; }
    char *release() {
        char *b = buf_;
        buf_ = nullptr;
        return b;
    }

private:
    char *buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
};

// A backslash before '"', ']' and '\\'. The output has room for every character
// escaped, so an escape pair is never cut in two.
char *escape_value(const char *value) {
    const std::size_t n = std::strlen(value);
    char *out = static_cast<char *>(std::malloc(2 * n + 1));
    if (out == nullptr) return nullptr;
    char *o = out;
    for (const char *p = value; *p != '\0'; ++p) {
        if (*p == '"' || *p == ']' || *p == '\\') *o++ = '\\';
        *o++ = *p;
    }
    *o = '\0';
    return out;
}

void append_structured_data(HeapText &out, const sd_pair *pairs) {
    if (pairs == nullptr || pairs[0].sd_name == nullptr) {
        out.append("-");
        return;
    }
    out.append("[corvo@");
    out.append(g_enterprise != nullptr ? g_enterprise : "-");
    for (const sd_pair *pair = pairs; pair->sd_name != nullptr && pair->sd_value != nullptr;
         ++pair) {
        char *escaped = escape_value(pair->sd_value);
        if (escaped == nullptr) {
            out.fail();
            return;
        }
        const std::size_t nlen = std::strlen(pair->sd_name), elen = std::strlen(escaped);
        if (out.reserve(nlen + elen + 6, nlen + elen + kInitialSize)) {
            out.append(" ");
            out.append(pair->sd_name, nlen);
            out.append("=\"");
            out.append(escaped, elen);
            out.append("\"");
        }
        std::free(escaped);
    }
    out.append("]");
}

// The text without a leading "<tag>: " (or the whole text when it is the tag).
const char *text_without_tag(const char *text, const char *tag) {
    if (tag == nullptr || tag[0] == '\0') return text;
    const std::size_t n = std::strlen(tag);
    if (std::strncmp(text, tag, n) != 0) return text;
    if (text[n] == '\0') return text + n;
    if (text[n] == ':' && text[n + 1] == ' ') return text + n + 2;
    return text;
}

// Splits "<name> <length> <value> " groups in place into pairs; stops at the
// first group that does not parse.
void split_avlist(char *list, sd_pair (&pairs)[EVENT_SD_PAIRS_MAX + 1]) {
    int n = 0;
    char *p = list;
    while (list != nullptr && *p != '\0' && n < EVENT_SD_PAIRS_MAX) {
        char *name_end = std::strchr(p, ' ');
        if (name_end == nullptr) break;
        if (name_end[1] < '0' || name_end[1] > '9') break;
        char *len_end = nullptr;
        const unsigned long len = std::strtoul(name_end + 1, &len_end, 10);
        if (*len_end != ' ' || len >= EVENT_AVLIST_SIZE) break;
        char *value = len_end + 1;
        if (strnlen(value, len + 1) < len + 1) break;  // the value and its closing blank
        *name_end = '\0';
        value[len] = '\0';
        pairs[n++] = {p, value};
        p = value + len + 1;
    }
    pairs[n] = {nullptr, nullptr};
}

}  // namespace
}  // namespace herald

using namespace herald;

extern "C" CORVO_EXPORT char *sd_syslog_create(const char *sender, int pid, const char *tag,
                                               const sd_pair *pairs, const char *text) noexcept {
    if (g_enterprise == nullptr) {
        snmp_sys_oid_read(g_sys_oid);
        g_enterprise = std::strstr(g_sys_oid, kEnterprise);
    }
    HeapText out;
    out.append(sender != nullptr ? sender : "-");
    char pid_text[24];
    std::snprintf(pid_text, sizeof pid_text, pid != 0 ? " %d " : " - ", pid);
    out.append(pid_text);
    out.append(tag != nullptr ? tag : "-");
    out.append(" ");
    append_structured_data(out, pairs);
    if (text != nullptr) {
        out.append(" ");
        out.append(text_without_tag(text, tag));
    }
    return out.release();
}

extern "C" CORVO_EXPORT void event_construct_syslog(int priority, const char *tag,
                                                    const char *const *names, const long time[2],
                                                    const char *format, va_list ap,
                                                    const char *text, char *buffer,
                                                    int size) noexcept {
    int flags = g_client.options;
    va_list copy;
    va_copy(copy, ap);
    char *list = event_create_avlist(names, format, copy, &flags);
    va_end(copy);
    sd_pair pairs[EVENT_SD_PAIRS_MAX + 1];
    split_avlist(list, pairs);

    corvo::TextBuilder line(std::span<char>(buffer, size > 0 ? static_cast<std::size_t>(size) : 0));
    line.format("<%d>", priority);
    line.append("[SD]");
    line.format("sec=%ld usec=%lu ", time[0], static_cast<unsigned long>(time[1]));
    const int pid = (g_client.options & LOG_PID) ? process_id() : 0;
    char *sd = sd_syslog_create(g_client.sender, pid, tag, pairs, text);
    if (sd != nullptr) line.append(sd);
    std::free(sd);
    std::free(list);
}
