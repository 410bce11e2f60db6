// Explicit byte-order loads and stores, so byte-level code never depends on the host's order.
#pragma once

#include <cstdint>

namespace base {

// Callers must supply four readable bytes at p.
constexpr uint32_t load32be(const uint8_t* p)
{
    // Each byte is widened before its shift: left as a promoted int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr uint32_t load32le(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint64_t load64be(const uint8_t* p)
{
    // The upper half is widened first, as a 32-bit value cannot be shifted by 32.
    return (uint64_t(load32be(p)) << 32) | load32be(p + 4);
}

constexpr void store32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

constexpr void store32le(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr void store64be(uint8_t* p, uint64_t v)
{
    store32be(p, uint32_t(v >> 32));
    store32be(p + 4, uint32_t(v));
}

constexpr void store64le(uint8_t* p, uint64_t v)
{
    store32le(p, uint32_t(v));
    store32le(p + 4, uint32_t(v >> 32));
}

// n must lie in 1 to 31: at 0 the second shift would be by the full width, which is undefined. The
// same holds for rotr32; rotr64 takes 1 to 63.
constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
constexpr uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

} // namespace base
