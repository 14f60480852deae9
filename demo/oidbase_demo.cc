// The MIB object database from the command line, for the showcase:
//   demo_oidbase convert <object string or dotted OID>   text to OID and back
//   demo_oidbase object <name or dotted OID>            the object, its syntax and path
//   demo_oidbase set <sysContact|sysName|sysLocation> <value>   the configuration change
#include <cstdio>
#include <cstring>
#include <string>

#include "oidbase.h"

namespace {

// Pairs a system-group object name with its configuration path; path_of searches kMapped linearly
// and returns nullptr for any other name.
struct Mapped {
    const char *object;
    const mxml_path *path;
};
// The system group objects whose writes change the configuration.
const Mapped kMapped[] = {
    {"sysContact", &sysContact_xml}, {"sysName", &sysName_xml}, {"sysLocation", &sysLocation_xml}};

const mxml_path *path_of(const char *name) {
    for (const Mapped &m : kMapped)
        if (std::strcmp(m.object, name) == 0) return m.path;
    return nullptr;
}

const char *type_name(uint32_t type) {
    switch (type) {
    case MIB_TYPE_INTEGER:
        return "INTEGER";
    case MIB_TYPE_OCTET_STRING:
        return "OCTET STRING";
    case MIB_TYPE_NONE:
        return "table or row";
    case MIB_TYPE_OBJECT_ID:
        return "OBJECT IDENTIFIER";
    case MIB_TYPE_IPADDRESS:
        return "IpAddress";
    case MIB_TYPE_COUNTER32:
        return "Counter32";
    case MIB_TYPE_GAUGE32:
        return "Gauge32";
    case MIB_TYPE_TIMETICKS:
        return "TimeTicks";
    case MIB_TYPE_COUNTER64:
        return "Counter64";
    // Any type not listed prints as "other".
    default:
        return "other";
    }
}

int convert(const char *text) {
    oidbase_subid oid[128];
    // count goes in as the capacity of oid, 128, and comes back as the number of sub-identifiers;
    // on failure err holds the message.
    int count = 128;
    char err[256];
    if (genobjstr2oidc(text, oid, &count, err, sizeof err) != 0) {
        std::printf("%s: %s\n", text, err);
        return 1;
    }
    std::printf("%-28s -> %s (%d sub-identifiers)\n", text, oidc2dottedstr(oid, count, nullptr),
                count);
    std::printf("%-28s -> %s\n", oidc2dottedstr(oid, count, nullptr), oidc2genstr(oid, count));
    return 0;
}

int object(const char *text) {
    const objinfo *row = nullptr;
    oidbase_subid oid[128];
    int count = 128;
    // Text starting with a digit is read as a dotted OID, anything else as an object name; a
    // dotted OID that does not parse ends with status 1 and no message.
    if (text[0] >= '0' && text[0] <= '9') {
        if (str2oid(text, oid, &count, nullptr, 0) != 0) return 1;
        const int whole = count;
        // count is cut down to the sub-identifiers of the object found and whatever follows is the
        // instance: an OID of 10 sub-identifiers under a 9-long object prints the last one as
        // instance, and an exact match prints none.
        row = oidc2objinfo(oid, &count);
        if (row == nullptr) {
            std::printf("%s: under no known object\n", text);
            return 1;
        }
        std::printf("by OID  %s: %s, instance %s\n", text, row->oi_name,
                    whole > count ? oidc2dottedstr(oid + count, whole - count, nullptr) : "none");
    } else {
        row = objname2objinfo(text, nullptr);
        if (row == nullptr) {
            std::printf("%s: no such object\n", text);
            return 1;
        }
        oidelem2oidc(row->oi_elem, oid, &count, nullptr, 0);
        std::printf("by name %s: %s\n", text, oidc2dottedstr(oid, count, nullptr));
    }
    if (const mib_syntax *sx = row->oi_syntax)
        std::printf("        syntax %s, range %lld..%lld%s\n", type_name(sx->sx_type),
                    static_cast<long long>(sx->sx_min), static_cast<long long>(sx->sx_max),
                    sx->sx_index != nullptr ? ", in a table" : "");
    if (const mxml_path *p = path_of(row->oi_name)) {
        std::string where;
        // The path is walked from the leaf up through mp_parent and each tag is put in front, so a
        // leaf c under b under a prints as a > b > c.
        for (const mxml_path *e = p; e != nullptr; e = e->mp_parent)
            where = std::string(e->mp_tag) + (where.empty() ? "" : " > ") + where;
        std::printf("        configuration path: %s\n", where.c_str());
    }
    return 0;
}

int set(const char *name, const char *value) {
    const mxml_path *p = path_of(name);
    if (p == nullptr) {
        std::printf("%s does not map onto the configuration\n", name);
        return 1;
    }
    // Each of the five pieces is written into part and appended in order: merge command opened,
    // parent path opened, value one level below where the path left off, path closed at that
    // level, merge command closed.
    char part[2048];
    std::string xml;
    // Failures are OR-ed together, so any failing step makes the exit status nonzero, yet the
    // assembled XML is printed anyway.
    int level = 0, failed = 0;
    failed |= mxml_open_merge_command(part, sizeof part);
    xml += part;
    failed |= mxml_open_path(part, sizeof part, p->mp_parent, &level);
    xml += part;
    failed |= mxml_form_value(part, sizeof part, p, value, level + 1);
    xml += part;
    failed |= mxml_close_path(part, sizeof part, p->mp_parent, level);
    xml += part;
    failed |= mxml_close_merge_command(part, sizeof part);
    xml += part;
    std::fputs(xml.c_str(), stdout);
    return failed;
}

}  // namespace

int main(int argc, char **argv) {
    // Each verb needs its exact argument count; anything else prints the usage and exits with 2.
    if (argc == 3 && std::strcmp(argv[1], "convert") == 0) return convert(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "object") == 0) return object(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "set") == 0) return set(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: demo_oidbase convert TEXT | object NAME-OR-OID | set OBJECT VALUE\n");
    return 2;
}
