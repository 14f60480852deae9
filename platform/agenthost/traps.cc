// Notifications: a request collects a header and its varbinds, names resolved
// through the MIB tables, and is sent through the backend. The default backend
// keeps a deep copy of every notification for the host to read.
#include "host_internal.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

// The trap header the backend receives, plus the storage its varbinds point into. The string
// buffers live in a deque so that adding one never moves earlier ones, which keeps each tv_octets
// pointer valid.
struct trap_request {
    agenthost_trap trap;
    std::vector<agenthost_trap_varbind> varbinds;
    std::deque<std::vector<uint8_t>> octets;  // storage of the string values
    // trap_request_varbind refuses any varbind beyond this count with E2BIG.
    uint32_t capacity;                        // varbinds the header announced
};

namespace agenthost {
namespace {

// Counts headers created but not yet released; clones kept by capture_trap are not counted.
int live_requests;
bool traps_enabled = true;
std::vector<std::unique_ptr<trap_request>> *captured;

// An empty OID is accepted without reading src, while an over-long one, or a null src with a
// nonzero length, fails the whole header.
bool copy_oid(oidbase_subid *dst, int *dst_len, const oidbase_subid *src, uint32_t len) noexcept {
    if (len > OIDBASE_OBJ_OID_MAX || (len > 0 && src == nullptr)) return false;
    if (len > 0) std::memcpy(dst, src, sizeof(oidbase_subid) * len);
    *dst_len = static_cast<int>(len);
    return true;
}

// A copy of a request whose varbinds point into its own storage.
trap_request *clone(const agenthost_trap &t) {
    // The caller's request may be released right after sending, so the clone copies the varbinds
    // and every string value, then re-points them at its own storage.
    auto c = std::make_unique<trap_request>();
    c->trap = t;
    c->varbinds.assign(t.at_varbinds, t.at_varbinds + t.at_nvarbinds);
    for (agenthost_trap_varbind &vb : c->varbinds) {
        if (vb.tv_octets != nullptr) {
            c->octets.emplace_back(vb.tv_octets, vb.tv_octets + vb.tv_length);
            vb.tv_octets = c->octets.back().data();
        }
    }
    c->trap.at_varbinds = c->varbinds.data();
    c->capacity = static_cast<uint32_t>(t.at_nvarbinds);
    return c.release();
}

}  // namespace

// The default backend's send: it keeps a snapshot for agenthost_trap_get and reports ENOMEM if the
// copy cannot be stored.
int capture_trap(void *, const agenthost_trap *trap) noexcept {
    try {
        if (captured == nullptr) captured = new std::vector<std::unique_ptr<trap_request>>();
        captured->emplace_back(clone(*trap));
    } catch (...) {
        return ENOMEM;
    }
    return 0;
}

void reset_traps() noexcept {
    if (captured != nullptr) captured->clear();
    traps_enabled = true;
}

}  // namespace agenthost

using namespace agenthost;

extern "C" PLATFORM_EXPORT int get_notify_traps_enabled(void) noexcept {
    enter("get_notify_traps_enabled");
    return traps_enabled ? 1 : 0;
}

extern "C" PLATFORM_EXPORT trap_request *trap_request_new_header(const trap_header *h) noexcept {
    // A nonzero code from enter, a null header, a bad OID or more than 64 announced varbinds all
    // yield null, with no request counted as live.
    if (enter("trap_request_new_header") != 0 || h == nullptr) return nullptr;
    auto *t = new (std::nothrow) trap_request{};
    if (t == nullptr) return nullptr;
    if (!copy_oid(t->trap.at_enterprise, &t->trap.at_enterprise_len, h->th_enterprise,
                  h->th_enterprise_len) ||
        !copy_oid(t->trap.at_trap_oid, &t->trap.at_trap_oid_len, h->th_trap_oid,
                  h->th_trap_oid_len) ||
        h->th_nvarbinds > 64) {
        delete t;
        return nullptr;
    }
    t->trap.at_generic = h->th_generic;
    t->trap.at_specific = h->th_specific;
    t->trap.at_rtid = h->th_rtid;
    t->capacity = h->th_nvarbinds;
    ++live_requests;
    return t;
}

