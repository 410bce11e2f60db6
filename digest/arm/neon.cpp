// SHA-512 rounds and the SHA-256 and SHA-1 message schedules in the NEON unit
// of 32-bit ARM (FIPS 180-4). This file alone is compiled with NEON; cpu.cpp
// calls into it only when the kernel reports the unit (AT_HWCAP), so the
// binary still runs on ARMv7 cores with VFPv3-D16 and no NEON. It uses plain
// pointers only: any out-of-line inline code it emitted could be the copy the
// linker keeps for the whole program.
//
// The block functions are written in assembly: GCC keeps 64-bit scalars of
// vector type in pairs of integer registers and spills the schedule ring.
#if defined(__arm__)

#include <cstddef>
#include <cstdint>

#include "digest/accelerated.hpp"
#include "digest/sha256_constants.hpp"
#include "digest/sha512_constants.hpp"

namespace digest::accelerated {

// SHA-512. The eight working words travel as four pairs (a, e), (b, f),
// (c, g), (d, h), each a q register: a round makes a new a and a new e at
// once, and b, c, d (f, g, h) are the a (e) of the three rounds before. With
// a and e in one register, Sigma0(a) and Sigma1(e) are one computation: NEON
// shifts each lane by its own count, so each of the three rotations of both
// lanes takes two shifts. The round leaves the new pair in a fifth register
// and frees the one (d, h) was in, so five rounds bring the registers q0-q4
// back to their roles. The schedule of a block runs first, two words a
// vector, and goes to the stack with the round constants added.
void sha512Neon(uint64_t state[8], const uint8_t* blocks, size_t blockCount)
{
    // Per lane (a's, e's) of the three rotations, right (negative) then left.
    alignas(16) static constexpr int64_t shiftCounts[12] = {-28, -14, -34, -18, -39, -41, 36, 50, 30, 46, 25, 23};
    // (a, e), (b, f), (c, g), (d, h) between the blocks.
    alignas(16) uint64_t pairs[8];
    alignas(16) uint64_t wk[80];
    const uint64_t* constants = sha512RoundConstants;
    const uint64_t* end = nullptr;
    uint64_t* at = nullptr;
    uint64_t* pairsAt = pairs;
    const int64_t* shifts = shiftCounts;
    if (blockCount == 0) {
        return;
    }
    asm volatile(R"(
    @ sha512Schedule W0, W1, W4, W5, W7: words t, t + 1 into W0 (holding
    @ t - 16, t - 15), and with their constants to the stack. q8-q12 scratch.
    .macro sha512Schedule w0, w1, w4, w5, w7
    vext.8 q8, \w0, \w1, #8
    vext.8 q9, \w4, \w5, #8
    vshr.u64 q10, q8, #1
    vshr.u64 q11, q8, #8
    vsli.64 q10, q8, #63
    vsli.64 q11, q8, #56
    vshr.u64 q8, q8, #7
    veor q10, q10, q11
    vadd.i64 \w0, \w0, q9
    veor q8, q8, q10
    vshr.u64 q10, \w7, #19
    vshr.u64 q11, \w7, #61
    vadd.i64 \w0, \w0, q8
    vsli.64 q10, \w7, #45
    vsli.64 q11, \w7, #3
    vshr.u64 q9, \w7, #6
    veor q10, q10, q11
    vld1.64 {d24-d25}, [%[k] :128]!
    veor q9, q9, q10
    vadd.i64 \w0, \w0, q9
    vadd.i64 q12, q12, \w0
    vst1.64 {d24-d25}, [%[at] :128]!
    .endm

    @ sha512Round AE, BF, CG, DH, N and the d halves of each: the round on
    @ (a, e) to (d, h) leaves the new (a, e) in N. Shift counts in q10-q15,
    @ q5 and d14 scratch.
    .macro sha512Round ae, a, e, bf, b, f, cg, c, g, dh, d, h, n, nLo, nHi
    vld1.64 {d14}, [%[at] :64]!
    vshl.u64 \n, \ae, q10
    vshl.u64 q5, \ae, q13
    veor \n, \n, q5
    vshl.u64 q5, \ae, q11
    veor \n, \n, q5
    vshl.u64 q5, \ae, q14
    veor \n, \n, q5
    vshl.u64 q5, \ae, q12
    veor \n, \n, q5
    vshl.u64 q5, \ae, q15
    veor \n, \n, q5
    veor d10, \a, \b
    vmov d11, \e
    vbsl d10, \c, \b
    vbsl d11, \f, \g
    vadd.i64 \n, \n, q5
    vadd.i64 \h, \h, d14
    vadd.i64 \h, \h, \nHi
    vadd.i64 \nLo, \nLo, \h
    vadd.i64 \nHi, \d, \h
    .endm

    vld1.64 {d16-d19}, [%[state]]!
    vld1.64 {d20-d23}, [%[state]]
    sub %[state], %[state], #32
    vswp d17, d20
    vswp d19, d22
    vst1.64 {d16-d17}, [%[pairs] :128]!
    vst1.64 {d20-d21}, [%[pairs] :128]!
    vst1.64 {d18-d19}, [%[pairs] :128]!
    vst1.64 {d22-d23}, [%[pairs] :128]
    sub %[pairs], %[pairs], #48
0:
    vld1.8 {d0-d3}, [%[data]]!
    vld1.8 {d4-d7}, [%[data]]!
    vld1.8 {d8-d11}, [%[data]]!
    vld1.8 {d12-d15}, [%[data]]!
    mov %[k], %[constants]
    mov %[at], %[wk]
    vrev64.8 q0, q0
    vrev64.8 q1, q1
    vrev64.8 q2, q2
    vrev64.8 q3, q3
    vrev64.8 q4, q4
    vrev64.8 q5, q5
    vrev64.8 q6, q6
    vrev64.8 q7, q7
    vld1.64 {d16-d19}, [%[k] :128]!
    vld1.64 {d20-d23}, [%[k] :128]!
    vadd.i64 q8, q8, q0
    vadd.i64 q9, q9, q1
    vadd.i64 q10, q10, q2
    vadd.i64 q11, q11, q3
    vst1.64 {d16-d19}, [%[at] :128]!
    vst1.64 {d20-d23}, [%[at] :128]!
    vld1.64 {d16-d19}, [%[k] :128]!
    vld1.64 {d20-d23}, [%[k] :128]!
    vadd.i64 q8, q8, q4
    vadd.i64 q9, q9, q5
    vadd.i64 q10, q10, q6
    vadd.i64 q11, q11, q7
    vst1.64 {d16-d19}, [%[at] :128]!
    vst1.64 {d20-d23}, [%[at] :128]!
    add %[end], %[wk], #640
1:
    sha512Schedule q0, q1, q4, q5, q7
    sha512Schedule q1, q2, q5, q6, q0
    sha512Schedule q2, q3, q6, q7, q1
    sha512Schedule q3, q4, q7, q0, q2
    sha512Schedule q4, q5, q0, q1, q3
    sha512Schedule q5, q6, q1, q2, q4
    sha512Schedule q6, q7, q2, q3, q5
    sha512Schedule q7, q0, q3, q4, q6
    cmp %[at], %[end]
    bne 1b

    vld1.64 {d0-d3}, [%[pairs] :128]!
    vld1.64 {d4-d7}, [%[pairs] :128]
    sub %[pairs], %[pairs], #32
    vld1.64 {d20-d23}, [%[shifts] :128]!
    vld1.64 {d24-d27}, [%[shifts] :128]!
    vld1.64 {d28-d31}, [%[shifts] :128]
    sub %[shifts], %[shifts], #64
    mov %[at], %[wk]
2:
    sha512Round q0, d0, d1, q1, d2, d3, q2, d4, d5, q3, d6, d7, q4, d8, d9
    sha512Round q4, d8, d9, q0, d0, d1, q1, d2, d3, q2, d4, d5, q3, d6, d7
    sha512Round q3, d6, d7, q4, d8, d9, q0, d0, d1, q1, d2, d3, q2, d4, d5
    sha512Round q2, d4, d5, q3, d6, d7, q4, d8, d9, q0, d0, d1, q1, d2, d3
    sha512Round q1, d2, d3, q2, d4, d5, q3, d6, d7, q4, d8, d9, q0, d0, d1
    cmp %[at], %[end]
    bne 2b

    vld1.64 {d8-d11}, [%[pairs] :128]!
    vld1.64 {d12-d15}, [%[pairs] :128]
    sub %[pairs], %[pairs], #32
    vadd.i64 q0, q0, q4
    vadd.i64 q1, q1, q5
    vadd.i64 q2, q2, q6
    vadd.i64 q3, q3, q7
    vst1.64 {d0-d3}, [%[pairs] :128]!
    vst1.64 {d4-d7}, [%[pairs] :128]
    sub %[pairs], %[pairs], #32
    subs %[count], %[count], #1
    bne 0b

    vswp d1, d2
    vswp d5, d6
    vst1.64 {d0-d1}, [%[state]]!
    vst1.64 {d4-d5}, [%[state]]!
    vst1.64 {d2-d3}, [%[state]]!
    vst1.64 {d6-d7}, [%[state]]

    .purgem sha512Schedule
    .purgem sha512Round
    )"
        : [data] "+r"(blocks), [count] "+r"(blockCount), [k] "=&r"(constants), [at] "=&r"(at), [end] "=&r"(end),
        [pairs] "+r"(pairsAt), [state] "+r"(state), [shifts] "+r"(shifts)
        : [constants] "r"(sha512RoundConstants), [wk] "r"(wk)
        : "memory", "cc", "q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9", "q10", "q11", "q12", "q13",
        "q14", "q15");
}

