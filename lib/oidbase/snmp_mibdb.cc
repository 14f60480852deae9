// Object strings: dotted numbers, or an object name with an optional dotted instance
// ("ifDescr.5"), into OID arrays and OID objects. The text is read in place: nothing
// is copied, so no length of outside input can exhaust the stack or the heap.
#include <cstring>
#include <string_view>

#include "oidbase_internal.h"

using oidbase::set_error;

extern "C" CORVO_EXPORT int genobjstr2oidc(const char *text, oidbase_subid *out, int *count,
                                           char *err, int errlen) noexcept {
    if (text == nullptr || count == nullptr) {
        set_error(err, errlen, "No object string to parse");
        return 1;
    }
    if (text[0] == '.' || (text[0] >= '0' && text[0] <= '9'))
        return str2oid(text, out, count, err, errlen);

    const int capacity = *count > 0 ? *count : 0;
    *count = 0;
    const std::string_view all = text;
    const std::size_t dot = all.find('.');
    const std::string_view name = all.substr(0, dot);
    const objinfo *row = oidbase::find_object(name, nullptr);
    if (row == nullptr || row->oi_elem == nullptr) {
        set_error(err, errlen, "Could not resolve '%.*s' to an OID", static_cast<int>(name.size()),
                  name.data());
        return 1;
    }
    const int depth = row->oi_elem->oe_depth;
    if (depth > capacity || out == nullptr) {
        set_error(err, errlen, "OID too long to parse");
        return 1;
    }
    int suffix = 0;
    if (dot != std::string_view::npos &&
        !oidbase::parse_dotted(all.substr(dot), out + depth, capacity - depth, &suffix)) {
        *count = depth + suffix;
        set_error(err, errlen, "OID too long to parse");
        return 1;
    }
    int place = depth;
    for (const oidelem *e = row->oi_elem; e != nullptr && place > 0; e = e->oe_parent)
        out[--place] = e->oe_subid;
    *count = depth + suffix;
    return 0;
}

extern "C" CORVO_EXPORT int build_objstr2oidc(const char *text, ns_obj *obj, char *err,
                                              int errlen) noexcept {
    if (obj == nullptr) {
        set_error(err, errlen, "No OID object to build");
        return 1;
    }
    oidbase_subid oid[OIDBASE_OBJ_OID_MAX];
    int count = OIDBASE_OBJ_OID_MAX;
    const int parsed = genobjstr2oidc(text, oid, &count, err, errlen);
    // A full array means the text may hold more than fits, whatever the parse said;
    // the room left keeps the list's 0 end marker.
    if (count >= OIDBASE_OBJ_OID_MAX) {
        set_error(err, errlen, "Invalid OID length(%d) for obj: %s", count, text);
        return 1;
    }
    if (parsed != 0) return 1;
    oid[count] = 0;
    if (ns_obj_build(count + 1, oid, obj) != 0) {
        set_error(err, errlen, "Unable to allocate OID for obj: %s", text);
        return 1;
    }
    obj->no_oid_len = count;
    return 0;
}

extern "C" CORVO_EXPORT int smdb_objstr_to_ns_obj(const char *text, ns_obj *obj, char *err,
                                                  int errlen) noexcept {
    if (obj == nullptr) {
        set_error(err, errlen, "No OID object to build");
        return 1;
    }
    // Without a caller's buffer the message goes to a private area and is dropped.
    char discarded[1024];
    if (err == nullptr || errlen <= 0) {
        err = discarded;
        errlen = sizeof discarded;
    }
    ns_obj built = {0, nullptr};
    if (build_objstr2oidc(text, &built, err, errlen) != 0) {
        ns_obj_free(&built);
        return 1;
    }
    *obj = built;
    return 0;
}
