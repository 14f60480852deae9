// xml_reader.cc - the simulator's own small XML reader.
#include "xml_reader_internal.h"

#include <cstring>

namespace peersim {

namespace {

// Only space, tab, newline and carriage return count as white space here; a form feed or vertical
// tab between top-level elements is treated as text and fails.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Names are plain ASCII: letters, digits and "-_:.", so a prefixed name such as "a:b" stays one
// name, while a non-ASCII byte ends the name and makes the tag fail.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '.';
}

// Encodes one code point as 1 to 4 UTF-8 bytes; for example 0xE9 becomes 0xC3 (0xC0 | 233 >> 6)
// then 0xA9 (0x80 | 233 & 0x3F). The only caller passes values from 1 to 0x10FFFF, so four bytes
// always suffice.
void append_utf8(std::string &out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Linear search that returns the first child with that exact name (prefix included), or nullptr.
// The pointer is owned by this element's tree and lives as long as the tree does.
const Element *Element::child(std::string_view child_name) const {
    for (const auto &c : children) {
        if (c->name == child_name) return c.get();
    }
    return nullptr;
}

// Returns the first attribute with that name in document order. The reader stores duplicates, so a
// later attribute with the same name is never found here.
const std::string *Element::attribute(std::string_view attr_name) const {
    for (const auto &[name, value] : attributes) {
        if (name == attr_name) return &value;
    }
    return nullptr;
}

// Gives only the first matching child's own text, not the text of elements below it.
std::string Element::child_text(std::string_view child_name) const {
    const Element *c = child(child_name);
    return c ? c->text : std::string();
}

// Depth-first: all of this element's own text, already joined in `text`, comes first, followed by
// each child's all_text in child order.
std::string Element::all_text() const {
    std::string out = text;
    for (const auto &c : children) out += c->all_text();
    return out;
}

// Clears `out`, then copies bytes up to each "&" and replaces the reference with its character. On
// false, `out` holds a partial result that callers discard.
bool decode_entities(std::string_view in, std::string &out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        const std::size_t semi = in.find(';', i);
        // The ";" must lie at most 12 bytes after the "&", so at most 11 bytes are between them;
        // "&#x10FFFF;" spans 9. A bare "&" with no ";" soon after fails here or as an unknown
        // name.
        if (semi == std::string_view::npos || semi - i > 12) return false;
        const std::string_view ref = in.substr(i + 1, semi - i - 1);
        if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "amp") {
            out += '&';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref.size() >= 2 && ref[0] == '#') {
            // Only a lowercase "x" selects hex: in "&#X41;" the "X" is taken as a decimal digit
            // and rejected. "&#;" and "&#x;" leave no digits and fail.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            unsigned long cp = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') {
                    d = c - '0';
                } else if (hex && c >= 'a' && c <= 'f') {
                    d = c - 'a' + 10;
                } else if (hex && c >= 'A' && c <= 'F') {
                    d = c - 'A' + 10;
                } else {
                    return false;
                }
                cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                // Checked after every digit, so a long run of digits can never overflow `cp`;
                // "&#1114112;" reaches 0x110000 and fails.
                if (cp > 0x10FFFF) return false;
            }
            if (cp == 0) return false;
            append_utf8(out, cp);
        } else {
            return false;
        }
        // The loop's ++i then steps past the ";".
        i = semi;
    }
    return true;
}

// The apostrophe is never escaped, so output meant for an attribute is only valid inside double
// quotes. For example, ("a\"<", true) gives "a&quot;&lt;".
std::string escape_text(std::string_view in, bool attribute) {
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            // Outside attributes a double quote is copied as it is.
            [[fallthrough]];
        default:
            out += c;
        }
    }
    return out;
}

// After an error, new bytes are dropped. Compacting before appending discards the bytes of
// messages already returned, so the buffer holds only the message in progress.
void XmlReader::feed(const char *data, std::size_t size) {
    if (!error_.empty()) return;
    compact();
    buf_.append(data, size);
}

// Shifts every offset by the dropped prefix. pos_ and msg_start_ are never below msg_start_;
// scan_from_ is clamped at 0 in case it lies before it.
void XmlReader::compact() {
    if (msg_start_ == 0) return;
    buf_.erase(0, msg_start_);
    pos_ -= msg_start_;
    scan_from_ = scan_from_ > msg_start_ ? scan_from_ - msg_start_ : 0;
    msg_start_ = 0;
}

// The error is sticky: feed() and next() both check error_ first.
XmlReader::Result XmlReader::fail(std::string why) {
    error_ = std::move(why);
    return Result::Error;
}

