// SHA-384/512 block function (FIPS 180-4) for x86-64 with AVX2 and BMI1/2: the
// message schedule of two blocks at once in vectors, the rounds in scalar code.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "digest/accelerated.hpp"
#include "digest/sha512_constants.hpp"

#define SHA512_TARGET __attribute__((target("avx2,bmi,bmi2")))
#define SHA512_INLINE SHA512_TARGET inline __attribute__((always_inline))

#include "digest/x86/sha512_pairs.hpp"

namespace digest::accelerated {

namespace {

// Words 2j and 2j+1 of the schedule of two blocks, one per 128-bit lane,
// with the round constants already added: wk[j] = {a 2j, a 2j+1, b 2j, b 2j+1}.
struct alignas(32) Schedule {
    uint64_t wk[40][4];
};

SHA512_INLINE __m256i rotr(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

SHA512_INLINE __m256i smallSigma0(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 1), rotr(x, 8)), _mm256_srli_epi64(x, 7));
}

SHA512_INLINE __m256i smallSigma1(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr(x, 19), rotr(x, 61)), _mm256_srli_epi64(x, 6));
}

SHA512_INLINE void storeWithConstants(Schedule& s, size_t j, __m256i w)
{
    const __m256i k = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(sha512RoundConstants + 2 * j)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.wk[j]), _mm256_add_epi64(w, k));
}

// Words 2J and 2J+1. The sixteen words before them sit in a ring of eight
// vectors; words 2J-15 and 2J-7, which straddle two vectors, come out of
// alignr, which works per lane and so per block.
template <size_t J>
SHA512_INLINE void scheduleStep(Schedule& s, __m256i (&x)[8])
{
    const __m256i w15 = _mm256_alignr_epi8(x[(J + 1) % 8], x[J % 8], 8);
    const __m256i w7 = _mm256_alignr_epi8(x[(J + 5) % 8], x[(J + 4) % 8], 8);
    __m256i w = _mm256_add_epi64(x[J % 8], smallSigma0(w15));
    w = _mm256_add_epi64(w, w7);
    w = _mm256_add_epi64(w, smallSigma1(x[(J + 7) % 8]));
    x[J % 8] = w;
    storeWithConstants(s, J, w);
}

template <size_t... J>
SHA512_INLINE void scheduleSteps(Schedule& s, __m256i (&x)[8], std::index_sequence<J...>)
{
    (scheduleStep<J + 8>(s, x), ...);
}

// Words 0 to 15 of blocks a and b (which may be the same block).
SHA512_INLINE void loadSchedule(Schedule& s, __m256i (&x)[8], const uint8_t* a, const uint8_t* b)
{
    const __m256i swap = _mm256_set_epi64x(
        0x08090a0b0c0d0e0f, 0x0001020304050607, 0x08090a0b0c0d0e0f, 0x0001020304050607);
    for (size_t j = 0; j < 8; j++) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * j));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * j));
        x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), swap);
        storeWithConstants(s, j, x[j]);
    }
}

// The whole schedules of blocks a and b, for a start with nothing to overlap.
SHA512_INLINE void schedule(Schedule& s, const uint8_t* a, const uint8_t* b)
{
    __m256i x[8];
    loadSchedule(s, x, a, b);
    scheduleSteps(s, x, std::make_index_sequence<32>());
}

SHA512_INLINE uint64_t rotr(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

// One round; bc holds b ^ c and leaves with a ^ b, the next round's b ^ c.
// Choose is written as the sum of its two disjoint halves, so that the adds
// of t1 need not wait for e's last operation.
SHA512_INLINE void round(uint64_t a, uint64_t b, uint64_t& d,
    uint64_t e, uint64_t f, uint64_t g, uint64_t& h, uint64_t wk, uint64_t& bc)
{
    const uint64_t t1 = h + wk + (~e & g) + (e & f) + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41));
    const uint64_t ab = a ^ b;
    d += t1;
    h = t1 + (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((ab & bc) ^ b);
    bc = ab;
}

// Round R of the pair's 160 (block a's 80, then block b's), with a step of
// the next pair's schedule after every fifth: the schedule runs in the vector
// units while the rounds keep the integer units busy. The working words
// change roles every round, so R picks which element plays a to h.
template <size_t R, bool Scheduling>
SHA512_INLINE void pairRound(uint64_t (&v)[8], uint64_t (&start)[8], uint64_t& bc, const Schedule& current,
    Schedule& next, __m256i (&x)[8])
{
    if constexpr (R == 80) {
        for (size_t i = 0; i < 8; i++) {
            v[i] += start[i];
            start[i] = v[i];
        }
        bc = v[1] ^ v[2];
    }
    constexpr size_t s = R % 8;
    constexpr size_t t = R % 80;
    round(v[(8 - s) % 8], v[(9 - s) % 8], v[(11 - s) % 8], v[(12 - s) % 8], v[(13 - s) % 8], v[(14 - s) % 8],
        v[(15 - s) % 8], current.wk[t / 2][2 * (R / 80) + t % 2], bc);
    if constexpr (Scheduling && R % 5 == 4) {
        scheduleStep<R / 5 + 8>(next, x);
    }
}

// Rounds R of the current pair (all 160, or block a's 80 alone), and with
// Scheduling the schedule of blocks nextA and nextB into next.
template <bool Scheduling, size_t... R>
SHA512_INLINE void pairRounds(uint64_t (&v)[8], const Schedule& current, Schedule& next, const uint8_t* nextA,
    const uint8_t* nextB, std::index_sequence<R...>)
{
    __m256i x[8];
    if constexpr (Scheduling) {
        loadSchedule(next, x, nextA, nextB);
    }
    uint64_t start[8];
    for (size_t i = 0; i < 8; i++) {
        start[i] = v[i];
    }
    uint64_t bc = v[1] ^ v[2];
    (pairRound<R, Scheduling>(v, start, bc, current, next, x), ...);
    for (size_t i = 0; i < 8; i++) {
        v[i] += start[i];
    }
}

struct Kernel {
    using Schedule = accelerated::Schedule;

    SHA512_INLINE static void schedule(Schedule& s, const uint8_t* a, const uint8_t* b) { accelerated::schedule(s, a, b); }

    SHA512_INLINE static void pairRounds(uint64_t (&v)[8], const Schedule& current, Schedule& next,
        const uint8_t* a, const uint8_t* b)
    {
        accelerated::pairRounds<true>(v, current, next, a, b, std::make_index_sequence<160>());
    }

    SHA512_INLINE static void loneRounds(uint64_t (&v)[8], const Schedule& current)
    {
        Schedule unused;
        accelerated::pairRounds<false>(v, current, unused, nullptr, nullptr, std::make_index_sequence<80>());
    }
};

} // namespace

SHA512_TARGET void sha512X86(uint64_t state[8], const uint8_t* blocks, size_t blockCount)
{
    hashPairs<Kernel>(state, blocks, blockCount);
}

} // namespace digest::accelerated

#endif
