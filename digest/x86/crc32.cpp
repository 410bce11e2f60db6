// CRC-32 (IEEE, bit-reflected) by folding with carry-less multiplication
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction", Intel, 2009): eight 128-bit lanes folded 128 bytes at a time,
// then four, then one, then a Barrett reduction to 32 bits. Where the
// processor multiplies whole 512-bit vectors (VPCLMULQDQ), sixteen lanes in
// four vectors go first, 256 bytes at a time.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "digest/accelerated.hpp"

#define CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
#define WIDE_TARGET __attribute__((target("pclmul,sse4.1,avx512f,avx512vl,vpclmulqdq")))

namespace digest::accelerated {

namespace {

// x^k mod P for the fold distances (bit-reflected, shifted by one as the
// method asks): k = d + 32 for the low half and d - 32 for the high half of a
// lane carried d bits ahead, then 64 for the last step.
constexpr long long fold2048Low = 0x11542778a;
constexpr long long fold2048High = 0x1322d1430;
constexpr long long fold1024Low = 0x1e88ef372;
constexpr long long fold1024High = 0x14a7fe880;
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

// Four lanes holding the bytes before data: folds in the rest, reduces.
CLMUL_TARGET inline uint32_t finish(__m128i x0, __m128i x1, __m128i x2, __m128i x3, const uint8_t* data, size_t count)
{
    const __m128i by512 = _mm_set_epi64x(fold512High, fold512Low);
    const __m128i by128 = _mm_set_epi64x(fold128High, fold128Low);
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
    const uint32_t crc = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
    return crc32Portable(crc, data, count);
}

} // namespace

CLMUL_TARGET uint32_t crc32X86(uint32_t crc, const uint8_t* data, size_t count)
{
    if (count < 64) {
        return crc32Portable(crc, data, count);
    }
    const __m128i by512 = _mm_set_epi64x(fold512High, fold512Low);
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    count -= 64;
    if (count >= 192) {
        // Eight lanes keep more multiplications in flight than their latency.
        const __m128i by1024 = _mm_set_epi64x(fold1024High, fold1024Low);
        __m128i x4 = load(data);
        __m128i x5 = load(data + 16);
        __m128i x6 = load(data + 32);
        __m128i x7 = load(data + 48);
        data += 64;
        count -= 64;
        for (; count >= 128; data += 128, count -= 128) {
            x0 = fold(x0, by1024, load(data));
            x1 = fold(x1, by1024, load(data + 16));
            x2 = fold(x2, by1024, load(data + 32));
            x3 = fold(x3, by1024, load(data + 48));
            x4 = fold(x4, by1024, load(data + 64));
            x5 = fold(x5, by1024, load(data + 80));
            x6 = fold(x6, by1024, load(data + 96));
            x7 = fold(x7, by1024, load(data + 112));
        }
        x0 = fold(x0, by512, x4);
        x1 = fold(x1, by512, x5);
        x2 = fold(x2, by512, x6);
        x3 = fold(x3, by512, x7);
    }
    return finish(x0, x1, x2, x3, data, count);
}

namespace {

// fold() on four lanes at once.
WIDE_TARGET inline __m512i foldWide(__m512i lanes, __m512i distance, __m512i data)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, distance, 0x00),
        _mm512_clmulepi64_epi128(lanes, distance, 0x11), data, 0x96);
}

WIDE_TARGET inline __m512i loadWide(const uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

} // namespace

WIDE_TARGET uint32_t crc32X86Wide(uint32_t crc, const uint8_t* data, size_t count)
{
    if (count < 512) {
        return crc32X86(crc, data, count);
    }
    // (Set rather than broadcast or extended: GCC 12's headers for those warn.)
    const __m512i by2048 = _mm512_set_epi64(fold2048High, fold2048Low, fold2048High, fold2048Low, fold2048High,
        fold2048Low, fold2048High, fold2048Low);
    const __m512i by512 = _mm512_set_epi64(fold512High, fold512Low, fold512High, fold512Low, fold512High,
        fold512Low, fold512High, fold512Low);
    __m512i z0 = _mm512_xor_si512(loadWide(data), _mm512_maskz_set1_epi32(1, static_cast<int>(crc)));
    __m512i z1 = loadWide(data + 64);
    __m512i z2 = loadWide(data + 128);
    __m512i z3 = loadWide(data + 192);
    data += 256;
    count -= 256;
    for (; count >= 256; data += 256, count -= 256) {
        z0 = foldWide(z0, by2048, loadWide(data));
        z1 = foldWide(z1, by2048, loadWide(data + 64));
        z2 = foldWide(z2, by2048, loadWide(data + 128));
        z3 = foldWide(z3, by2048, loadWide(data + 192));
    }
    // Into one vector, whose 128-bit lanes are the four of the narrow code.
    z0 = foldWide(z0, by512, z1);
    z0 = foldWide(z0, by512, z2);
    z0 = foldWide(z0, by512, z3);
    alignas(64) __m128i lanes[4];
    _mm512_store_si512(lanes, z0);
    return finish(lanes[0], lanes[1], lanes[2], lanes[3], data, count);
}

} // namespace digest::accelerated

#endif
