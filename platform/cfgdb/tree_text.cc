// Tree text: one statement per line, "name [value] {", "name [value];" or "}",
// with the markers "inactive:" and "+" in front of a statement.
#include <cerrno>
#include <string_view>

#include "cfgdb_internal.h"

namespace cfgdb {
namespace {

// Parses the tree text into db_obj nodes under a caller-given root. parse_tree cuts the text into
// lines, trims blanks, skips empty and '#' lines, and keeps a stack of open containers whose top
// receives each new statement. parse_statement reads the markers, the name, an optional bare or
// quoted value and the closing ';' or '{' of one line. Any error sets errno to EINVAL and returns
// false, leaving the nodes added so far in root. kMaxDepth caps nesting at 64 containers below
// root.
constexpr size_t kMaxDepth = 64;
constexpr std::string_view kInactive = "inactive:";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void skip_blanks(std::string_view &s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

bool is_word_char(char c) {
    return !is_blank(c) && c != ';' && c != '{' && c != '}' && c != '"' && c != '\n';
}

std::string_view take_word(std::string_view &s) {
    size_t n = 0;
    while (n < s.size() && is_word_char(s[n])) ++n;
    std::string_view word = s.substr(0, n);
    s.remove_prefix(n);
    return word;
}

// A double-quoted value with \" and \\; false when it is not closed.
bool take_quoted(std::string_view &s, std::string &out) {
    s.remove_prefix(1);
    while (!s.empty()) {
        char c = s.front();
        s.remove_prefix(1);
        if (c == '"') return true;
        if (c == '\\' && !s.empty() && (s.front() == '"' || s.front() == '\\')) {
            c = s.front();
            s.remove_prefix(1);
        }
        out.push_back(c);
    }
    return false;
}

// One statement line into obj; opens is set for "{". False for a malformed line.
bool parse_statement(std::string_view s, db_obj &obj, bool &opens) {
    // "inactive:" must come before "+"; in the other order "inactive:" is read as the name, since
    // ':' is a word character.
    if (s.substr(0, kInactive.size()) == kInactive) {
        obj.inactive = true;
        s.remove_prefix(kInactive.size());
        skip_blanks(s);
    }
    if (!s.empty() && s.front() == '+') {
        obj.flags |= DOP_FLAG_CHANGED;
        s.remove_prefix(1);
        skip_blanks(s);
    }
    std::string_view name = take_word(s);
    if (name.empty()) return false;
    obj.name.assign(name);
    skip_blanks(s);
    if (!s.empty() && s.front() == '"') {
        if (!take_quoted(s, obj.value)) return false;
        obj.has_value = true;
    } else if (!s.empty() && is_word_char(s.front())) {
        obj.value.assign(take_word(s));
        obj.has_value = true;
    }
    skip_blanks(s);
    if (s.empty() || (s.front() != ';' && s.front() != '{')) return false;
    opens = s.front() == '{';
    s.remove_prefix(1);
    skip_blanks(s);
    // Text after ';' or '{' on the same line is rejected, so "a { b; }" must be split over lines.
    return s.empty();
}

}  // namespace

bool parse_tree(const std::string &text, db_obj &root) {
    std::vector<db_obj *> open{&root};
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        skip_blanks(line);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // Only a lone "}" closes; "};" reaches parse_statement, which fails because no name can
        // start with '}'.
        if (line == "}") {
            if (open.size() == 1) {
                errno = EINVAL;  // closes a container that was never opened
                return false;
            }
            open.pop_back();
            continue;
        }
        auto obj = std::make_unique<db_obj>();
        bool opens = false;
        if (!parse_statement(line, *obj, opens) || (opens && open.size() > kMaxDepth)) {
            errno = EINVAL;
            return false;
        }
        db_obj *raw = obj.get();
        // raw stays valid after the move because the node lives on the heap, owned by its parent's
        // children.
        open.back()->children.push_back(std::move(obj));
        if (opens) open.push_back(raw);
    }
    if (open.size() != 1) {  // a container left open
        errno = EINVAL;
        return false;
    }
    return true;
}

}  // namespace cfgdb