// Each markup() or text_until_markup() call consumes one item and returns Message to mean
// progress. NeedMore and Error go straight back to the caller with all state kept, so next() can
// resume after more bytes are fed.
XmlReader::Result XmlReader::next(Message &out) {
    if (!error_.empty()) return Result::Error;
    while (!done_) {
        if (stack_.empty()) {
            while (pos_ < buf_.size() && is_space(buf_[pos_])) ++pos_;
            // While no element is open, msg_start_ follows pos_ past white space, comments and
            // processing instructions. As a result, `raw` starts at the root's "<".
            msg_start_ = pos_;
            scan_from_ = std::max(scan_from_, pos_);
        }
        if (pos_ >= buf_.size()) return Result::NeedMore;
        // Counts every byte received since the message began, parsed or not, so a peer that never
        // closes its root is cut off at kMaxMessage.
        if (buf_.size() - msg_start_ > kMaxMessage) return fail("message too large");
        const Result r = buf_[pos_] == '<' ? markup() : text_until_markup();
        if (r != Result::Message) return r;
    }
    // done_ is set only when the root closes, so `raw` runs exactly from the root's "<" to its
    // last ">". Resetting the markers lets the following message start here, and the next feed()
    // drops these bytes.
    out.raw.assign(buf_, msg_start_, pos_ - msg_start_);
    out.root = std::move(root_);
    done_ = false;
    msg_start_ = pos_;
    scan_from_ = pos_;
    return Result::Message;
}

// Returns Message when one item was consumed (the word is reused: "progress").
XmlReader::Result XmlReader::text_until_markup() {
    // White space at top level was already skipped in next(), so any other byte there is an error.
    if (stack_.empty()) return fail("text outside an element");
    // The search resumes where the last fruitless one ended. Decoding waits until "<" is found, so
    // a reference split across two feeds is still decoded whole.
    const std::size_t from = std::max(pos_, scan_from_);
    const std::size_t lt = buf_.find('<', from);
    if (lt == std::string::npos) {
        scan_from_ = buf_.size();
        return Result::NeedMore;
    }
    std::string decoded;
    if (!decode_entities(std::string_view(buf_).substr(pos_, lt - pos_), decoded)) {
        return fail("bad entity reference in text");
    }
    // Separate runs of text, including those split by child elements, are concatenated into the
    // one `text` string.
    stack_.back()->text += decoded;
    pos_ = lt;
    scan_from_ = lt;
    return Result::Message;
}

