// CRC-32 (IEEE, bit-reflected) by folding with carry-less multiplication
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Intel, 2009): four 128-bit lanes folded 64 bytes at a time,
// then one lane, then a Barrett reduction to 32 bits.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "digest/accelerated.hpp"

#define CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

namespace digest::accelerated {

namespace {

// x^k mod P for the fold distances (bit-reflected, shifted by one as the
// method asks): 512 + 64 and 512 bits, 128 + 64 and 128 bits, then 64 bits.
constexpr long long fold512Low = 0x154442bd4;
constexpr long long fold512High = 0x1c6e41596;
constexpr long long fold128Low = 0x1751997d0;
constexpr long long fold128High = 0x0ccaa009e;
constexpr long long fold64 = 0x163cd6124;
// The polynomial with its x^32 term, and floor(x^64 / P), both reflected.
constexpr long long polynomial = 0x1db710641;
constexpr long long barrettQuotient = 0x1f7011641;

CLMUL_TARGET inline __m128i load(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Carries a lane across the given distance and adds the data that lies there.
CLMUL_TARGET inline __m128i fold(__m128i lane, __m128i distance, __m128i data)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, distance, 0x00),
                             _mm_clmulepi64_si128(lane, distance, 0x11)), data);
}

} // namespace

CLMUL_TARGET uint32_t crc32X86(uint32_t crc, const uint8_t* data, size_t count)
{
    if (count < 64) {
        return crc32Portable(crc, data, count);
    }
    const __m128i by512 = _mm_set_epi64x(fold512High, fold512Low);
    const __m128i by128 = _mm_set_epi64x(fold128High, fold128Low);
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    count -= 64;
    for (; count >= 64; data += 64, count -= 64) {
        x0 = fold(x0, by512, load(data));
        x1 = fold(x1, by512, load(data + 16));
        x2 = fold(x2, by512, load(data + 32));
        x3 = fold(x3, by512, load(data + 48));
    }
    x0 = fold(x0, by128, x1);
    x0 = fold(x0, by128, x2);
    x0 = fold(x0, by128, x3);
    for (; count >= 16; data += 16, count -= 16) {
        x0 = fold(x0, by128, load(data));
    }
    // 128 bits to 64, then to a 64-bit value whose residue is the register.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by128, 0x10));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4),
        _mm_clmulepi64_si128(_mm_and_si128(x0, low32), _mm_set_epi64x(0, fold64), 0x00));
    const __m128i barrett = _mm_set_epi64x(barrettQuotient, polynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    crc = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
    return crc32Portable(crc, data, count);
}

} // namespace digest::accelerated

#endif
