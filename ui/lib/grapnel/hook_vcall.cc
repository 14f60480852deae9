// Hook calls with the arguments given as (type, name, value) triples.
#include <cstdarg>
#include <cstring>

#include "grapnel.h"

namespace grapnel {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(platform_hook_tlv) == 16, "argument entry is 16 bytes on the target");
static_assert(offsetof(platform_hook_tlv, tlv_value) == 8, "value at offset 8 on the target");
#endif
static_assert(sizeof(((platform_hook_tlv *)nullptr)->tlv_value) == 8, "8-byte value field");

// Takes the value of one argument from the list as its type says and stores it
// from the first byte of the value field, the rest left zero. Types without a
// value take nothing from the list.
void take_value(platform_hook_tlv &a, va_list &ap) {
    auto &v = a.tlv_value;
    std::memset(&v, 0, sizeof v);
    switch (a.tlv_type) {
    case PLATFORM_HOOK_TYPE_INT8:
    case PLATFORM_HOOK_TYPE_UINT8:
        v.tlv_u8 = static_cast<uint8_t>(va_arg(ap, int));
        break;
    case PLATFORM_HOOK_TYPE_INT16:
    case PLATFORM_HOOK_TYPE_UINT16:
        v.tlv_u16 = static_cast<uint16_t>(va_arg(ap, int));
        break;
    case PLATFORM_HOOK_TYPE_INT32:
    case PLATFORM_HOOK_TYPE_UINT32:
        v.tlv_u32 = va_arg(ap, uint32_t);
        break;
    case PLATFORM_HOOK_TYPE_INT64:
    case PLATFORM_HOOK_TYPE_UINT64:
    case PLATFORM_HOOK_TYPE_TIME64:
        v.tlv_u64 = va_arg(ap, uint64_t);
        break;
    case PLATFORM_HOOK_TYPE_FLOAT:
        v.tlv_float = static_cast<float>(va_arg(ap, double));
        break;
    case PLATFORM_HOOK_TYPE_PTR:
    case PLATFORM_HOOK_TYPE_OPAQUE:
    case PLATFORM_HOOK_TYPE_DATA:
    case PLATFORM_HOOK_TYPE_STRING:
        v.tlv_ptr = va_arg(ap, void *);
        break;
    default:
        break;
    }
}

void take_triple(platform_hook_tlv &a, va_list &ap) {
    a.tlv_type = va_arg(ap, unsigned);
    a.tlv_name = va_arg(ap, const char *);
    take_value(a, ap);
}

}  // namespace
}  // namespace grapnel

extern "C" CORVO_EXPORT int platform_hook_vcall(const char *name, int count, ...) noexcept {
    // Without a sane count the position of `found` in the list is unknown.
    if (count < 0) return 0;
    va_list ap;
    va_start(ap, count);
    platform_hook_tlv args[PLATFORM_HOOK_VCALL_MAX + 1];
    const bool too_many = count > PLATFORM_HOOK_VCALL_MAX;
    for (int i = 0; i < count; ++i) {
        platform_hook_tlv scratch;
        grapnel::take_triple(too_many ? scratch : args[i], ap);
    }
    int *found = va_arg(ap, int *);
    va_end(ap);
    if (too_many) {
        if (found != nullptr) *found = 0;
        return 0;
    }
    args[count] = platform_hook_tlv{};  // the end entry: type 0, no name, zero value
    return platform_hook_call(name, args, found);
}
