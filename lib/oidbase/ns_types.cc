// OID objects and buffer objects of the SNMP agent: heap lists owned by the object.
// Lists are copied by the SNMP library's allocator (snmpmem), so that the agent may
// release them with its own calls.
#include <cstdint>
#include <cstdlib>

#include "insist.h"
#include "oidbase.h"
#include "snmpmem.h"

namespace {

// A copy of count sub-identifiers, or null when count is too large to size.
oidbase_subid *copy_list(const oidbase_subid *oids, int count) {
    if (count <= 0 || static_cast<std::size_t>(count) > SIZE_MAX / sizeof(oidbase_subid))
        return nullptr;
    return static_cast<oidbase_subid *>(
        snmpmem_dup(oids, static_cast<std::size_t>(count) * sizeof(oidbase_subid)));
}

}  // namespace

extern "C" CORVO_EXPORT int ns_obj_build(int count, const oidbase_subid *oids,
                                         ns_obj *obj) noexcept {
    if (count <= 0) return 0;
    if (obj == nullptr || oids == nullptr) return 1;
    oidbase_subid *list = copy_list(oids, count);
    if (list == nullptr)
        quillkit_insist::failed_errno(__FILE__, __LINE__,
                                      "memdup((u_char **)&ns_obj->no_oid_list, (u_char *)oidp, "
                                      "oidcount * sizeof(oid)) == SNMPERR_SUCCESS");
    obj->no_oid_list = list;
    obj->no_oid_len = count;
    return 0;
}

extern "C" CORVO_EXPORT void ns_obj_clone(const ns_obj *src, ns_obj *dst) noexcept {
    if (src == nullptr || dst == nullptr) return;
    dst->no_oid_len = src->no_oid_len;
    if (src->no_oid_len <= 0 || src->no_oid_list == nullptr) {
        dst->no_oid_list = nullptr;
        return;
    }
    dst->no_oid_list = copy_list(src->no_oid_list, src->no_oid_len);
    if (dst->no_oid_list == nullptr)
        quillkit_insist::failed_errno(__FILE__, __LINE__, "dest->no_oid_list != NULL");
}

extern "C" CORVO_EXPORT void ns_obj_free(ns_obj *obj) noexcept {
    if (obj == nullptr) return;
    std::free(obj->no_oid_list);
    obj->no_oid_list = nullptr;
    obj->no_oid_len = 0;
}

extern "C" CORVO_EXPORT void ns_buff_clear(ns_buff *buf) noexcept {
    if (buf == nullptr) return;
    std::free(buf->nb_buf);
    buf->nb_buf = nullptr;
    buf->nb_len = 0;
    buf->nb_size = 0;
}
