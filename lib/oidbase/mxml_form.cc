// The pieces of a configuration change in XML: the merge command around it, opening
// and closing tags, values, whole paths, and the row tests that decide whether an
// SNMP write creates, deletes or updates configuration.
//
// Every line goes through one bounded work area (a line is at most 1023 characters)
// and every write into the caller's buffer is checked: a cut text is result 1.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "corvo/text_builder.h"
#include "oidbase_internal.h"

namespace {

constexpr int kMaxPathDepth = 64;  // deeper (or cyclic) parent chains are refused
constexpr int kTopLevel = 2;       // the merge command takes levels 0 and 1

// 2 blanks per level; levels are clamped to 0..20.
const char *indent(int level) {
    static const char blanks[] = "                                        ";  // 40
    static_assert(sizeof blanks - 1 == 2 * MXML_INDENT_MAX_LEVEL);
    if (level < 0) level = 0;
    if (level > MXML_INDENT_MAX_LEVEL) level = MXML_INDENT_MAX_LEVEL;
    return blanks + sizeof blanks - 1 - 2 * level;
}

char work[MXML_WORK_SIZE];  // escaped values and lines being appended

bool usable(const char *buf, int size) { return buf != nullptr && size > 0; }

// Replaces buf's content with the formatted line; 0 when it fitted.
__attribute__((format(printf, 3, 4))) int put_line(char *buf, int size, const char *fmt, ...) {
    corvo::TextBuilder line({buf, static_cast<std::size_t>(size)});
    va_list ap;
    va_start(ap, fmt);
    line.vformat(fmt, ap);
    va_end(ap);
    return line.truncated() ? 1 : 0;
}

// Formats a line into the work area and appends it to buf; 0 when both fitted.
__attribute__((format(printf, 3, 4))) int append_line(char *buf, int size, const char *fmt, ...) {
    corvo::TextBuilder line(work);
    va_list ap;
    va_start(ap, fmt);
    line.vformat(fmt, ap);
    va_end(ap);
    if (line.truncated()) return 1;
    const std::size_t used = std::strlen(buf);
    corvo::TextBuilder out({buf + used, static_cast<std::size_t>(size) - used});
    out.append(line.view());
    return out.truncated() ? 1 : 0;
}

// Escapes value into the work area; false when it does not fit.
bool escape_value(const char *value) {
    return value != nullptr && oidbase::xml_escape(work, value);
}

// elem and its ancestors, elem first; 0 for a chain deeper than kMaxPathDepth.
int path_chain(const mxml_path *elem, const mxml_path *(&chain)[kMaxPathDepth]) {
    int n = 0;
    for (const mxml_path *e = elem; e != nullptr; e = e->mp_parent) {
        if (n == kMaxPathDepth || e->mp_tag == nullptr) return 0;
        chain[n++] = e;
    }
    return n;
}

}  // namespace

extern "C" CORVO_EXPORT int mxml_open_merge_command(char *buf, int size) noexcept {
    if (!usable(buf, size)) return 1;
    if (put_line(buf, size, "%s<%s action = \"%s\">\n", indent(0), "load-configuration", "merge"))
        return 1;
    return append_line(buf, size, "%s<%s>\n", indent(1), "configuration");
}

extern "C" CORVO_EXPORT int mxml_close_merge_command(char *buf, int size) noexcept {
    if (!usable(buf, size)) return 1;
    if (put_line(buf, size, "%s</%s>\n", indent(1), "configuration")) return 1;
    return append_line(buf, size, "%s</%s>\n", indent(0), "load-configuration");
}

extern "C" CORVO_EXPORT int mxml_open_tag(char *buf, int size, const mxml_path *elem, int level,
                                          bool del) noexcept {
    if (!usable(buf, size) || elem == nullptr || elem->mp_tag == nullptr) return 1;
    return put_line(buf, size, del ? "%s<%s delete=\"delete\">\n" : "%s<%s>\n", indent(level),
                    elem->mp_tag);
}

extern "C" CORVO_EXPORT int mxml_close_tag(char *buf, int size, const mxml_path *elem,
                                           int level) noexcept {
    if (!usable(buf, size) || elem == nullptr || elem->mp_tag == nullptr) return 1;
    return put_line(buf, size, "%s</%s>\n", indent(level), elem->mp_tag);
}

