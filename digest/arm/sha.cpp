// The SHA-1 and SHA-256 rounds (FIPS 180-4) on 32-bit ARM's integer
// registers, over a message schedule with the round constants already added
// (W + K), which the NEON code of neon.cpp computes four words at a
// time, and the functions below one word at a time where there is no NEON.
// Any ARM core from ARMv5TE on runs them: built for the build's baseline.
//
// In assembly, as the compiler neither keeps the eight working words and the
// temporaries in the fourteen registers there are nor folds the rotations
// into the instructions that use them; ARM shifts an operand for free.
#if defined(__arm__)

#include <cstddef>
#include <cstdint>

#include "base/endian.hpp"
#include "digest/accelerated.hpp"
#include "digest/sha256_constants.hpp"

namespace digest::accelerated {

// state: the five words, updated; wk: the 80 words of W + K.
// The working words are kept as the values of a they were made as: b, c, d
// and e are rotated left by 30 once they have passed the b role, and that
// rotation (a right rotation by 2) is folded into the instructions that read
// them. Registers: r4-r8 the working words (their roles turn each round), r1
// the next W + K, r2 and r3 two rounds' W + K, r12 and lr scratch, r0 the end
// of the twenty rounds in progress.
[[gnu::naked]] void sha1ArmRounds(uint32_t* /*state*/, const uint32_t* /*wk*/)
{
    asm(R"(
    @ e += rol(a, 5) + f(b, c, d) + W + K, with c, d and e held unrotated.
    .macro sha1Choose a, b, c, d, e, wk
    add \e, \wk, \e, ror #2
    eor r12, \c, \d
    add \e, \e, \a, ror #27
    and r12, \b, r12, ror #2
    eor r12, r12, \d, ror #2
    add \e, \e, r12
    .endm
    .macro sha1Parity a, b, c, d, e, wk
    add \e, \wk, \e, ror #2
    eor r12, \c, \d
    add \e, \e, \a, ror #27
    eor r12, \b, r12, ror #2
    add \e, \e, r12
    .endm
    @ Maj(b, c, d) = (b & (c ^ d)) + (c & d): the two have no bit in common.
    .macro sha1Majority a, b, c, d, e, wk
    add \e, \wk, \e, ror #2
    eor r12, \c, \d
    add \e, \e, \a, ror #27
    and r12, \b, r12, ror #2
    and lr, \c, \d
    add \e, \e, r12
    add \e, \e, lr, ror #2
    .endm

    push {r0, r4-r9, lr}
    ldm r0, {r4-r8}
    ror r6, r6, #30
    ror r7, r7, #30
    ror r8, r8, #30
    add r0, r1, #80
1:
    ldrd r2, r3, [r1], #8
    sha1Choose r4, r5, r6, r7, r8, r2
    sha1Choose r8, r4, r5, r6, r7, r3
    ldrd r2, r3, [r1], #8
    sha1Choose r7, r8, r4, r5, r6, r2
    sha1Choose r6, r7, r8, r4, r5, r3
    ldrd r2, r3, [r1], #8
    sha1Choose r5, r6, r7, r8, r4, r2
    sha1Choose r4, r5, r6, r7, r8, r3
    ldrd r2, r3, [r1], #8
    sha1Choose r8, r4, r5, r6, r7, r2
    sha1Choose r7, r8, r4, r5, r6, r3
    ldrd r2, r3, [r1], #8
    sha1Choose r6, r7, r8, r4, r5, r2
    sha1Choose r5, r6, r7, r8, r4, r3
    cmp r1, r0
    bne 1b
    add r0, r1, #80
1:
    ldrd r2, r3, [r1], #8
    sha1Parity r4, r5, r6, r7, r8, r2
    sha1Parity r8, r4, r5, r6, r7, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r7, r8, r4, r5, r6, r2
    sha1Parity r6, r7, r8, r4, r5, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r5, r6, r7, r8, r4, r2
    sha1Parity r4, r5, r6, r7, r8, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r8, r4, r5, r6, r7, r2
    sha1Parity r7, r8, r4, r5, r6, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r6, r7, r8, r4, r5, r2
    sha1Parity r5, r6, r7, r8, r4, r3
    cmp r1, r0
    bne 1b
    add r0, r1, #80
1:
    ldrd r2, r3, [r1], #8
    sha1Majority r4, r5, r6, r7, r8, r2
    sha1Majority r8, r4, r5, r6, r7, r3
    ldrd r2, r3, [r1], #8
    sha1Majority r7, r8, r4, r5, r6, r2
    sha1Majority r6, r7, r8, r4, r5, r3
    ldrd r2, r3, [r1], #8
    sha1Majority r5, r6, r7, r8, r4, r2
    sha1Majority r4, r5, r6, r7, r8, r3
    ldrd r2, r3, [r1], #8
    sha1Majority r8, r4, r5, r6, r7, r2
    sha1Majority r7, r8, r4, r5, r6, r3
    ldrd r2, r3, [r1], #8
    sha1Majority r6, r7, r8, r4, r5, r2
    sha1Majority r5, r6, r7, r8, r4, r3
    cmp r1, r0
    bne 1b
    add r0, r1, #80
1:
    ldrd r2, r3, [r1], #8
    sha1Parity r4, r5, r6, r7, r8, r2
    sha1Parity r8, r4, r5, r6, r7, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r7, r8, r4, r5, r6, r2
    sha1Parity r6, r7, r8, r4, r5, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r5, r6, r7, r8, r4, r2
    sha1Parity r4, r5, r6, r7, r8, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r8, r4, r5, r6, r7, r2
    sha1Parity r7, r8, r4, r5, r6, r3
    ldrd r2, r3, [r1], #8
    sha1Parity r6, r7, r8, r4, r5, r2
    sha1Parity r5, r6, r7, r8, r4, r3
    cmp r1, r0
    bne 1b
    ldr r0, [sp]
    ldm r0, {r2, r3, r12, lr}
    add r4, r4, r2
    add r5, r5, r3
    add r6, r12, r6, ror #2
    add r7, lr, r7, ror #2
    ldr r2, [r0, #16]
    add r8, r2, r8, ror #2
    stm r0, {r4-r8}
    pop {r0, r4-r9, pc}

    .purgem sha1Choose
    .purgem sha1Parity
    .purgem sha1Majority
    )");
}

// state: the eight words, updated; wk: the 64 words of W + K.
// Registers: r4-r11 the working words (their roles turn each round), r1 the
// next W + K, r12 and lr a ^ b of this round and of the one before (Maj reuses
// it as b ^ c), r2 and r3 scratch, r0 the end of the schedule.
[[gnu::naked]] void sha256ArmRounds(uint32_t* /*state*/, const uint32_t* /*wk*/)
{
    asm(R"(
    @ T1 = h + Sigma1(e) + Ch(e, f, g) + W + K; d += T1;
    @ h = T1 + Sigma0(a) + Maj(a, b, c). Sigma1(e) is
    @ ror(e ^ ror(e, 5) ^ ror(e, 19), 6), the last rotation folded into the
    @ add; Sigma0(a) likewise with 11, 20 and 2. Maj(a, b, c) is
    @ b ^ ((a ^ b) & (b ^ c)). W + K was added to h by the round before.
    .macro sha256Round a, b, c, d, e, f, g, h, ab, bc
    eor r2, \e, \e, ror #5
    eor \ab, \f, \g
    eor r2, r2, \e, ror #19
    and \ab, \ab, \e
    add \h, \h, r2, ror #6
    eor \ab, \ab, \g
    add \h, \h, \ab
    eor r2, \a, \a, ror #11
    eor r2, r2, \a, ror #20
    add \d, \d, \h
    eor \ab, \a, \b
    add \h, \h, r2, ror #2
    and \bc, \bc, \ab
    eor \bc, \bc, \b
    add \h, \h, \bc
    .endm

    @ Two rounds' W + K in one load: this round's into h, the next one's
    @ into g (the next round's h) once Ch has read it.
    .macro sha256Pair a, b, c, d, e, f, g, h, ab, bc
    ldrd r2, r3, [r1], #8
    add \h, \h, r2
    eor r2, \e, \e, ror #5
    eor \ab, \f, \g
    eor r2, r2, \e, ror #19
    and \ab, \ab, \e
    add \h, \h, r2, ror #6
    eor \ab, \ab, \g
    add \g, \g, r3
    add \h, \h, \ab
    eor r2, \a, \a, ror #11
    eor r2, r2, \a, ror #20
    add \d, \d, \h
    eor \ab, \a, \b
    add \h, \h, r2, ror #2
    and \bc, \bc, \ab
    eor \bc, \bc, \b
    add \h, \h, \bc
    .endm

    push {r0, r4-r11, lr}
    ldm r0, {r4-r11}
    add r0, r1, #256
    eor lr, r5, r6
1:
    sha256Pair r4, r5, r6, r7, r8, r9, r10, r11, r12, lr
    sha256Round r11, r4, r5, r6, r7, r8, r9, r10, lr, r12
    sha256Pair r10, r11, r4, r5, r6, r7, r8, r9, r12, lr
    sha256Round r9, r10, r11, r4, r5, r6, r7, r8, lr, r12
    sha256Pair r8, r9, r10, r11, r4, r5, r6, r7, r12, lr
    sha256Round r7, r8, r9, r10, r11, r4, r5, r6, lr, r12
    sha256Pair r6, r7, r8, r9, r10, r11, r4, r5, r12, lr
    sha256Round r5, r6, r7, r8, r9, r10, r11, r4, lr, r12
    sha256Pair r4, r5, r6, r7, r8, r9, r10, r11, r12, lr
    sha256Round r11, r4, r5, r6, r7, r8, r9, r10, lr, r12
    sha256Pair r10, r11, r4, r5, r6, r7, r8, r9, r12, lr
    sha256Round r9, r10, r11, r4, r5, r6, r7, r8, lr, r12
    sha256Pair r8, r9, r10, r11, r4, r5, r6, r7, r12, lr
    sha256Round r7, r8, r9, r10, r11, r4, r5, r6, lr, r12
    sha256Pair r6, r7, r8, r9, r10, r11, r4, r5, r12, lr
    sha256Round r5, r6, r7, r8, r9, r10, r11, r4, lr, r12
    cmp r1, r0
    bne 1b

    ldr r0, [sp]
    ldm r0, {r1, r2, r3, r12}
    add r4, r4, r1
    add r5, r5, r2
    add r6, r6, r3
    add r7, r7, r12
    ldrd r2, r3, [r0, #16]
    add r8, r8, r2
    add r9, r9, r3
    ldrd r2, r3, [r0, #24]
    add r10, r10, r2
    add r11, r11, r3
    stm r0, {r4-r11}
    pop {r0, r4-r11, pc}

    .purgem sha256Round
    .purgem sha256Pair
    )");
}

// The schedules where there is no NEON: words t and t + 1 a step, the two
// words before them kept in registers and the older ones read in pairs, each
// word stored as it is and with its constant added. w and wk hold the
// block's first sixteen words (wk with the constants added).

// w: the 80 words of SHA-1's schedule, wk: the same with the constants.
// r0 and r1 the next word of each, r4-r7 the last words made (their roles
// turn every step), r12 the constant of the twenty words in progress.
[[gnu::naked]] void sha1ArmSchedule(uint32_t* /*w*/, uint32_t* /*wk*/)
{
    asm(R"(
    @ sha1Words w3, w2, w1, x, y: w[t] into x and w[t+1] into y from
    @ w[t-3], w[t-2], w[t-1] in w3, w2, w1.
    .macro sha1Words w3, w2, w1, x, y
    ldrd r2, r3, [r0, #-32]
    ldrd r8, r9, [r0, #-56]
    ldrd r10, r11, [r0, #-64]
    eor r2, r2, r8
    eor r3, r3, r9
    eor r2, r2, r10
    eor r3, r3, r11
    eor \x, r2, \w3
    eor \y, r3, \w2
    ror \x, \x, #31
    ror \y, \y, #31
    strd \x, \y, [r0], #8
    add r2, \x, r12
    add r3, \y, r12
    strd r2, r3, [r1], #8
    .endm
    @ Words \start to \end (not included), four a turn, with the constant k.
    .macro sha1Words20 start, end, k
    ldr r12, =\k
    add lr, r0, #(\end - \start) * 4
    1:
    sha1Words r5, r6, r7, r4, r5
    sha1Words r7, r4, r5, r6, r7
    cmp r0, lr
    bne 1b
    .endm

    push {r4-r11, lr}
    add r0, r0, #64
    add r1, r1, #64
    ldr r5, [r0, #-12]
    ldr r6, [r0, #-8]
    ldr r7, [r0, #-4]
    sha1Words20 16, 20, 0x5a827999
    sha1Words20 20, 40, 0x6ed9eba1
    sha1Words20 40, 60, 0x8f1bbcdc
    sha1Words20 60, 80, 0xca62c1d6
    pop {r4-r11, pc}
    .ltorg
    .purgem sha1Words
    .purgem sha1Words20
    )");
}

// w[t-7] and w[t-6] lie across an 8-byte boundary: ARMv5TE's ldrd needs
// one within.
#if __ARM_ARCH >= 6
#define LOAD_W7_W6 "ldrd r10, r11, [r0, #-28]\n"
#else
#define LOAD_W7_W6 "ldr r10, [r0, #-28]\nldr r11, [r0, #-24]\n"
#endif

// w: the 64 words of SHA-256's schedule, wk: the same with the constants.
// r0 and r1 the next word of each, r9 the next constant, r4-r7 the last two
// words and the two made (their roles turn every step).
[[gnu::naked]] void sha256ArmSchedule(uint32_t* /*w*/, uint32_t* /*wk*/, const uint32_t* /*constants*/)
{
    asm(R"(
    @ sha256Words w2, w1, x, y: w[t] into x and w[t+1] into y from
    @ w[t-2] and w[t-1] in w2 and w1. Each small sigma is
    @ ror(v ^ ror(v, n), m) ^ (v >> k), the outer rotation folded.
    .macro sha256Words w2, w1, x, y
    ldrd r2, r3, [r0, #-64]
    ldr r8, [r0, #-56]
    )" LOAD_W7_W6 R"(
    add r2, r2, r10
    eor r12, r3, r3, ror #11
    mov lr, r3, lsr #3
    eor lr, lr, r12, ror #7
    add r2, r2, lr
    eor r12, \w2, \w2, ror #2
    mov lr, \w2, lsr #10
    eor lr, lr, r12, ror #17
    add \x, r2, lr
    add r3, r3, r11
    eor r12, r8, r8, ror #11
    mov lr, r8, lsr #3
    eor lr, lr, r12, ror #7
    add r3, r3, lr
    eor r12, \w1, \w1, ror #2
    mov lr, \w1, lsr #10
    eor lr, lr, r12, ror #17
    add \y, r3, lr
    strd \x, \y, [r0], #8
    ldrd r2, r3, [r9], #8
    add r2, r2, \x
    add r3, r3, \y
    strd r2, r3, [r1], #8
    .endm

    push {r4-r11, lr}
    add r0, r0, #64
    add r1, r1, #64
    add r9, r2, #64
    add r8, r0, #192
    push {r8}
    ldr r6, [r0, #-8]
    ldr r7, [r0, #-4]
1:
    sha256Words r6, r7, r4, r5
    sha256Words r4, r5, r6, r7
    ldr r8, [sp]
    cmp r0, r8
    bne 1b
    pop {r8}
    pop {r4-r11, pc}
    .purgem sha256Words
    )");
}

void sha1Arm(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    alignas(8) uint32_t w[80];
    alignas(8) uint32_t wk[80];
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        for (size_t t = 0; t < 16; t++) {
            w[t] = base::load32be(blocks + 4 * t);
            wk[t] = w[t] + 0x5a827999;
        }
        sha1ArmSchedule(w, wk);
        sha1ArmRounds(state, wk);
    }
}

void sha256Arm(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    alignas(8) uint32_t w[64];
    alignas(8) uint32_t wk[64];
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        for (size_t t = 0; t < 16; t++) {
            w[t] = base::load32be(blocks + 4 * t);
            wk[t] = w[t] + sha256RoundConstants[t];
        }
        sha256ArmSchedule(w, wk, sha256RoundConstants);
        sha256ArmRounds(state, wk);
    }
}

} // namespace digest::accelerated

#endif
