// corvo/byte_order.h - stores and loads of fixed-width numbers, named by their
// byte order.
//
// Contract: store_be<N>/load_be<N> write and read big-endian (network order),
// most significant byte first; store_native<N>/load_native<N> use the order of
// the machine the code runs on, for formats that name no order and so mean the
// host's. Each touches exactly N/8 bytes at p; p needs no alignment. These are
// the only ways a library turns numbers into bytes of a format that leaves the
// process: no casts of byte buffers to structs. Async-signal-safe; no allocation.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvo {
namespace byte_order_detail {

template <typename T> inline void store_be(void *p, T v) noexcept {
    auto *b = static_cast<unsigned char *>(p);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        b[i] = static_cast<unsigned char>(v >> (8 * (sizeof(T) - 1 - i)));
    }
}

template <typename T> inline T load_be(const void *p) noexcept {
    const auto *b = static_cast<const unsigned char *>(p);
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | b[i]);
    return v;
}

}  // namespace byte_order_detail

// Big-endian: the bytes of v, most significant first, at p.
inline void store_be16(void *p, std::uint16_t v) noexcept { byte_order_detail::store_be(p, v); }
inline void store_be32(void *p, std::uint32_t v) noexcept { byte_order_detail::store_be(p, v); }
inline void store_be64(void *p, std::uint64_t v) noexcept { byte_order_detail::store_be(p, v); }
// Big-endian: the number whose bytes, most significant first, are at p.
inline std::uint16_t load_be16(const void *p) noexcept {
    return byte_order_detail::load_be<std::uint16_t>(p);
}
inline std::uint32_t load_be32(const void *p) noexcept {
    return byte_order_detail::load_be<std::uint32_t>(p);
}
inline std::uint64_t load_be64(const void *p) noexcept {
    return byte_order_detail::load_be<std::uint64_t>(p);
}

// Native order: v as this machine holds it in memory, at p.
inline void store_native16(void *p, std::uint16_t v) noexcept { std::memcpy(p, &v, sizeof v); }
inline void store_native32(void *p, std::uint32_t v) noexcept { std::memcpy(p, &v, sizeof v); }
inline void store_native64(void *p, std::uint64_t v) noexcept { std::memcpy(p, &v, sizeof v); }
// Native order: the number held at p as this machine holds it.
inline std::uint16_t load_native16(const void *p) noexcept {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t load_native32(const void *p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint64_t load_native64(const void *p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace corvo
