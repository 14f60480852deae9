// One GET or GETNEXT through a registration's handler, and the value model the
// handlers answer with (ns_mib_*). A request lives on the heap: when a keyed
// lookup holds it back, it stays, with its key and context, until the plug-in
// continues it or the host state is reset.
#include "host_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace agenthost {
namespace {

// Requests a handler held back. They are owned here until take_deferred hands one out or
// reset_requests deletes them.
std::vector<ns_request *> *pending;
agenthost_completion_fn completion;
void *completion_arg;

// Each request carries exactly one varbind, its own head. Any other pointer gives null, so the
// ns_mib_* answers to it fail with EINVAL.
HostVarbind *host_vb(ns_request *req, ns_varbind *vb) noexcept {
    if (req == nullptr || vb == nullptr || vb != &req->vb.head) return nullptr;
    return &req->vb;
}

// h->result points at req->result (set in new_request). A later answer to the same request
// overwrites an earlier one.
int answer(ns_request *req, ns_varbind *vb, int status, int type) noexcept {
    HostVarbind *h = host_vb(req, vb);
    if (h == nullptr) return EINVAL;
    h->answered = true;
    h->result->ar_status = status;
    h->result->ar_type = type;
    return 0;
}

// A length of 0 is allowed with a null inst and records an empty instance. Lengths above
// AGENTD_INSTANCE_MAX are refused.
int set_instance(HostVarbind *h, int len, const oidbase_subid *inst) noexcept {
    if (len < 0 || len > AGENTD_INSTANCE_MAX || (len > 0 && inst == nullptr)) return EINVAL;
    if (len > 0)
        std::memcpy(h->instance, inst, sizeof(oidbase_subid) * static_cast<std::size_t>(len));
    h->instance_len = len;
    h->has_instance = true;
    return 0;
}

int compare(const oidbase_subid *a, int alen, const oidbase_subid *b, int blen) noexcept {
    const int n = std::min(alen, blen);
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return alen == blen ? 0 : (alen < blen ? -1 : 1);
}

// A name equal to the root counts as under it, as does every name when root_len is 0.
bool has_prefix(const oidbase_subid *name, int len, const oidbase_subid *root,
                int root_len) noexcept {
    return len >= root_len && std::equal(root, root + root_len, name);
}

}  // namespace

// Fills in the defaults and the answered name. A GET, or any answer that is not a value, echoes
// the asked name. A getnext value gets root plus instance: root 1.3.6.1.2.1.2.2.1.10 with instance
// 5 gives 1.3.6.1.2.1.2.2.1.10.5. If no instance was set, the name is the root itself.
void finish_result(ns_request *req) noexcept {
    agenthost_result &r = req->result;
    HostVarbind &h = req->vb;
    if (!h.answered) {
        r.ar_status = req->op == NS_MIB_OP_GET ? AGENTHOST_NO_SUCH_INSTANCE : AGENTHOST_NO_NEXT;
    }
    if (req->op == NS_MIB_OP_GET || r.ar_status != AGENTHOST_VALUE) {
        std::memcpy(r.ar_name, req->asked,
                    sizeof(oidbase_subid) * static_cast<std::size_t>(req->asked_len));
        r.ar_name_len = req->asked_len;
        return;
    }
    std::memcpy(r.ar_name, h.root, sizeof(oidbase_subid) * static_cast<std::size_t>(h.root_len));
    std::memcpy(r.ar_name + h.root_len, h.instance,
                sizeof(oidbase_subid) * static_cast<std::size_t>(h.instance_len));
    r.ar_name_len = h.root_len + h.instance_len;
    // A getnext answer must lie after the name asked for (or at it when inclusive);
    // anything else would make a walk go round in circles.
    const int c = compare(r.ar_name, r.ar_name_len, req->asked, req->asked_len);
    // For example, asked 1.3.6.1.2.1.2.2.1.10.5 with the answer also at .5 is refused unless the
    // request is inclusive.
    if (c < 0 || (c == 0 && !req->inclusive)) {
        daemon_trace(0, 3, 0, "agenthost: getnext of %s answered an instance not after it",
                     h.head.vb_object->oi_name);
        r.ar_status = AGENTHOST_ERROR;
        r.ar_error = EPROTO;
    }
}

// If the request cannot be queued, it turns into an ENOMEM error. deferred is cleared, so the
// caller finishes it at once instead.
void defer(ns_request *req) noexcept {
    try {
        if (pending == nullptr) pending = new std::vector<ns_request *>();
        pending->push_back(req);
    } catch (...) {
        req->deferred = false;
        req->result.ar_status = AGENTHOST_ERROR;
        req->result.ar_error = ENOMEM;
    }
}

