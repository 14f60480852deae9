// Feeds arbitrary bytes to the OID parsers and the XML forming. The first byte picks
// the subject; the rest is its text (NUL-terminated copy) or its sub-identifiers.
// Beyond the sanitizers, it checks what must hold for any input: counts within the
// capacity, OID objects ending in 0, escaped values that unescape to the input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "oidbase.h"

namespace {

void check(bool ok) {
    // The trap ends the process, so the fuzzer reports the input.
    if (!ok) __builtin_trap();
}

void parse_text(uint8_t mode, const std::string &text) {
    oidbase_subid out[64];
    // The capacity is 0..64, never more than out holds; count carries it in and the parsed length
    // out.
    int capacity = mode % 65;
    int count = capacity;
    char err[128];
    // Bit 0x40 of mode chooses between the two parsers.
    int r = (mode & 0x40) ? str2oid(text.c_str(), out, &count, err, sizeof err)
                          : genobjstr2oidc(text.c_str(), out, &count, err, sizeof err);
    check(count >= 0 && count <= capacity);
    if (r == 0) {
        // What parsed must read back as the same OID.
        int n = count;
        // The parsed OID is printed in dotted form and parsed again; the result must match
        // sub-identifier for sub-identifier.
        const char *dotted = oidc2dottedstr(out, count, nullptr);
        oidbase_subid again[64];
        check(str2oid(dotted, again, &n, nullptr, 0) == 0);
        check(n == count && std::memcmp(again, out, sizeof(oidbase_subid) * n) == 0);
    }
    ns_obj obj = {0, nullptr};
    if (smdb_objstr_to_ns_obj(text.c_str(), &obj, err, sizeof err) == 0) {
        // The object's OID list must end in a 0 entry that lies within OIDBASE_OBJ_OID_MAX.
        check(obj.no_oid_len < OIDBASE_OBJ_OID_MAX && obj.no_oid_list[obj.no_oid_len] == 0);
        ns_obj copy = {0, nullptr};
        ns_obj_clone(&obj, &copy);
        ns_obj_free(&copy);
    }
    ns_obj_free(&obj);
}

void readable_form(const uint8_t *data, size_t size) {
    std::vector<oidbase_subid> oid(size / 4);
    for (size_t i = 0; i < oid.size(); ++i)
        oid[i] = static_cast<oidbase_subid>(data[4 * i] % 8) | (data[4 * i + 1] % 4) << 8;
    int count = static_cast<int>(oid.size());
    const objinfo *row = oidc2objinfo(oid.data(), &count);
    // On a match, the count reported back lies between 1 and the length given.
    check(row == nullptr || (count >= 1 && count <= static_cast<int>(oid.size())));
    check(std::strlen(oidc2genstr(oid.data(), static_cast<int>(oid.size()))) < OIDBASE_GENSTR_SIZE);
}

std::string unescape(const std::string &s) {
    std::string out;
    static const struct {
        const char *entity;
        char c;
    } entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    // At each position the entities are tried in turn; text that starts none of them is copied one
    // character at a time.
    for (size_t i = 0; i < s.size();) {
        bool matched = false;
        for (const auto &e : entities) {
            if (s.compare(i, std::strlen(e.entity), e.entity) == 0) {
                out += e.c;
                i += std::strlen(e.entity);
                matched = true;
                break;
            }
        }
        if (!matched) out += s[i++];
    }
    return out;
}

void form_xml(uint8_t mode, const std::string &value) {
    char buf[4096];
    // The buffer size runs from 1 to 4096, so tight buffers are tried: mode 200 gives 1 + 7400 %
    // 4096 = 3305. The level runs from -3 to 26.
    const int size = 1 + (mode * 37) % static_cast<int>(sizeof buf);
    const int level = mode % 30 - 3;
    if (mxml_form_value(buf, size, &sysContact_xml, value.c_str(), level) == 0) {
        const std::string line = buf;
        const size_t open = line.find("<contact>"), close = line.rfind("</contact>");
        check(open != std::string::npos && close != std::string::npos);
        // 9 is the length of "<contact>".
        const std::string inner = line.substr(open + 9, close - open - 9);
        // Once escaped, the value may contain none of these characters raw.
        check(inner.find_first_of("<>\"'") == std::string::npos);
        check(unescape(inner) == value);
    }
    mxml_form_nokeyword_value(buf, size, value.c_str(), level);
    // The length runs from -100 (mode 0) to 2195 (mode 255), so negative lengths and lengths past
    // the value are both tried.
    mxml_form_value_by_len(buf, size, &sysName_xml, value.c_str(), mode * 9 - 100, level);
    int lvl = 0;
    mxml_open_path(buf, size, &vacmAccessNotifyViewName_xml, &lvl);
    mxml_close_path(buf, size, &vacmAccessNotifyViewName_xml, level);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t subject = data[0] % 3, mode = data[1];
    // text keeps embedded NULs, but the calls below pass c_str(), so subjects 0 and 2 see text
    // only up to its first NUL.
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    switch (subject) {
    case 0:
        parse_text(mode, text.c_str());
        break;
    case 1:
        readable_form(data + 2, size - 2);
        break;
    default:
        form_xml(mode, text.c_str());
        break;
    }
    return 0;
}