XmlReader::Result XmlReader::markup() {
    const std::string_view rest = std::string_view(buf_).substr(pos_);
    // Searches for `end` from where the last search stopped; NeedMore when absent.
    auto find_end = [&](std::string_view end, std::size_t min_offset) -> std::size_t {
        // Starting at min_offset keeps the terminator from overlapping the opener: "<!-->" is not
        // a complete comment. Backing off end.size() - 1 from scan_from_ finds a terminator split
        // across feeds, such as "--" then ">".
        std::size_t from = pos_ + min_offset;
        if (scan_from_ > from + end.size() - 1) from = scan_from_ - (end.size() - 1);
        const std::size_t at = buf_.find(end, from);
        if (at == std::string::npos) scan_from_ = buf_.size();
        return at;
    };
    // Also true when `rest` is shorter than `p` but begins it, so "<!-" waits for more bytes
    // instead of being read as a tag. complete() then returns NeedMore.
    auto prefix = [&](std::string_view p) {
        return rest.size() >= p.size() ? rest.substr(0, p.size()) == p
                                       : p.substr(0, rest.size()) == rest;
    };
    auto complete = [&](std::string_view p) { return rest.size() >= p.size(); };

    if (prefix("<?")) {
        if (!complete("<?")) return Result::NeedMore;
        const std::size_t at = find_end("?>", 2);
        if (at == std::string::npos) return Result::NeedMore;
        pos_ = scan_from_ = at + 2;
        return Result::Message;
    }
    if (prefix("<!--")) {
        if (!complete("<!--")) return Result::NeedMore;
        const std::size_t at = find_end("-->", 4);
        if (at == std::string::npos) return Result::NeedMore;
        pos_ = scan_from_ = at + 3;
        return Result::Message;
    }
    if (prefix("<![CDATA[")) {
        if (!complete("<![CDATA[")) return Result::NeedMore;
        if (stack_.empty()) return fail("character data outside an element");
        const std::size_t at = find_end("]]>", 9);
        if (at == std::string::npos) return Result::NeedMore;
        // CDATA content is copied as it is, with no entity decoding.
        stack_.back()->text.append(buf_, pos_ + 9, at - pos_ - 9);
        pos_ = scan_from_ = at + 3;
        return Result::Message;
    }
    // Two bytes are needed to tell "<!" apart from a tag.
    if (rest.size() < 2) return Result::NeedMore;
    // Any other "<!" item, such as a document type declaration, is skipped up to its first ">".
    if (rest[1] == '!') {
        const std::size_t at = find_end(">", 2);
        if (at == std::string::npos) return Result::NeedMore;
        pos_ = scan_from_ = at + 1;
        return Result::Message;
    }

    // A start, end or empty tag: its ">" is the first one outside quoted values.
    std::size_t end = std::string::npos;
    char quote = 0;
    // This scan restarts from the tag's start on every call instead of from scan_from_; kMaxTag
    // caps how far it can go.
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            end = i;
            break;
        } else if (c == '<') {
            return fail("\"<\" inside a tag");
        }
    }
    if (end == std::string::npos) {
        return rest.size() > kMaxTag ? fail("tag too long") : Result::NeedMore;
    }
    std::string_view tag = rest.substr(1, end - 1);
    // pos_ moves past the ">" before the tag is checked; after any later fail() the reader is
    // unusable anyway.
    pos_ += end + 1;
    scan_from_ = pos_;

    // Only trailing white space is trimmed, so "</ a>" compares " a". The name must equal the
    // innermost open element's name exactly.
    if (!tag.empty() && tag[0] == '/') {
        tag.remove_prefix(1);
        while (!tag.empty() && is_space(tag.back())) tag.remove_suffix(1);
        if (stack_.empty()) return fail("end tag </" + std::string(tag) + "> without a start");
        if (tag != stack_.back()->name) {
            return fail("end tag </" + std::string(tag) + "> does not close <" +
                        stack_.back()->name + ">");
        }
        stack_.pop_back();
        if (stack_.empty()) done_ = true;
        return Result::Message;
    }

    bool empty = false;
    // A "/" right before ">" marks an empty element: "<a/>" leaves the tag "a".
    if (!tag.empty() && tag.back() == '/') {
        empty = true;
        tag.remove_suffix(1);
    }
    std::size_t i = 0;
    while (i < tag.size() && is_name_char(tag[i])) ++i;
    if (i == 0) return fail("tag without a name");
    auto element = std::make_unique<Element>();
    element->name.assign(tag.substr(0, i));
    while (i < tag.size()) {
        // After the name and after each value, white space must come next, so "<a=b>" and "<a
        // x='1'y='2'>" fail.
        if (!is_space(tag[i])) return fail("bad attribute in <" + element->name + ">");
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i == tag.size()) break;
        const std::size_t name_start = i;
        while (i < tag.size() && is_name_char(tag[i])) ++i;
        if (i == name_start) return fail("bad attribute in <" + element->name + ">");
        std::string attr_name(tag.substr(name_start, i - name_start));
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i == tag.size() || tag[i] != '=') return fail("attribute without a value");
        ++i;
        while (i < tag.size() && is_space(tag[i])) ++i;
        if (i == tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return fail("attribute value without quotes");
        }
        const char q = tag[i++];
        // The value ends at the next quote of the same kind; the other kind of quote may appear
        // inside it.
        const std::size_t close = tag.find(q, i);
        if (close == std::string_view::npos) return fail("unterminated attribute value");
        std::string value;
        if (!decode_entities(tag.substr(i, close - i), value)) {
            return fail("bad entity reference in an attribute");
        }
        // Duplicate names are not rejected; both pairs are kept.
        element->attributes.emplace_back(std::move(attr_name), std::move(value));
        i = close + 1;
    }

    // The stack holds non-owning pointers into the tree owned by root_. They stay valid when
    // `children` grows because each element lives in its own allocation.
    Element *raw = element.get();
    if (stack_.empty()) {
        root_ = std::move(element);
    } else {
        // Applies only to children: the stack depth counts the open ancestors.
        if (stack_.size() >= kMaxDepth) return fail("elements nested too deeply");
        stack_.back()->children.push_back(std::move(element));
    }
    // An empty root completes a message at once. An empty child is never pushed, because no end
    // tag will pop it.
    if (empty) {
        if (stack_.empty()) done_ = true;
    } else {
        stack_.push_back(raw);
    }
    return Result::Message;
}

}  // namespace peersim