// Takes the first pending request with an equal key off the list. Ownership passes to the caller.
ns_request *take_deferred(const void *key) noexcept {
    if (pending == nullptr) return nullptr;
    for (auto it = pending->begin(); it != pending->end(); ++it) {
        if ((*it)->key == key) {
            ns_request *req = *it;
            pending->erase(it);
            return req;
        }
    }
    return nullptr;
}

// req is deleted here, so it must already be off the pending list, or reset_requests would delete
// it again. A dropped request is finished and freed without a callback.
void complete(ns_request *req) noexcept {
    finish_result(req);
    req->result.ar_key = req->key;
    if (!req->dropped && completion != nullptr) completion(completion_arg, &req->result);
    delete req;
}

// Held-back requests are deleted without their completion being called.
void reset_requests() noexcept {
    if (pending != nullptr) {
        for (ns_request *req : *pending) delete req;
        pending->clear();
    }
    completion = nullptr;
    completion_arg = nullptr;
}

// The asked name is clipped to OIDBASE_OBJ_OID_MAX + AGENTD_INSTANCE_MAX sub-ids. vb.root points
// at the registration's own array instead of a copy. The column is the last sub-id of that root.
ns_request *new_request(const Registration &reg, const agenthost_query &q) noexcept {
    auto *req = new (std::nothrow) ns_request{};
    if (req == nullptr) return nullptr;
    req->op = q.aq_op;
    req->inclusive = q.aq_inclusive != 0;
    req->rtid = q.aq_rtid;
    const int asked = std::min(q.aq_name_len, OIDBASE_OBJ_OID_MAX + AGENTD_INSTANCE_MAX);
    std::memcpy(req->asked, q.aq_name, sizeof(oidbase_subid) * static_cast<std::size_t>(asked));
    req->asked_len = asked;
    req->vb.head.vb_column = reg.root[reg.root_len - 1];
    req->vb.head.vb_object = reg.object;
    req->vb.result = &req->result;
    req->vb.root = reg.root;
    req->vb.root_len = reg.root_len;
    return req;
}

// The instance handed to the handler and the inclusive flag it goes with;
// false when a getnext name lies past the registration's subtree.
bool instance_of(const Registration &reg, const agenthost_query &q, ns_request *req,
                 const oidbase_subid **inst, int *inst_len) noexcept {
    *inst = nullptr;
    *inst_len = 0;
    // For example, with root ...2.2.1.10, the name ...2.2.1.10.7 gives instance 7 of length 1. The
    // root itself gives an empty instance.
    if (has_prefix(q.aq_name, q.aq_name_len, reg.root, reg.root_len)) {
        *inst = q.aq_name + reg.root_len;
        *inst_len = q.aq_name_len - reg.root_len;
        if (*inst_len > AGENTD_INSTANCE_MAX) {
            // A longer instance than plug-ins take: what they see is a prefix of it,
            // so only what lies strictly after that prefix can come after the name.
            *inst_len = AGENTD_INSTANCE_MAX;
            req->inclusive = 0;
        }
        return true;
    }
    if (req->op == NS_MIB_OP_GET) return true;  // not under the root: handled by the caller
    // For example, name 1.3.5 against root 1.3.6. The handler gets an empty instance and must
    // return the subtree's first instance.
    if (compare(q.aq_name, q.aq_name_len, reg.root, reg.root_len) < 0) {
        req->inclusive = 0;  // before the subtree: every instance comes after the name
        return true;
    }
    // The name lies past the whole subtree, so the caller answers NO_NEXT without calling the
    // handler.
    return false;
}

}  // namespace agenthost

using namespace agenthost;

