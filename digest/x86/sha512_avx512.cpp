// SHA-384/512 block function (FIPS 180-4) for x86-64 with AVX-512VL and BMI1/2:
// the message schedule of two blocks at once in 256-bit vectors, with
// single-instruction rotates and three-way exclusive or, the rounds in scalar
// code arranged for short dependency chains and run as a loop of forty. The
// rounds bound the speed; four blocks in 512-bit vectors, which needs a loop
// twice as long, measured slower.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "digest/accelerated.hpp"
#include "digest/sha512_constants.hpp"

#define SHA512_TARGET __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl")))
#define SHA512_INLINE SHA512_TARGET inline __attribute__((always_inline))

#include "digest/x86/sha512_pairs.hpp"

namespace digest::accelerated {

namespace {

// Words 2j and 2j+1 of the schedule of two blocks, one per 128-bit lane,
// with the round constants already added: wk[j] = {a 2j, a 2j+1, b 2j, b 2j+1}.
struct alignas(32) Schedule {
    uint64_t wk[40][4];
};

// The truth table of x ^ y ^ z for vpternlogq.
constexpr int xor3 = 0x96;

SHA512_INLINE __m256i smallSigma0(__m256i x)
{
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7), xor3);
}

SHA512_INLINE __m256i smallSigma1(__m256i x)
{
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61), _mm256_srli_epi64(x, 6), xor3);
}

// The round constants laid out as the schedule is, for one vector add.
struct alignas(32) PairConstants {
    uint64_t k[40][4];
};

constexpr PairConstants pairConstants = [] {
    PairConstants c{};
    for (size_t j = 0; j < 40; j++) {
        for (size_t i = 0; i < 4; i++) {
            c.k[j][i] = sha512RoundConstants[2 * j + i % 2];
        }
    }
    return c;
}();

SHA512_INLINE void storeWithConstants(Schedule& s, size_t j, __m256i w)
{
    const __m256i k = _mm256_load_si256(reinterpret_cast<const __m256i*>(pairConstants.k[j]));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.wk[j]), _mm256_add_epi64(w, k));
}

// Words 2j and 2j+1, where j % 8 is Ring. The sixteen words before them sit
// in a ring of eight vectors; words 2j-15 and 2j-7, which straddle two
// vectors, come out of alignr, which works per lane and so per block.
template <size_t Ring>
SHA512_INLINE void scheduleStep(Schedule& s, size_t j, __m256i (&x)[8])
{
    const __m256i w15 = _mm256_alignr_epi8(x[(Ring + 1) % 8], x[Ring], 8);
    const __m256i w7 = _mm256_alignr_epi8(x[(Ring + 5) % 8], x[(Ring + 4) % 8], 8);
    const __m256i w = _mm256_add_epi64(_mm256_add_epi64(x[Ring], w7),
        _mm256_add_epi64(smallSigma0(w15), smallSigma1(x[(Ring + 7) % 8])));
    x[Ring] = w;
    storeWithConstants(s, j, w);
}

template <size_t... Ring>
SHA512_INLINE void scheduleSteps(Schedule& s, size_t j, __m256i (&x)[8], std::index_sequence<Ring...>)
{
    (scheduleStep<Ring>(s, j + Ring, x), ...);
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
    for (size_t j = 8; j < 40; j += 8) {
        scheduleSteps(s, j, x, std::make_index_sequence<8>());
    }
}

SHA512_INLINE uint64_t rotr(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

// One round; bc holds b ^ c and leaves with a ^ b, the next round's b ^ c.
// The chain from e to the next e is four operations deep: everything that
// does not wait on e (d, h, the schedule word) is summed first, and choose is
// the sum of its two disjoint halves. The next a takes t1 as the new e less
// d, and majority as (a & (b ^ c)) + (b & c), again two disjoint halves, so
// that its chain from a is four deep too.
SHA512_INLINE void round(uint64_t a, uint64_t b, uint64_t c, uint64_t& d,
    uint64_t e, uint64_t f, uint64_t g, uint64_t& h, uint64_t wk, uint64_t& bc)
{
    const uint64_t early = d + h + wk;
    const uint64_t sigma1 = rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41);
    const uint64_t newE = early + (e & f) + (~e & g) + sigma1;
    const uint64_t sigma0 = rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39);
    const uint64_t majorityLessD = (b & c) - d;
    h = newE + majorityLessD + (a & bc) + sigma0;
    d = newE;
    bc = a ^ b;
}

// Round I of forty of one block, wk pointing at the first one's word, with a
// step of the next pair's schedule after every fifth: the schedule runs in the
// vector units while the rounds keep the integer units busy. Forty rounds
// turn the working words' roles over exactly, so I picks which element plays
// a to h, and hold a whole turn of the schedule's ring.
template <bool Scheduling, size_t I>
SHA512_INLINE void bodyRound(uint64_t (&v)[8], uint64_t& bc, const uint64_t* wk, Schedule& next, size_t j,
    __m256i (&x)[8])
{
    constexpr size_t s = I % 8;
    round(v[(8 - s) % 8], v[(9 - s) % 8], v[(10 - s) % 8], v[(11 - s) % 8], v[(12 - s) % 8], v[(13 - s) % 8],
        v[(14 - s) % 8], v[(15 - s) % 8], wk[(I / 2) * 4 + I % 2], bc);
    if constexpr (Scheduling && I % 5 == 4) {
        scheduleStep<I / 5>(next, j + I / 5, x);
    }
}

template <bool Scheduling, size_t... I>
SHA512_INLINE void body(uint64_t (&v)[8], uint64_t& bc, const uint64_t* wk, Schedule& next, size_t j,
    __m256i (&x)[8], std::index_sequence<I...>)
{
    (bodyRound<Scheduling, I>(v, bc, wk, next, j, x), ...);
}

// The rounds of the current pair (of both blocks, or of block a alone), forty
// at a time, and with Scheduling the schedule of blocks nextA and nextB into next.
template <bool Scheduling>
SHA512_INLINE void pairRounds(uint64_t (&v)[8], const Schedule& current, Schedule& next, const uint8_t* nextA,
    const uint8_t* nextB, size_t blocks)
{
    __m256i x[8];
    if constexpr (Scheduling) {
        loadSchedule(next, x, nextA, nextB);
    }
    uint64_t start[8];
    for (size_t i = 0; i < 8; i++) {
        start[i] = v[i];
    }
    for (size_t q = 0; q < 2 * blocks; q++) {
        if (q == 2) {
            for (size_t i = 0; i < 8; i++) {
                v[i] += start[i];
                start[i] = v[i];
            }
        }
        uint64_t bc = v[1] ^ v[2];
        body<Scheduling>(v, bc, &current.wk[20 * (q % 2)][2 * (q / 2)], next, 8 + 8 * q, x,
            std::make_index_sequence<40>());
    }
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
        accelerated::pairRounds<true>(v, current, next, a, b, 2);
    }

    SHA512_INLINE static void loneRounds(uint64_t (&v)[8], const Schedule& current)
    {
        Schedule unused;
        accelerated::pairRounds<false>(v, current, unused, nullptr, nullptr, 1);
    }
};

} // namespace

SHA512_TARGET void sha512X86Avx512(uint64_t state[8], const uint8_t* blocks, size_t blockCount)
{
    hashPairs<Kernel>(state, blocks, blockCount);
}

} // namespace digest::accelerated

#endif
