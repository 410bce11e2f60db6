// The SHA-1 and SHA-256 rounds (FIPS 180-4) on 32-bit ARM's integer
// registers, over a message schedule with the round constants already added
// (W + K), which the NEON code of arm_neon.cpp computes four words at a time. Any ARM core runs
// them: built for the build's baseline, not for NEON.
//
// In assembly, as the compiler neither keeps the eight working words and the
// temporaries in the fourteen registers there are nor folds the rotations
// into the instructions that use them; ARM shifts an operand for free.
#if defined(__arm__)

#include <cstdint>

#include "digest/accelerated.hpp"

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

} // namespace digest::accelerated

#endif