// Returns non-zero only for bad arguments or ENOMEM. Every outcome of the request itself, deferral
// included, is in result->ar_status.
extern "C" PLATFORM_EXPORT int agenthost_request_reg(int index, const agenthost_query *q,
                                                     agenthost_result *result) noexcept {
    const Registration *reg = registration(index);
    if (reg == nullptr || q == nullptr || result == nullptr || q->aq_name_len < 0 ||
        (q->aq_name_len > 0 && q->aq_name == nullptr) ||
        (q->aq_op != NS_MIB_OP_GET && q->aq_op != NS_MIB_OP_GETNEXT))
        return EINVAL;
    ns_request *req = new_request(*reg, *q);
    if (req == nullptr) return ENOMEM;
    const oidbase_subid *inst = nullptr;
    int inst_len = 0;
    const bool in_range = instance_of(*reg, *q, req, &inst, &inst_len);
    const bool below = has_prefix(q->aq_name, q->aq_name_len, reg->root, reg->root_len);
    ns_mib_handler handler = q->aq_op == NS_MIB_OP_GET ? reg->get : reg->getnext;
    // A GET outside the subtree never reaches the handler.
    if (q->aq_op == NS_MIB_OP_GET && !below) {
        req->vb.answered = true;
        req->result.ar_status = AGENTHOST_NO_SUCH_OBJECT;
    } else if (q->aq_op == NS_MIB_OP_GET && q->aq_name_len - reg->root_len > AGENTD_INSTANCE_MAX) {
        req->vb.answered = true;  // no instance is that long
        req->result.ar_status = AGENTHOST_NO_SUCH_INSTANCE;
    } else if (!in_range || handler == nullptr) {
        req->vb.answered = true;
        req->result.ar_status =
            q->aq_op == NS_MIB_OP_GET ? AGENTHOST_NO_SUCH_OBJECT : AGENTHOST_NO_NEXT;
    } else {
        // A failing return code counts only when the handler neither answered nor deferred. An
        // answer it gave before failing is kept.
        const int rc = handler(req, &req->vb.head, inst_len, inst);
        if (rc != 0 && !req->vb.answered && !req->deferred) {
            req->vb.answered = true;
            req->result.ar_status = AGENTHOST_ERROR;
            req->result.ar_error = rc;
        }
    }
    // defer() clears deferred when it cannot queue. The request then falls through and is finished
    // now as an ENOMEM error.
    if (req->deferred) {
        defer(req);
        if (req->deferred) {
            // Only the status and the key are set; the request stays in pending until the plug-in
            // continues it.
            std::memset(result, 0, sizeof *result);
            result->ar_status = AGENTHOST_DEFERRED;
            result->ar_key = req->key;
            return 0;
        }
    }
    // The result is copied out before the request is freed.
    finish_result(req);
    std::memcpy(result, &req->result, sizeof *result);
    delete req;
    return 0;
}

// Routes a query to registrations in OID order. Returns non-zero only for bad arguments or a
// failure from agenthost_request_reg.
extern "C" PLATFORM_EXPORT int agenthost_request(const agenthost_query *q,
                                                 agenthost_result *result) noexcept {
    if (q == nullptr || result == nullptr || q->aq_name_len < 0 ||
        (q->aq_name_len > 0 && q->aq_name == nullptr))
        return EINVAL;
    const int n = registration_count();
    if (q->aq_op == NS_MIB_OP_GET) {
        for (int i = 0; i < n; ++i) {
            const Registration *reg = registration(i);
            if (has_prefix(q->aq_name, q->aq_name_len, reg->root, reg->root_len))
                return agenthost_request_reg(i, q, result);
        }
        std::memset(result, 0, sizeof *result);
        result->ar_status = AGENTHOST_NO_SUCH_OBJECT;
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        const Registration *reg = registration(i);
        const bool below = has_prefix(q->aq_name, q->aq_name_len, reg->root, reg->root_len);
        // Skips registrations whose whole subtree lies before the name. For example, root 1.3.5 is
        // skipped for the name 1.3.6.
        if (!below && compare(q->aq_name, q->aq_name_len, reg->root, reg->root_len) > 0) continue;
        const int rc = agenthost_request_reg(i, q, result);
        if (rc != 0) return rc;
        // A value, an error or a deferral ends the walk. Only the "nothing here" statuses move on
        // to the next registration.
        if (result->ar_status != AGENTHOST_NO_NEXT &&
            result->ar_status != AGENTHOST_NO_SUCH_OBJECT &&
            result->ar_status != AGENTHOST_NO_SUCH_INSTANCE)
            return 0;
    }
    // Every later registration had nothing, or there were none.
    std::memset(result, 0, sizeof *result);
    result->ar_status = AGENTHOST_NO_NEXT;
    return 0;
}

// Called with arg and the result when a held-back request completes.
extern "C" PLATFORM_EXPORT void agenthost_set_completion(agenthost_completion_fn fn,
                                                         void *arg) noexcept {
    completion = fn;
    completion_arg = arg;
}

// Only marks the first matching request not yet dropped. It stays in pending, and is counted,
// until it is continued or reset; its completion is then skipped.
extern "C" PLATFORM_EXPORT int agenthost_drop_deferred(const void *key) noexcept {
    if (pending != nullptr) {
        for (ns_request *req : *pending) {
            if (req->key == key && !req->dropped) {
                req->dropped = true;
                return 0;
            }
        }
    }
    return ENOENT;
}