// SHA-1: the message schedule four words a vector, with the round constants
// added, then the rounds in the integer registers (sha.cpp). From word 32
// on, w[t] = rol(w[t-6] ^ w[t-16] ^ w[t-28] ^ w[t-32], 2), the recurrence
// applied twice, which has no word of a vector depend on another.
void sha1Neon(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    alignas(16) static constexpr uint32_t constants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};
    alignas(16) uint32_t wk[80];
    for (size_t n = 0; n < blockCount; n++) {
        uint32_t* at = wk;
        const uint32_t* k = constants;
        asm volatile(R"(
    @ Words t to t + 3 for t from 16 to 28 into WN (W0 to W3 hold t - 16 to
    @ t - 1). The last word needs the first: it is computed without it, then
    @ given rol(first's, 1), that is rol(the sum before rotation, 2).
    .macro sha1ScheduleEarly w0, w1, w2, w3, wn, k
    vext.8 q8, \w0, \w1, #8
    veor q8, q8, \w0
    veor q8, q8, \w2
    vext.8 q9, \w3, q11, #4
    veor q8, q8, q9
    vext.8 q10, q11, q8, #4
    vshl.u32 \wn, q8, #1
    vsri.32 \wn, q8, #31
    vshl.u32 q9, q10, #2
    vsri.32 q9, q10, #30
    veor \wn, \wn, q9
    vadd.i32 q8, \wn, \k
    vst1.32 {d16-d17}, [%[at] :128]!
    .endm
    @ Words t to t + 3 from 32 on into W32 (holding t - 32 to t - 29).
    .macro sha1ScheduleLate w32, w28, w16, w8, w4, k
    vext.8 q8, \w8, \w4, #8
    veor q8, q8, \w16
    veor q9, \w32, \w28
    veor q8, q8, q9
    vshl.u32 \w32, q8, #2
    vsri.32 \w32, q8, #30
    vadd.i32 q8, \w32, \k
    vst1.32 {d16-d17}, [%[at] :128]!
    .endm

    vld1.8 {d0-d3}, [%[data]]!
    vld1.8 {d4-d7}, [%[data]]!
    vld1.32 {d24[], d25[]}, [%[k] :32]!
    vld1.32 {d26[], d27[]}, [%[k] :32]!
    vld1.32 {d28[], d29[]}, [%[k] :32]!
    vld1.32 {d30[], d31[]}, [%[k] :32]
    vmov.i32 q11, #0
    vrev32.8 q0, q0
    vrev32.8 q1, q1
    vrev32.8 q2, q2
    vrev32.8 q3, q3
    vadd.i32 q8, q0, q12
    vadd.i32 q9, q1, q12
    vst1.32 {d16-d19}, [%[at] :128]!
    vadd.i32 q8, q2, q12
    vadd.i32 q9, q3, q12
    vst1.32 {d16-d19}, [%[at] :128]!
    sha1ScheduleEarly q0, q1, q2, q3, q4, q12
    sha1ScheduleEarly q1, q2, q3, q4, q5, q13
    sha1ScheduleEarly q2, q3, q4, q5, q6, q13
    sha1ScheduleEarly q3, q4, q5, q6, q7, q13
    sha1ScheduleLate q0, q1, q4, q6, q7, q13
    sha1ScheduleLate q1, q2, q5, q7, q0, q13
    sha1ScheduleLate q2, q3, q6, q0, q1, q14
    sha1ScheduleLate q3, q4, q7, q1, q2, q14
    sha1ScheduleLate q4, q5, q0, q2, q3, q14
    sha1ScheduleLate q5, q6, q1, q3, q4, q14
    sha1ScheduleLate q6, q7, q2, q4, q5, q14
    sha1ScheduleLate q7, q0, q3, q5, q6, q15
    sha1ScheduleLate q0, q1, q4, q6, q7, q15
    sha1ScheduleLate q1, q2, q5, q7, q0, q15
    sha1ScheduleLate q2, q3, q6, q0, q1, q15
    sha1ScheduleLate q3, q4, q7, q1, q2, q15
    .purgem sha1ScheduleEarly
    .purgem sha1ScheduleLate
    )"
            : [data] "+r"(blocks), [at] "+r"(at), [k] "+r"(k)
            :
            : "memory", "q0", "q1", "q2", "q3", "q4", "q5", "q6", "q7", "q8", "q9", "q10", "q11", "q12", "q13",
            "q14", "q15");
        sha1ArmRounds(state, wk);
    }
}

