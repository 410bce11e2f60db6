// SHA-512 (FIPS 180-4) on the SHA-512 instructions of ARMv8.2 (ARM
// Architecture Reference Manual, "SHA512H, SHA512H2, SHA512SU0, SHA512SU1"):
// two rounds and two schedule words per four instructions. This file alone
// is compiled for ARMv8.2 with them; cpu.cpp calls into it only when the
// kernel reports them (AT_HWCAP), which Cortex-A53s and A72s do not. It uses
// intrinsics and plain pointers only: any out-of-line inline code it emitted
// could be the copy the linker keeps for the whole program.
#if defined(__aarch64__)

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "digest/accelerated.hpp"
#include "digest/sha512_constants.hpp"

namespace digest::accelerated {

namespace {

// The working words travel as pairs (a, b), (c, d), (e, f), (g, h) in four
// of five registers; two rounds leave the new (a, b) where (g, h) was and the
// new (e, f) in the free one, and free the old (c, d). Each pair of rounds
// names its five registers by their roles: ab, cd, ef, gh, free.
using Roles = std::array<size_t, 5>;

constexpr Roles rolesAt(size_t pairOfRounds)
{
    Roles roles = {0, 1, 2, 3, 4};
    for (size_t i = 0; i < pairOfRounds; i++) {
        roles = {roles[3], roles[0], roles[4], roles[2], roles[1]};
    }
    return roles;
}

// Rounds 2p and 2p+1 with the message words of w[p % 8] (a ring of eight
// pairs: w[p % 8] is then replaced by the pair sixteen words later) and the
// two round constants k.
template <size_t P>
[[gnu::always_inline]] inline void twoRounds(uint64x2_t (&s)[5], uint64x2_t (&w)[8], uint64x2_t k)
{
    constexpr Roles r = rolesAt(P);
    uint64x2_t& ab = s[r[0]];
    const uint64x2_t cd = s[r[1]];
    const uint64x2_t ef = s[r[2]];
    uint64x2_t& gh = s[r[3]];
    uint64x2_t& next = s[r[4]];
    const uint64x2_t wk = vaddq_u64(k, w[P % 8]);
    const uint64x2_t fg = vextq_u64(ef, gh, 1);
    const uint64x2_t de = vextq_u64(cd, ef, 1);
    gh = vaddq_u64(gh, vextq_u64(wk, wk, 1));
    if constexpr (P < 32) {
        const uint64x2_t w9 = vextq_u64(w[(P + 4) % 8], w[(P + 5) % 8], 1);
        w[P % 8] = vsha512su0q_u64(w[P % 8], w[(P + 1) % 8]);
        gh = vsha512hq_u64(gh, fg, de);
        w[P % 8] = vsha512su1q_u64(w[P % 8], w[(P + 7) % 8], w9);
    } else {
        gh = vsha512hq_u64(gh, fg, de);
    }
    next = vaddq_u64(cd, gh);
    gh = vsha512h2q_u64(gh, cd, ab);
}

// Four pairs of rounds on four pairs of constants, loaded at once.
template <size_t Q>
[[gnu::always_inline]] inline void eightRounds(uint64x2_t (&s)[5], uint64x2_t (&w)[8], const uint64_t* constants)
{
    const uint64x2x4_t k = vld1q_u64_x4(constants + 8 * Q);
    twoRounds<4 * Q>(s, w, k.val[0]);
    twoRounds<4 * Q + 1>(s, w, k.val[1]);
    twoRounds<4 * Q + 2>(s, w, k.val[2]);
    twoRounds<4 * Q + 3>(s, w, k.val[3]);
}

template <size_t... Q>
[[gnu::always_inline]] inline void allRounds(uint64x2_t (&s)[5], uint64x2_t (&w)[8], const uint64_t* constants,
    std::index_sequence<Q...>)
{
    (eightRounds<Q>(s, w, constants), ...);
}

inline uint64x2_t bigEndianPair(uint8x16_t bytes)
{
    return vreinterpretq_u64_u8(vrev64q_u8(bytes));
}

} // namespace

// Without the scheduler before register allocation, which would hoist the
// loads and sums of later rounds and spill.
[[gnu::optimize("no-schedule-insns")]] void sha512Armv8(uint64_t state[8], const uint8_t* blocks, size_t blockCount)
{
    // Forty pairs of rounds bring the roles back to where they started.
    static_assert(rolesAt(40) == Roles{0, 1, 2, 3, 4});
    const uint64_t* constants = sha512RoundConstants;
    uint64x2_t ab = vld1q_u64(state);
    uint64x2_t cd = vld1q_u64(state + 2);
    uint64x2_t ef = vld1q_u64(state + 4);
    uint64x2_t gh = vld1q_u64(state + 6);
    for (const uint8_t* const end = blocks + 128 * blockCount; blocks != end; blocks += 128) {
        const uint8x16x4_t low = vld1q_u8_x4(blocks);
        const uint8x16x4_t high = vld1q_u8_x4(blocks + 64);
        uint64x2_t w[8] = {bigEndianPair(low.val[0]), bigEndianPair(low.val[1]), bigEndianPair(low.val[2]),
            bigEndianPair(low.val[3]), bigEndianPair(high.val[0]), bigEndianPair(high.val[1]),
            bigEndianPair(high.val[2]), bigEndianPair(high.val[3])};
        // The constants loaded where they are used, from one base register:
        // hoisted out of the loop, they would not fit the registers.
        asm("" : "+r"(constants));
        uint64x2_t s[5] = {ab, cd, ef, gh, gh};
        allRounds(s, w, constants, std::make_index_sequence<10>());
        ab = vaddq_u64(ab, s[0]);
        cd = vaddq_u64(cd, s[1]);
        ef = vaddq_u64(ef, s[2]);
        gh = vaddq_u64(gh, s[3]);
    }
    vst1q_u64(state, ab);
    vst1q_u64(state + 2, cd);
    vst1q_u64(state + 4, ef);
    vst1q_u64(state + 6, gh);
}

} // namespace digest::accelerated

#endif