extern "C" PLATFORM_EXPORT int agenthost_deferred_count(void) noexcept {
    return pending == nullptr ? 0 : static_cast<int>(pending->size());
}

extern "C" PLATFORM_EXPORT int ns_request_op(const ns_request *req) noexcept {
    return req == nullptr ? 0 : req->op;
}

extern "C" PLATFORM_EXPORT int ns_request_inclusive(const ns_request *req) noexcept {
    return req == nullptr ? 0 : req->inclusive;
}

// AGENTD_RTID_ANY when there is no request.
extern "C" PLATFORM_EXPORT uint32_t vrx_get_rtid(const ns_request *ctx) noexcept {
    return ctx == nullptr ? AGENTD_RTID_ANY : ctx->rtid;
}

extern "C" PLATFORM_EXPORT int ns_mib_getint32(ns_request *req, ns_varbind *vb,
                                               int32_t value) noexcept {
    const int rc = answer(req, vb, AGENTHOST_VALUE, NS_MIB_TYPE_INTEGER);
    if (rc == 0) req->result.ar_int = value;
    return rc;
}

// Only these three unsigned types are accepted; anything else is EINVAL and leaves the request
// unanswered.
extern "C" PLATFORM_EXPORT int ns_mib_getuint32(ns_request *req, ns_varbind *vb, uint32_t value,
                                                int type) noexcept {
    if (type != NS_MIB_TYPE_COUNTER32 && type != NS_MIB_TYPE_GAUGE32 &&
        type != NS_MIB_TYPE_TIMETICKS)
        return EINVAL;
    const int rc = answer(req, vb, AGENTHOST_VALUE, type);
    if (rc == 0) req->result.ar_uint = value;
    return rc;
}

// Shares ar_uint with the 32-bit values; only ar_type tells them apart.
extern "C" PLATFORM_EXPORT int ns_mib_getuint64_t(ns_request *req, ns_varbind *vb,
                                                  uint64_t value) noexcept {
    const int rc = answer(req, vb, AGENTHOST_VALUE, NS_MIB_TYPE_COUNTER64);
    if (rc == 0) req->result.ar_uint = value;
    return rc;
}

extern "C" PLATFORM_EXPORT int ns_mib_getstring(ns_request *req, ns_varbind *vb, const void *data,
                                                uint32_t length) noexcept {
    // Checked before answer(), so a refused string leaves the request unanswered.
    if (length > AGENTD_VALUE_MAX || (length > 0 && data == nullptr)) return EINVAL;
    const int rc = answer(req, vb, AGENTHOST_VALUE, NS_MIB_TYPE_OCTET_STRING);
    if (rc != 0) return rc;
    if (length > 0) std::memcpy(req->result.ar_octets, data, length);
    req->result.ar_length = length;
    return 0;
}

// Only records the instance; a value given afterwards makes it part of the getnext name.
extern "C" PLATFORM_EXPORT int ns_mib_group(ns_request *req, ns_varbind *vbs, int inst_len,
                                            const oidbase_subid *inst) noexcept {
    HostVarbind *h = host_vb(req, vbs);
    return h == nullptr ? EINVAL : set_instance(h, inst_len, inst);
}

extern "C" PLATFORM_EXPORT int ns_mib_next_instance(ns_request *req, ns_varbind *vb, int inst_len,
                                                    const oidbase_subid *inst) noexcept {
    HostVarbind *h = host_vb(req, vb);
    return h == nullptr ? EINVAL : set_instance(h, inst_len, inst);
}

extern "C" PLATFORM_EXPORT int ns_mib_nonext(ns_request *req, ns_varbind *vb) noexcept {
    return answer(req, vb, AGENTHOST_NO_NEXT, 0);
}

extern "C" PLATFORM_EXPORT int ns_mib_nosuchins(ns_request *req, ns_varbind *vb) noexcept {
    return answer(req, vb, AGENTHOST_NO_SUCH_INSTANCE, 0);
}

// NS_MIB_ERR_NOSUCHOBJECT becomes a no-such-object status; any other code becomes an error.
// ar_error keeps the code in both cases.
extern "C" PLATFORM_EXPORT int ns_mib_error(ns_request *req, ns_varbind *vb, int code) noexcept {
    const int rc = answer(
        req, vb, code == NS_MIB_ERR_NOSUCHOBJECT ? AGENTHOST_NO_SUCH_OBJECT : AGENTHOST_ERROR, 0);
    if (rc == 0) req->result.ar_error = code;
    return rc;
}