extern "C" PLATFORM_EXPORT int trap_request_varbind(trap_request *t, const char *object,
                                                    const oidbase_subid *inst, int inst_len,
                                                    int type, const void *value,
                                                    uint32_t length) noexcept {
    if (const int code = enter("trap_request_varbind"); code != 0) return code;
    if (t == nullptr || object == nullptr || inst_len < 0 || inst_len > AGENTD_INSTANCE_MAX ||
        (inst_len > 0 && inst == nullptr) || (value == nullptr && length > 0))
        return EINVAL;
    if (t->varbinds.size() >= t->capacity) return E2BIG;
    const objinfo *obj = objname2objinfo(object, nullptr);
    if (obj == nullptr) return ENOENT;
    agenthost_trap_varbind vb{};
    // The length starts as the buffer size for oidelem2oidc and comes back as the object's OID
    // length; the instance is then appended, so a 10-subid object with instance {7} gives an
    // 11-subid name.
    vb.tv_oid_len = OIDBASE_OBJ_OID_MAX;
    if (oidelem2oidc(obj->oi_elem, vb.tv_oid, &vb.tv_oid_len, nullptr, 0) != 0) return EINVAL;
    if (inst_len > 0)
        std::memcpy(vb.tv_oid + vb.tv_oid_len, inst,
                    sizeof(oidbase_subid) * static_cast<std::size_t>(inst_len));
    vb.tv_oid_len += inst_len;
    vb.tv_type = type;
    try {
        // Each fixed-width type needs length equal to its width, for example 4 for INTEGER; memcpy
        // reads the value without requiring it to be aligned.
        switch (type) {
        case NS_MIB_TYPE_INTEGER: {
            int32_t v = 0;
            if (length != sizeof v) return EINVAL;
            std::memcpy(&v, value, sizeof v);
            vb.tv_int = v;
            break;
        }
        case NS_MIB_TYPE_COUNTER32:
        case NS_MIB_TYPE_GAUGE32:
        case NS_MIB_TYPE_TIMETICKS: {
            uint32_t v = 0;
            if (length != sizeof v) return EINVAL;
            std::memcpy(&v, value, sizeof v);
            vb.tv_uint = v;
            break;
        }
        case NS_MIB_TYPE_COUNTER64: {
            uint64_t v = 0;
            if (length != sizeof v) return EINVAL;
            std::memcpy(&v, value, sizeof v);
            vb.tv_uint = v;
            break;
        }
        case NS_MIB_TYPE_OCTET_STRING: {
            if (length > AGENTD_VALUE_MAX) return EINVAL;
            const auto *bytes = static_cast<const uint8_t *>(value);
            // The bytes are copied, so the caller's buffer may be reused as soon as this returns.
            t->octets.emplace_back(bytes, bytes + length);
            vb.tv_octets = t->octets.back().data();
            vb.tv_length = length;
            break;
        }
        default:
            return EINVAL;
        }
        t->varbinds.push_back(vb);
    } catch (...) {
        return ENOMEM;
    }
    // push_back may reallocate, so the header's pointer and count are refreshed after every added
    // varbind.
    t->trap.at_varbinds = t->varbinds.data();
    t->trap.at_nvarbinds = static_cast<int>(t->varbinds.size());
    return 0;
}

// Failures return -1 with errno set to enter's code, EINVAL or the backend's error; the request is
// not released, so trap_release_header is still needed.
extern "C" PLATFORM_EXPORT int trap_request_send(trap_request *t) noexcept {
    if (const int code = enter("trap_request_send"); code != 0) {
        errno = code;
        return -1;
    }
    if (t == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const agenthost_backend &b = backend();
    const int rc = b.ab_trap_send(b.ab_arg, &t->trap);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return 0;
}

extern "C" PLATFORM_EXPORT void trap_release_header(trap_request *t) noexcept {
    if (t == nullptr) return;
    --live_requests;
    delete t;
}

extern "C" PLATFORM_EXPORT void agenthost_set_traps_enabled(int enabled) noexcept {
    traps_enabled = enabled != 0;
}

extern "C" PLATFORM_EXPORT int agenthost_trap_count(void) noexcept {
    return captured == nullptr ? 0 : static_cast<int>(captured->size());
}

extern "C" PLATFORM_EXPORT const agenthost_trap *agenthost_trap_get(int i) noexcept {
    if (captured == nullptr || i < 0 || static_cast<std::size_t>(i) >= captured->size())
        return nullptr;
    // The pointer stays valid until the captured list is cleared or reset.
    return &(*captured)[static_cast<std::size_t>(i)]->trap;
}

extern "C" PLATFORM_EXPORT void agenthost_trap_clear(void) noexcept {
    if (captured != nullptr) captured->clear();
}

extern "C" PLATFORM_EXPORT int agenthost_trap_live(void) noexcept { return live_requests; }
