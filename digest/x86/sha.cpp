// SHA-1 and SHA-256 (FIPS 180-4) on the x86 SHA extensions (Intel, "New
// Instructions Supporting the Secure Hash Algorithm on Intel Architecture
// Processors", 2013): four rounds per instruction, the schedule in vectors.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "digest/accelerated.hpp"
#include "digest/sha256_constants.hpp"

#define SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace digest::accelerated {

namespace {

// The four message vectors form a ring: w[g % 4] holds words 4g to 4g+3 of
// the schedule while group g runs, and is then refilled with later words.

// SHA-256 rounds 4g to 4g+3. The state is kept as the instructions want it:
// abef = {f, e, b, a} and cdgh = {h, g, d, c}, lowest lane first.
template <size_t G>
SHA_TARGET inline void sha256Group(__m128i& abef, __m128i& cdgh, __m128i (&w)[4])
{
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(sha256RoundConstants + 4 * G));
    const __m128i msg = _mm_add_epi32(w[G % 4], k);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    if constexpr (G >= 3 && G < 15) {
        // Words of group G + 1: the ring's next slot holds the first part.
        __m128i& next = w[(G + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[G % 4], w[(G + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, w[G % 4]);
    }
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0e));
    if constexpr (G >= 1 && G < 13) {
        w[(G + 3) % 4] = _mm_sha256msg1_epu32(w[(G + 3) % 4], w[G % 4]);
    }
}

template <size_t... G>
SHA_TARGET inline void sha256Groups(__m128i& abef, __m128i& cdgh, __m128i (&w)[4], std::index_sequence<G...>)
{
    (sha256Group<G>(abef, cdgh, w), ...);
}

// Big-endian words, lowest address in the lowest lane.
SHA_TARGET inline __m128i loadWords(const uint8_t* p)
{
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// Big-endian words, lowest address in the highest lane: SHA-1's order.
SHA_TARGET inline __m128i loadWordsReversed(const uint8_t* p)
{
    const __m128i swap = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// SHA-1 rounds 4g to 4g+3. Each group adds its words to the e of the
// previous group's start (sha1nexte), so two e vectors alternate.
template <size_t G>
SHA_TARGET inline void sha1Group(__m128i& abcd, __m128i (&e)[2], __m128i (&w)[4])
{
    __m128i& current = e[G % 2];
    if constexpr (G == 0) {
        current = _mm_add_epi32(current, w[0]);
    } else {
        current = _mm_sha1nexte_epu32(current, w[G % 4]);
    }
    e[(G + 1) % 2] = abcd;
    if constexpr (G >= 3 && G < 19) {
        w[(G + 1) % 4] = _mm_sha1msg2_epu32(w[(G + 1) % 4], w[G % 4]);
    }
    abcd = _mm_sha1rnds4_epu32(abcd, current, G / 5);
    if constexpr (G >= 1 && G < 17) {
        w[(G + 3) % 4] = _mm_sha1msg1_epu32(w[(G + 3) % 4], w[G % 4]);
    }
    if constexpr (G >= 2 && G < 18) {
        w[(G + 2) % 4] = _mm_xor_si128(w[(G + 2) % 4], w[G % 4]);
    }
}

template <size_t... G>
SHA_TARGET inline void sha1Groups(__m128i& abcd, __m128i (&e)[2], __m128i (&w)[4], std::index_sequence<G...>)
{
    (sha1Group<G>(abcd, e, w), ...);
}

} // namespace

SHA_TARGET void sha256X86(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        const __m128i abefStart = abef;
        const __m128i cdghStart = cdgh;
        __m128i w[4] = {loadWords(blocks), loadWords(blocks + 16), loadWords(blocks + 32), loadWords(blocks + 48)};
        sha256Groups(abef, cdgh, w, std::make_index_sequence<16>());
        abef = _mm_add_epi32(abef, abefStart);
        cdgh = _mm_add_epi32(cdgh, cdghStart);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

SHA_TARGET void sha1X86(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        const __m128i abcdStart = abcd;
        const __m128i eStart = e0;
        __m128i w[4] = {loadWordsReversed(blocks), loadWordsReversed(blocks + 16), loadWordsReversed(blocks + 32),
            loadWordsReversed(blocks + 48)};
        __m128i e[2] = {e0, _mm_setzero_si128()};
        sha1Groups(abcd, e, w, std::make_index_sequence<20>());
        // After the last group e[0] holds the a of its start, whose
        // rotation is the final e.
        e0 = _mm_sha1nexte_epu32(e[0], eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

} // namespace digest::accelerated

#endif