extern "C" CORVO_EXPORT int mxml_form_toggle_set(char *buf, int size, const mxml_path *elem,
                                                 int level, bool del) noexcept {
    if (!usable(buf, size) || elem == nullptr || elem->mp_tag == nullptr) return 1;
    return put_line(buf, size, del ? "%s<%s delete=\"delete\"/>\n" : "%s<%s/>\n", indent(level),
                    elem->mp_tag);
}

extern "C" CORVO_EXPORT int mxml_form_empty_elmt(char *buf, int size, const mxml_path *elem,
                                                 int level) noexcept {
    if (!usable(buf, size) || elem == nullptr || elem->mp_tag == nullptr) return 1;
    return put_line(buf, size, "%s<%s/>\n", indent(level), elem->mp_tag);
}

extern "C" CORVO_EXPORT int mxml_form_value(char *buf, int size, const mxml_path *elem,
                                            const char *value, int level) noexcept {
    if (!usable(buf, size) || elem == nullptr || elem->mp_tag == nullptr) return 1;
    if (!escape_value(value)) return 1;
    return put_line(buf, size, "%s<%s>%s</%s>\n", indent(level), elem->mp_tag, work, elem->mp_tag);
}

extern "C" CORVO_EXPORT int mxml_form_int_value(char *buf, int size, const mxml_path *elem,
                                                int value, int level) noexcept {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return mxml_form_value(buf, size, elem, text, level);
}

extern "C" CORVO_EXPORT int mxml_form_value_by_len(char *buf, int size, const mxml_path *elem,
                                                   const char *text, int len, int level) noexcept {
    if (text == nullptr) return 1;
    // At most 1023 characters, and never past the text's end.
    char value[MXML_WORK_SIZE];
    const std::size_t want = len < 0 ? 0 : static_cast<std::size_t>(len);
    const std::size_t n = strnlen(text, want < sizeof value - 1 ? want : sizeof value - 1);
    std::memcpy(value, text, n);
    value[n] = '\0';
    return mxml_form_value(buf, size, elem, value, level);
}

extern "C" CORVO_EXPORT int mxml_form_nokeyword_value(char *buf, int size, const char *value,
                                                      int level) noexcept {
    if (!usable(buf, size) || !escape_value(value)) return 1;
    return put_line(buf, size, "%s<%s/>\n", indent(level), work);
}

extern "C" CORVO_EXPORT int mxml_open_path(char *buf, int size, const mxml_path *elem,
                                           int *level) noexcept {
    if (!usable(buf, size)) return 1;
    buf[0] = '\0';
    const mxml_path *chain[kMaxPathDepth];
    const int n = path_chain(elem, chain);
    if (n == 0) return 1;
    int lvl = kTopLevel;
    for (int i = n - 1; i >= 0; --i, ++lvl)
        if (append_line(buf, size, "%s<%s>\n", indent(lvl), chain[i]->mp_tag)) return 1;
    if (level != nullptr) *level = lvl - 1;
    return 0;
}

extern "C" CORVO_EXPORT int mxml_close_path(char *buf, int size, const mxml_path *elem,
                                            int level) noexcept {
    if (!usable(buf, size)) return 1;
    buf[0] = '\0';
    const mxml_path *chain[kMaxPathDepth];
    const int n = path_chain(elem, chain);
    if (n == 0) return 1;
    for (int i = 0; i < n; ++i)
        if (append_line(buf, size, "%s</%s>\n", indent(level > i ? level - i : 0),
                        chain[i]->mp_tag))
            return 1;
    return 0;
}

namespace {
constexpr short kActive = 1, kNotReady = 3, kCreateAndGo = 4, kNonVolatile = 3;
}

extern "C" CORVO_EXPORT int mxml_create_test(short status, short storage) noexcept {
    return (status == kCreateAndGo || status == kActive) && storage == kNonVolatile ? 1 : 0;
}

extern "C" CORVO_EXPORT int mxml_destroy_test(short status, short storage) noexcept {
    return status >= kActive && status <= kNotReady && storage == kNonVolatile ? 1 : 0;
}

extern "C" CORVO_EXPORT int mxml_update_test(short status1, short storage1, short status2,
                                             short storage2) noexcept {
    if (status2 == kActive && storage2 == kNonVolatile) return 2;
    return mxml_destroy_test(status1, storage1);
}
