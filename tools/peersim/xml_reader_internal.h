// xml_reader_internal.h - the simulator's own small XML reader.
//
// The simulator deliberately does not share the token reader of the libraries it
// tests: a fault common to both would otherwise cancel out. This reader takes bytes
// as they arrive on a connection and hands back each complete top-level element as a
// small tree, together with the exact bytes it was made of.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peersim {

// One element: its name (prefix kept), its attributes in document order, its
// children and the concatenation of its own text (entities decoded).
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<Element>> children;
    std::string text;

    const Element *child(std::string_view child_name) const;
    const std::string *attribute(std::string_view attr_name) const;
    // Text of the named child, or "" when there is none.
    std::string child_text(std::string_view child_name) const;
    // Text of this element and of all elements below it, in document order.
    std::string all_text() const;
};

// A complete top-level element and the bytes that made it, from its "<" to its ">".
struct Message {
    std::unique_ptr<Element> root;
    std::string raw;
};

// Incremental reader of one byte stream. Feed bytes as they arrive, then take
// messages until next() has none. Processing instructions, comments and document
// type declarations at any level are skipped; white space between top-level elements
// is ignored; text at top level is an error.
class XmlReader {
public:
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxMessage = 64u << 20;
    static constexpr std::size_t kMaxTag = 1u << 20;

    void feed(const char *data, std::size_t size);

    enum class Result { Message, NeedMore, Error };
    // Next complete top-level element. On Error, error() says why; the stream is then
    // unusable.
    Result next(Message &out);

    const std::string &error() const { return error_; }
    // Bytes held: received but not yet part of a returned message.
    std::size_t buffered() const { return buf_.size() - msg_start_; }
    // Those bytes: the start of a message still arriving (after next() gave NeedMore).
    std::string_view pending() const {
        return std::string_view(buf_).substr(std::min(msg_start_, buf_.size()));
    }

private:
    Result fail(std::string why);
    // Scans one markup item ("<...>") starting at pos_. NeedMore when its end has not
    // arrived yet.
    Result markup();
    Result text_until_markup();
    void compact();

    std::string buf_;
    std::size_t pos_ = 0;        // next unread byte
    std::size_t msg_start_ = 0;  // first byte of the message being read
    std::size_t scan_from_ = 0;  // where the search for the end of the current item resumes
    std::vector<Element *> stack_;
    std::unique_ptr<Element> root_;
    bool done_ = false;  // root_ complete
    std::string error_;
};

// Decodes the five predefined entities and character references. False on a
// malformed or unknown reference.
bool decode_entities(std::string_view in, std::string &out);

// Escapes & < > (and " in attribute values) for element text.
std::string escape_text(std::string_view in, bool attribute = false);

}  // namespace peersim