// SHA-256: the message schedule four words a vector, with the round
// constants added, then the rounds in the integer registers (sha.cpp).
void sha256Neon(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    alignas(16) uint32_t wk[64];
    for (size_t n = 0; n < blockCount; n++) {
        const uint32_t* k = sha256RoundConstants;
        uint32_t* at = wk;
        uint32_t* end = nullptr;
        asm volatile(R"(
    @ sha256Schedule W0, W1, W2, W3 and the halves of W0 and W3: the next four
    @ words into W0 (holding t - 16 to t - 13; W3 holds t - 4 to t - 1), and
    @ with their constants to the stack. The small sigma1 of the last two
    @ words first, then of the first two new ones.
    .macro sha256Schedule w0, w1, w2, w3, w0Lo, w0Hi, w3Hi
    vext.8 q8, \w0, \w1, #4
    vext.8 q9, \w2, \w3, #4
    vshr.u32 q10, q8, #7
    vshr.u32 q11, q8, #18
    vsli.32 q10, q8, #25
    vsli.32 q11, q8, #14
    vshr.u32 q8, q8, #3
    veor q10, q10, q11
    vadd.i32 \w0, \w0, q9
    veor q8, q8, q10
    vadd.i32 \w0, \w0, q8
    vshr.u32 d20, \w3Hi, #17
    vshr.u32 d21, \w3Hi, #19
    vsli.32 d20, \w3Hi, #15
    vsli.32 d21, \w3Hi, #13
    vshr.u32 d22, \w3Hi, #10
    veor d20, d20, d21
    veor d22, d22, d20
    vadd.i32 \w0Lo, \w0Lo, d22
    vshr.u32 d20, \w0Lo, #17
    vshr.u32 d21, \w0Lo, #19
    vsli.32 d20, \w0Lo, #15
    vsli.32 d21, \w0Lo, #13
    vshr.u32 d22, \w0Lo, #10
    veor d20, d20, d21
    veor d22, d22, d20
    vadd.i32 \w0Hi, \w0Hi, d22
    vld1.32 {d24-d25}, [%[k] :128]!
    vadd.i32 q12, q12, \w0
    vst1.32 {d24-d25}, [%[at] :128]!
    .endm

    vld1.8 {d0-d3}, [%[data]]!
    vld1.8 {d4-d7}, [%[data]]!
    vrev32.8 q0, q0
    vrev32.8 q1, q1
    vrev32.8 q2, q2
    vrev32.8 q3, q3
    vld1.32 {d16-d19}, [%[k] :128]!
    vld1.32 {d20-d23}, [%[k] :128]!
    vadd.i32 q8, q8, q0
    vadd.i32 q9, q9, q1
    vadd.i32 q10, q10, q2
    vadd.i32 q11, q11, q3
    vst1.32 {d16-d19}, [%[at] :128]!
    vst1.32 {d20-d23}, [%[at] :128]!
    add %[end], %[at], #192
1:
    sha256Schedule q0, q1, q2, q3, d0, d1, d7
    sha256Schedule q1, q2, q3, q0, d2, d3, d1
    sha256Schedule q2, q3, q0, q1, d4, d5, d3
    sha256Schedule q3, q0, q1, q2, d6, d7, d5
    cmp %[at], %[end]
    bne 1b
    .purgem sha256Schedule
    )"
            : [data] "+r"(blocks), [k] "+r"(k), [at] "+r"(at), [end] "=&r"(end)
            :
            : "memory", "cc", "q0", "q1", "q2", "q3", "q8", "q9", "q10", "q11", "q12");
        sha256ArmRounds(state, wk);
    }
}

} // namespace digest::accelerated

#endif
