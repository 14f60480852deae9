// String lists and bounded string building.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "strutil.h"

extern "C" {

// Returns one node that holds a copy of `s`. calloc leaves sl_next null. A null input or a failed
// allocation yields null.
str_list *str_list_new(const char *s) {
    if (s == nullptr) return nullptr;
    auto *rec = static_cast<str_list *>(std::calloc(1, sizeof(str_list)));
    if (rec == nullptr) return nullptr;
    rec->sl_str = strdup(s);
    if (rec->sl_str == nullptr) {
        std::free(rec);
        return nullptr;
    }
    return rec;
}

// Returns the first node whose string equals `s` by value, not by pointer.
str_list *str_list_find(str_list *list, const char *s) {
    if (s == nullptr) return nullptr;
    for (; list != nullptr; list = list->sl_next)
        if (std::strcmp(list->sl_str, s) == 0) return list;
    return nullptr;
}

// Walks the chain, freeing each string and its node. A null list does nothing.
void str_list_free(str_list *list) {
    while (list != nullptr) {
        str_list *next = list->sl_next;
        std::free(list->sl_str);
        std::free(list);
        list = next;
    }
}

// With a null dst, src is changed in place. Otherwise src is first copied into dst; if it does not
// fit, null is returned (for example, 7 characters into size 4 gives 7 >= 4).
char *strcreplace(char *dst, size_t size, char *src, int from, int to) {
    if (src == nullptr) return nullptr;
    char *out = src;
    if (dst != nullptr) {
        if (strlcpy(dst, src, size) >= size) return nullptr;
        out = dst;
    }
    // A from of 0 would match only the terminator, so nothing is replaced.
    if (from == 0) return out;
    for (char *p = out; *p != '\0'; ++p)
        if (*p == static_cast<char>(from)) *p = static_cast<char>(to);
    return out;
}

// Returns the full length of src, so the caller detects a cut by a result >= size. A size of 0
// writes nothing.
size_t strlcpy(char *dst, const char *src, size_t size) {
    const size_t len = std::strlen(src);
    if (size > 0) {
        const size_t n = len < size ? len : size - 1;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

// Returns a pointer to the new terminator, so calls chain. It returns null when the text did not
// fit, though vsnprintf has still written a cut, terminated string.
char *snprintf_safe(char *pos, const char *end, const char *fmt, ...) {
    if (pos == nullptr || end == nullptr || pos >= end) return nullptr;
    const size_t room = static_cast<size_t>(end - pos);
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(pos, room, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= room) return nullptr;
    return pos + n;
}

// Writes ` name "value"` with a backslash before each quote and backslash. Once any step returns
// null, every later step is skipped and the result is null.
char *straddquoted(char *pos, size_t room, const char *name, const char *value) {
    if (pos == nullptr || room == 0 || name == nullptr || value == nullptr) return nullptr;
    char *const end = pos + room;
    char *p = snprintf_safe(pos, end, " %s \"", name);
    for (const char *v = value; p != nullptr && *v != '\0'; ++v) {
        if (*v == '"' || *v == '\\')
            p = snprintf_safe(p, end, "\\%c", *v);
        else
            p = snprintf_safe(p, end, "%c", *v);
    }
    return p != nullptr ? snprintf_safe(p, end, "\"") : nullptr;
}

}  // extern "C"
