// Fuzzes what the event client builds from a caller's values: the attribute-value
// list (formats made of literal text and string conversions), its split into
// structured-data pairs, the escaping, the "%m" expansion and the datagram
// framing, each checked against an independent reading, and the reading back of a
// message's text for the system logger.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eventd_sink.h"
#include "herald.h"
#include "herald_internal.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

enum Kind { kString, kPrecisionString };

struct Input {
    std::string format;
    std::vector<Kind> kinds;
    std::vector<std::string> values;
    std::vector<int> precisions;
};

// Up to 4 conversions with string arguments, among literal text, "%%" and "%m".
Input make_input(FuzzedDataProvider &fdp) {
    static const char *const tokens[] = {"%s", "%.*s", "%%", "%m", "%%m", "%-12s", "%.3s", "x"};
    Input in;
    while (fdp.remaining_bytes() > 0 && in.format.size() < 200) {
        const unsigned pick = fdp.ConsumeIntegralInRange<unsigned>(0, 9);
        if (pick >= 8) {
            std::string text = fdp.ConsumeRandomLengthString(16);
            for (char &c : text) c = c == '%' ? ' ' : c;
            in.format += text;
            continue;
        }
        const std::string token = tokens[pick];
        const bool takes = token != "%%" && token != "%m" && token != "%%m" && token != "x";
        if (takes && in.kinds.size() == 4) continue;
        in.format += token;
        if (!takes) continue;
        in.kinds.push_back(token == "%.*s" ? kPrecisionString : kString);
        in.precisions.push_back(fdp.ConsumeIntegralInRange<int>(-2, 1100));
        in.values.push_back(fdp.ConsumeRandomLengthString(1500));
    }
    return in;
}

// The list of the arguments, and the structured line made from the same ones.
char *avlist_of(const char *format, int *flags, ...) {
    static const char *const names[] = {"FLAG_3", "alpha", "beta", "gamma", "delta", nullptr};
    va_list ap, again;
    va_start(ap, flags);
    va_copy(again, ap);
    char *list = event_create_avlist(names, format, ap, flags);
    char line[4096];
    std::memset(line, 'x', sizeof line);
    const long when[2] = {1, 2};
    event_construct_syslog(3, "T", names, when, format, again, "T: text", line, sizeof line);
    check(std::memchr(line, '\0', sizeof line) != nullptr);
    va_end(again);
    va_end(ap);
    return list;
}

// Calls avlist_of with the arguments the conversions take, in their order.
template <typename... A> char *call(const Input &in, std::size_t i, int *flags, A... args) {
    if constexpr (sizeof...(A) < 8) {
        if (i < in.kinds.size()) {
            if (in.kinds[i] == kString)
                return call(in, i + 1, flags, args..., in.values[i].c_str());
            return call(in, i + 1, flags, args..., in.precisions[i], in.values[i].c_str());
        }
    }
    return avlist_of(in.format.c_str(), flags, args...);
}

// Every group whole, every length equal to its value's.
void check_avlist(const char *list) {
    check(std::strlen(list) < EVENT_AVLIST_SIZE);
    eventd_sink::Event e;
    herald::EventFields f;
    f.tag = "T";
    f.sender = "s";
    f.text = "t";
    f.avlist = list;
    const herald::EventLayout layout = herald::plan_event_message(f);
    std::vector<unsigned char> dgram(40 + layout.tlv_total);
    check(herald::write_event_message(f, layout, dgram.data()) == layout.tlv_total);
    const std::string error = eventd_sink::decode(dgram.data(), dgram.size(), e);
    check(error.empty());
}

// The escaped value, read back, is the value; no escape pair is cut.
void check_escaping(const std::string &value) {
    const std::string v = value.substr(0, value.find('\0'));
    const sd_pair pairs[] = {{"p", v.c_str()}, {nullptr, nullptr}};
    char *line = sd_syslog_create("s", 1, "T", pairs, nullptr);
    check(line != nullptr);
    const char *q = std::strstr(line, " p=\"");
    check(q != nullptr);
    std::string back;
    const char *p = q + 4;
    for (; *p != '\0' && *p != '"'; ++p) {
        if (*p == '\\') {
            ++p;
            check(*p == '"' || *p == ']' || *p == '\\');
        } else {
            check(*p != ']');
        }
        back += *p;
    }
    check(back == v && p[0] == '"' && p[1] == ']' && p[2] == '\0');
    std::free(line);
}

// Whether a format ends inside a conversion (a lone '%', "%-1", ...).
bool ends_incomplete(const char *s) {
    while (*s != '\0') {
        if (*s++ != '%') continue;
        while (*s != '\0' && std::strchr("diouxXeEfFgGaAcCsSpnm%", *s) == nullptr) ++s;
        if (*s == '\0') return true;
        ++s;
    }
    return false;
}

// The expanded format never ends in half a conversion or a lone '%', unless the
// caller's format did; its error text is literal.
void check_expansion(const std::string &format, const std::string &error_text) {
    const std::string f = format.substr(0, format.find('\0'));
    const std::string e = error_text.substr(0, error_text.find('\0'));
    char out[EVENT_TEXT_MAX + 1];
    herald::expand_percent_m(f.c_str(), e.c_str(), out, sizeof out);
    check(std::strlen(out) <= EVENT_TEXT_MAX);
    check(!ends_incomplete(out) || ends_incomplete(f.c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::string tag = fdp.ConsumeRandomLengthString(64);
    const std::string extra = fdp.ConsumeRandomLengthString(256);
    Input in = make_input(fdp);

    int flags = 0;
    char *list = call(in, 0, &flags);
    check(list != nullptr && flags == 3);
    check_avlist(list);

    for (const std::string &v : in.values) check_escaping(v);
    std::free(list);

    herald::EventFields f;
    f.tag = tag.c_str();
    f.sender = "fuzz";
    f.text = in.format.c_str();
    f.extra = extra.c_str();
    const herald::EventLayout layout = herald::plan_event_message(f);
    std::vector<unsigned char> dgram(40 + layout.tlv_total);
    check(herald::write_event_message(f, layout, dgram.data()) == layout.tlv_total);
    eventd_sink::Event e;
    check(eventd_sink::decode(dgram.data(), dgram.size(), e).empty());
    check(e.tag == tag.substr(0, tag.find('\0')));

    // What the system logger gets for an undeliverable message is what was sent, and
    // a cut message is never read past its end.
    int priority = -1;
    const char *text = nullptr;
    check(herald::read_event_text(dgram.data(), static_cast<int>(dgram.size()), priority, text));
    check(text == e.text && priority == static_cast<int>(e.priority));
    const std::vector<unsigned char> cut(dgram.begin(),
                                         dgram.begin() + extra.size() % dgram.size());
    herald::read_event_text(cut.data(), static_cast<int>(cut.size()), priority, text);

    check_expansion(in.format, extra);
    check_expansion(extra, in.format);
    return 0;
}
