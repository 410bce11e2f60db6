// The SHA-512 rounds and schedule (FIPS 180-4) on 32-bit ARM's integer
// registers, for the cores without NEON. Any ARM core from ARMv5TE on runs
// them: built for the build's baseline.
//
// In assembly: each 64-bit rotation is two 32-bit halves of three shifted
// terms, and ARM shifts an operand for free, so a sigma is twelve
// instructions; the compiler spends over twice that.
#if defined(__arm__)

#include <cstddef>
#include <cstdint>

#include "base/endian.hpp"
#include "digest/accelerated.hpp"
#include "digest/sha512_constants.hpp"

namespace digest::accelerated {

namespace {

// w: the 80 words of the schedule, the first sixteen filled; fills the rest,
// and wk from word 16 on with the constants k added.
// Registers: r8 the next word, r9 its constant, r10 its place in wk, r11 the
// end; a 64-bit value in an even register (low half) and the next (high).
[[gnu::naked]] void sha512ArmSchedule(uint64_t* /*w*/, uint64_t* /*wk*/, const uint64_t* /*k*/)
{
    asm(R"(
    push {r4-r11, lr}
    add r8, r0, #128
    add r10, r1, #128
    add r9, r2, #128
    add r11, r0, #640
1:
    @ sigma0(w[t-15]) = ror(x, 1) ^ ror(x, 8) ^ (x >> 7)
    ldrd r0, r1, [r8, #-120]
    mov r2, r0, lsr #1
    eor r2, r2, r1, lsl #31
    eor r2, r2, r0, lsr #8
    eor r2, r2, r1, lsl #24
    eor r2, r2, r0, lsr #7
    eor r2, r2, r1, lsl #25
    mov r3, r1, lsr #1
    eor r3, r3, r0, lsl #31
    eor r3, r3, r1, lsr #8
    eor r3, r3, r0, lsl #24
    eor r3, r3, r1, lsr #7
    ldrd r0, r1, [r8, #-128]
    adds r2, r2, r0
    adc r3, r3, r1
    ldrd r0, r1, [r8, #-56]
    adds r2, r2, r0
    adc r3, r3, r1
    @ sigma1(w[t-2]) = ror(x, 19) ^ ror(x, 61) ^ (x >> 6)
    ldrd r0, r1, [r8, #-16]
    mov r4, r0, lsr #19
    eor r4, r4, r1, lsl #13
    eor r4, r4, r1, lsr #29
    eor r4, r4, r0, lsl #3
    eor r4, r4, r0, lsr #6
    eor r4, r4, r1, lsl #26
    mov r5, r1, lsr #19
    eor r5, r5, r0, lsl #13
    eor r5, r5, r0, lsr #29
    eor r5, r5, r1, lsl #3
    eor r5, r5, r1, lsr #6
    adds r2, r2, r4
    adc r3, r3, r5
    strd r2, r3, [r8], #8
    ldrd r4, r5, [r9], #8
    adds r4, r4, r2
    adc r5, r5, r3
    strd r4, r5, [r10], #8
    cmp r8, r11
    bne 1b
    pop {r4-r11, pc}
    )");
}

// v: the working words a to h at v[0] to v[7], and 80 free words below
// v[0]; wk: the 80 words of W + K. Each round stores its new a below the
// others and its new e over d, and moves the window down a word, so no word
// is moved; the final a to h are at v[-80] to v[-73].
// Registers: r12 the window (a at [r12]), lr the next W + K, r8:r9 and
// r10:r11 b ^ c of this round and a ^ b for the next (Maj reuses it).
[[gnu::naked]] void sha512ArmRounds(uint64_t* /*v*/, const uint64_t* /*wk*/)
{
    asm(R"(
    @ T1 = h + Sigma1(e) + Ch(e, f, g) + W + K; d += T1;
    @ a = T1 + Sigma0(a) + Maj(a, b, c), with Maj(a, b, c) =
    @ b ^ ((a ^ b) & (b ^ c)). bc: b ^ c, ab: where a ^ b goes.
    .macro sha512Round bcLo, bcHi, abLo, abHi
    ldrd r0, r1, [r12, #32]
    @ Sigma1(e) = ror(e, 14) ^ ror(e, 18) ^ ror(e, 41)
    mov r2, r0, lsr #14
    eor r2, r2, r1, lsl #18
    eor r2, r2, r0, lsr #18
    eor r2, r2, r1, lsl #14
    eor r2, r2, r1, lsr #9
    eor r2, r2, r0, lsl #23
    mov r3, r1, lsr #14
    eor r3, r3, r0, lsl #18
    eor r3, r3, r1, lsr #18
    eor r3, r3, r0, lsl #14
    eor r3, r3, r0, lsr #9
    eor r3, r3, r1, lsl #23
    ldrd r4, r5, [r12, #56]
    adds r2, r2, r4
    adc r3, r3, r5
    ldrd r4, r5, [lr], #8
    adds r2, r2, r4
    adc r3, r3, r5
    ldrd r4, r5, [r12, #40]
    ldrd r6, r7, [r12, #48]
    eor r4, r4, r6
    eor r5, r5, r7
    and r4, r4, r0
    and r5, r5, r1
    eor r4, r4, r6
    eor r5, r5, r7
    adds r2, r2, r4
    adc r3, r3, r5
    ldrd r4, r5, [r12, #24]
    adds r4, r4, r2
    adc r5, r5, r3
    strd r4, r5, [r12, #24]
    ldrd r0, r1, [r12]
    @ Sigma0(a) = ror(a, 28) ^ ror(a, 34) ^ ror(a, 39)
    mov r6, r0, lsr #28
    eor r6, r6, r1, lsl #4
    eor r6, r6, r1, lsr #2
    eor r6, r6, r0, lsl #30
    eor r6, r6, r1, lsr #7
    eor r6, r6, r0, lsl #25
    mov r7, r1, lsr #28
    eor r7, r7, r0, lsl #4
    eor r7, r7, r0, lsr #2
    eor r7, r7, r1, lsl #30
    eor r7, r7, r0, lsr #7
    eor r7, r7, r1, lsl #25
    adds r2, r2, r6
    adc r3, r3, r7
    ldrd r4, r5, [r12, #8]
    eor \abLo, r0, r4
    eor \abHi, r1, r5
    and r0, \abLo, \bcLo
    and r1, \abHi, \bcHi
    eor r0, r0, r4
    eor r1, r1, r5
    adds r2, r2, r0
    adc r3, r3, r1
    strd r2, r3, [r12, #-8]!
    .endm

    push {r4-r11, lr}
    mov r12, r0
    mov lr, r1
    add r0, r1, #640
    push {r0}
    ldrd r0, r1, [r12, #8]
    ldrd r2, r3, [r12, #16]
    eor r8, r0, r2
    eor r9, r1, r3
1:
    sha512Round r8, r9, r10, r11
    sha512Round r10, r11, r8, r9
    ldr r0, [sp]
    cmp lr, r0
    bne 1b
    pop {r0}
    pop {r4-r11, pc}
    .purgem sha512Round
    )");
}

} // namespace

void sha512Arm(uint64_t state[8], const uint8_t* blocks, size_t blockCount)
{
    alignas(8) uint64_t w[80];
    alignas(8) uint64_t wk[80];
    alignas(8) uint64_t v[88];
    for (size_t n = 0; n < blockCount; n++, blocks += 128) {
        for (size_t t = 0; t < 16; t++) {
            w[t] = base::load64be(blocks + 8 * t);
            wk[t] = w[t] + sha512RoundConstants[t];
        }
        sha512ArmSchedule(w, wk, sha512RoundConstants);
        for (size_t i = 0; i < 8; i++) {
            v[80 + i] = state[i];
        }
        sha512ArmRounds(v + 80, wk);
        for (size_t i = 0; i < 8; i++) {
            state[i] += v[i];
        }
    }
}

} // namespace digest::accelerated

#endif
