// SHA-1 (FIPS 180-4) for MIPS32 release 2, whose cores in routers have 32
// registers and no other way to speed it up: the sixteen words of the
// schedule stay in registers for the whole block, where the compiler keeps
// loading and storing them. MIPS32r2 is the build's baseline, so every core
// the build runs on runs this.
#include "digest/accelerated.hpp"

#if defined(DIGEST_MIPS_SHA1)

#include <cstddef>
#include <cstdint>
#include <cstring>

// state, blocks (word-aligned), blockCount (at least one).
extern "C" void digestSha1MipsBlocks(uint32_t* state, const uint8_t* blocks, size_t blockCount);

// Little-endian cores reverse the bytes of each word they load.
#if defined(__MIPSEL__)
#define BYTE_SWAP "wsbh \\x, \\x\nrotr \\x, \\x, 16\n"
#else
// Big-endian cores need no swap: lw already puts the first byte at the top of the word, as SHA-1
// wants it, so sha1Load becomes a lone lw. Bytes 61 62 63 80 load as 0x61626380 here. A
// little-endian core loads 0x80636261, wsbh turns that into 0x63806162, and the rotation by 16
// gives 0x61626380 too.
#define BYTE_SWAP ""
#endif

// Registers: v0, v1, a3, t8, t9 the working words (their roles turn each
// round), t0-t7 and s0-s7 the schedule, a0 the round constant, a1 the block,
// a2 the end, at, fp and ra scratch; the state pointer waits on the stack.
asm(R"(
    .section .text.digestSha1MipsBlocks,"ax",@progbits
    .align 2
    .globl digestSha1MipsBlocks
    .type digestSha1MipsBlocks, @function
    .ent digestSha1MipsBlocks
    .set push
    .set noat
    .set nomips16
digestSha1MipsBlocks:
    # The block's words in big-endian order.
    .macro sha1Load x, offset
    lw \x, \offset($a1)
)" BYTE_SWAP R"(
    .endm
    # w[t] = rol(w[t-3] ^ w[t-8] ^ w[t-14] ^ w[t-16], 1), in w[t-16]'s place.
    .macro sha1Word x, x14, x8, x3
    xor \x, \x, \x14
    xor \x, \x, \x8
    xor \x, \x, \x3
    rotr \x, \x, 31
    .endm
    .macro sha1Choose b, c, d
    xor $fp, \c, \d
    and $fp, $fp, \b
    xor $fp, $fp, \d
    .endm
    .macro sha1Parity b, c, d
    xor $fp, \b, \c
    xor $fp, $fp, \d
    .endm
    .macro sha1Majority b, c, d
    or $fp, \b, \c
    and $fp, $fp, \d
    and $ra, \b, \c
    or $fp, $fp, $ra
    .endm
    # e += rol(a, 5) + f(b, c, d) + w + k; b = rol(b, 30).
    .macro sha1Round f, a, b, c, d, e, x
    rotr $at, \a, 27
    addu \e, \e, \x
    addu \e, \e, $a0
    addu \e, \e, $at
    .ifc \f, choose
    sha1Choose \b, \c, \d
    .endif
    .ifc \f, parity
    sha1Parity \b, \c, \d
    .endif
    .ifc \f, majority
    sha1Majority \b, \c, \d
    .endif
    addu \e, \e, $fp
    rotr \b, \b, 2
    .endm

    addiu $sp, $sp, -48
    sw $s0, 0($sp)
    sw $s1, 4($sp)
    sw $s2, 8($sp)
    sw $s3, 12($sp)
    sw $s4, 16($sp)
    sw $s5, 20($sp)
    sw $s6, 24($sp)
    sw $s7, 28($sp)
    sw $fp, 32($sp)
    sw $ra, 36($sp)
    sw $a0, 40($sp)
    sll $a2, $a2, 6
    addu $a2, $a1, $a2
    lw $v0, 0($a0)
    lw $v1, 4($a0)
    lw $a3, 8($a0)
    lw $t8, 12($a0)
    lw $t9, 16($a0)
1:
    li $a0, 0x5a827999
    sha1Load $t0, 0
    sha1Round choose, $v0, $v1, $a3, $t8, $t9, $t0
    sha1Load $t1, 4
    sha1Round choose, $t9, $v0, $v1, $a3, $t8, $t1
    sha1Load $t2, 8
    sha1Round choose, $t8, $t9, $v0, $v1, $a3, $t2
    sha1Load $t3, 12
    sha1Round choose, $a3, $t8, $t9, $v0, $v1, $t3
    sha1Load $t4, 16
    sha1Round choose, $v1, $a3, $t8, $t9, $v0, $t4
    sha1Load $t5, 20
    sha1Round choose, $v0, $v1, $a3, $t8, $t9, $t5
    sha1Load $t6, 24
    sha1Round choose, $t9, $v0, $v1, $a3, $t8, $t6
    sha1Load $t7, 28
    sha1Round choose, $t8, $t9, $v0, $v1, $a3, $t7
    sha1Load $s0, 32
    sha1Round choose, $a3, $t8, $t9, $v0, $v1, $s0
    sha1Load $s1, 36
    sha1Round choose, $v1, $a3, $t8, $t9, $v0, $s1
    sha1Load $s2, 40
    sha1Round choose, $v0, $v1, $a3, $t8, $t9, $s2
    sha1Load $s3, 44
    sha1Round choose, $t9, $v0, $v1, $a3, $t8, $s3
    sha1Load $s4, 48
    sha1Round choose, $t8, $t9, $v0, $v1, $a3, $s4
    sha1Load $s5, 52
    sha1Round choose, $a3, $t8, $t9, $v0, $v1, $s5
    sha1Load $s6, 56
    sha1Round choose, $v1, $a3, $t8, $t9, $v0, $s6
    sha1Load $s7, 60
    sha1Round choose, $v0, $v1, $a3, $t8, $t9, $s7
    sha1Word $t0, $t2, $s0, $s5
    sha1Round choose, $t9, $v0, $v1, $a3, $t8, $t0
    sha1Word $t1, $t3, $s1, $s6
    sha1Round choose, $t8, $t9, $v0, $v1, $a3, $t1
    sha1Word $t2, $t4, $s2, $s7
    sha1Round choose, $a3, $t8, $t9, $v0, $v1, $t2
    sha1Word $t3, $t5, $s3, $t0
    sha1Round choose, $v1, $a3, $t8, $t9, $v0, $t3
    li $a0, 0x6ed9eba1
    sha1Word $t4, $t6, $s4, $t1
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $t4
    sha1Word $t5, $t7, $s5, $t2
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $t5
    sha1Word $t6, $s0, $s6, $t3
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $t6
    sha1Word $t7, $s1, $s7, $t4
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $t7
    sha1Word $s0, $s2, $t0, $t5
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $s0
    sha1Word $s1, $s3, $t1, $t6
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $s1
    sha1Word $s2, $s4, $t2, $t7
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $s2
    sha1Word $s3, $s5, $t3, $s0
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $s3
    sha1Word $s4, $s6, $t4, $s1
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $s4
    sha1Word $s5, $s7, $t5, $s2
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $s5
    sha1Word $s6, $t0, $t6, $s3
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $s6
    sha1Word $s7, $t1, $t7, $s4
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $s7
    sha1Word $t0, $t2, $s0, $s5
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $t0
    sha1Word $t1, $t3, $s1, $s6
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $t1
    sha1Word $t2, $t4, $s2, $s7
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $t2
    sha1Word $t3, $t5, $s3, $t0
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $t3
    sha1Word $t4, $t6, $s4, $t1
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $t4
    sha1Word $t5, $t7, $s5, $t2
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $t5
    sha1Word $t6, $s0, $s6, $t3
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $t6
    sha1Word $t7, $s1, $s7, $t4
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $t7
    li $a0, 0x8f1bbcdc
    sha1Word $s0, $s2, $t0, $t5
    sha1Round majority, $v0, $v1, $a3, $t8, $t9, $s0
    sha1Word $s1, $s3, $t1, $t6
    sha1Round majority, $t9, $v0, $v1, $a3, $t8, $s1
    sha1Word $s2, $s4, $t2, $t7
    sha1Round majority, $t8, $t9, $v0, $v1, $a3, $s2
    sha1Word $s3, $s5, $t3, $s0
    sha1Round majority, $a3, $t8, $t9, $v0, $v1, $s3
    sha1Word $s4, $s6, $t4, $s1
    sha1Round majority, $v1, $a3, $t8, $t9, $v0, $s4
    sha1Word $s5, $s7, $t5, $s2
    sha1Round majority, $v0, $v1, $a3, $t8, $t9, $s5
    sha1Word $s6, $t0, $t6, $s3
    sha1Round majority, $t9, $v0, $v1, $a3, $t8, $s6
    sha1Word $s7, $t1, $t7, $s4
    sha1Round majority, $t8, $t9, $v0, $v1, $a3, $s7
    sha1Word $t0, $t2, $s0, $s5
    sha1Round majority, $a3, $t8, $t9, $v0, $v1, $t0
    sha1Word $t1, $t3, $s1, $s6
    sha1Round majority, $v1, $a3, $t8, $t9, $v0, $t1
    sha1Word $t2, $t4, $s2, $s7
    sha1Round majority, $v0, $v1, $a3, $t8, $t9, $t2
    sha1Word $t3, $t5, $s3, $t0
    sha1Round majority, $t9, $v0, $v1, $a3, $t8, $t3
    sha1Word $t4, $t6, $s4, $t1
    sha1Round majority, $t8, $t9, $v0, $v1, $a3, $t4
    sha1Word $t5, $t7, $s5, $t2
    sha1Round majority, $a3, $t8, $t9, $v0, $v1, $t5
    sha1Word $t6, $s0, $s6, $t3
    sha1Round majority, $v1, $a3, $t8, $t9, $v0, $t6
    sha1Word $t7, $s1, $s7, $t4
    sha1Round majority, $v0, $v1, $a3, $t8, $t9, $t7
    sha1Word $s0, $s2, $t0, $t5
    sha1Round majority, $t9, $v0, $v1, $a3, $t8, $s0
    sha1Word $s1, $s3, $t1, $t6
    sha1Round majority, $t8, $t9, $v0, $v1, $a3, $s1
    sha1Word $s2, $s4, $t2, $t7
    sha1Round majority, $a3, $t8, $t9, $v0, $v1, $s2
    sha1Word $s3, $s5, $t3, $s0
    sha1Round majority, $v1, $a3, $t8, $t9, $v0, $s3
    li $a0, 0xca62c1d6
    sha1Word $s4, $s6, $t4, $s1
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $s4
    sha1Word $s5, $s7, $t5, $s2
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $s5
    sha1Word $s6, $t0, $t6, $s3
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $s6
    sha1Word $s7, $t1, $t7, $s4
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $s7
    sha1Word $t0, $t2, $s0, $s5
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $t0
    sha1Word $t1, $t3, $s1, $s6
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $t1
    sha1Word $t2, $t4, $s2, $s7
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $t2
    sha1Word $t3, $t5, $s3, $t0
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $t3
    sha1Word $t4, $t6, $s4, $t1
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $t4
    sha1Word $t5, $t7, $s5, $t2
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $t5
    sha1Word $t6, $s0, $s6, $t3
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $t6
    sha1Word $t7, $s1, $s7, $t4
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $t7
    sha1Word $s0, $s2, $t0, $t5
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $s0
    sha1Word $s1, $s3, $t1, $t6
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $s1
    sha1Word $s2, $s4, $t2, $t7
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $s2
    sha1Word $s3, $s5, $t3, $s0
    sha1Round parity, $v0, $v1, $a3, $t8, $t9, $s3
    sha1Word $s4, $s6, $t4, $s1
    sha1Round parity, $t9, $v0, $v1, $a3, $t8, $s4
    sha1Word $s5, $s7, $t5, $s2
    sha1Round parity, $t8, $t9, $v0, $v1, $a3, $s5
    sha1Word $s6, $t0, $t6, $s3
    sha1Round parity, $a3, $t8, $t9, $v0, $v1, $s6
    sha1Word $s7, $t1, $t7, $s4
    sha1Round parity, $v1, $a3, $t8, $t9, $v0, $s7
    lw $ra, 40($sp)
    lw $at, 0($ra)
    addu $v0, $v0, $at
    lw $at, 4($ra)
    addu $v1, $v1, $at
    lw $at, 8($ra)
    addu $a3, $a3, $at
    lw $at, 12($ra)
    addu $t8, $t8, $at
    lw $at, 16($ra)
    addu $t9, $t9, $at
    sw $v0, 0($ra)
    sw $v1, 4($ra)
    sw $a3, 8($ra)
    sw $t8, 12($ra)
    sw $t9, 16($ra)
    addiu $a1, $a1, 64
    bne $a1, $a2, 1b
    lw $s0, 0($sp)
    lw $s1, 4($sp)
    lw $s2, 8($sp)
    lw $s3, 12($sp)
    lw $s4, 16($sp)
    lw $s5, 20($sp)
    lw $s6, 24($sp)
    lw $s7, 28($sp)
    lw $fp, 32($sp)
    lw $ra, 36($sp)
    addiu $sp, $sp, 48
    jr $ra
    .purgem sha1Load
    .purgem sha1Word
    .purgem sha1Choose
    .purgem sha1Parity
    .purgem sha1Majority
    .purgem sha1Round
    .set pop
    .end digestSha1MipsBlocks
    .size digestSha1MipsBlocks, .-digestSha1MipsBlocks
)");

namespace digest::accelerated {

// Runs SHA-1 over blockCount whole 64-byte blocks and updates the five state words in place; no
// padding is added here. The five working registers change roles each round, and 80 rounds are
// sixteen full turns of five, so after the last round v0, v1, a3, t8 and t9 stand for a to e again
// and are added to state[0] to state[4] without moves. Changing the number of rounds or the order
// of their registers would break that match.
void sha1Mips(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    // The assembly tests for the end only after a block is done: it computes the end as blocks +
    // 64 * blockCount, hashes, advances by 64 and loops while the two differ. With a count of zero
    // the pointer would already be 64 past the end at the first test and would run on through
    // memory, so zero must be caught here.
    if (blockCount == 0) {
        // No blocks means no change: the state keeps its value and the blocks pointer is not read.
        return;
    }
    // The low two address bits are zero just for multiples of four, which lw requires: 0x1004 & 3
    // is 0 and goes straight to the assembly, 0x1002 & 3 is 2 and takes the copying loop. One test
    // covers the whole run, because blocks lie 64 bytes apart and 64 is a multiple of four, so the
    // blocks share one alignment.
    if ((reinterpret_cast<uintptr_t>(blocks) & 3) == 0) {
        // One call for the whole run saves and restores s0-s7, fp and ra once. Between blocks the
        // sums stay in the working registers, so the state is loaded once, though it is also
        // stored after each block. Nothing is copied: the schedule words are read straight from
        // the caller's data, which is left unchanged.
        digestSha1MipsBlocks(state, blocks, blockCount);
        // The loop below starts again at the first block, so falling through would hash the same
        // data twice into the state.
        return;
    }
    // Word loads need word-aligned data: a misaligned block is copied first.
    alignas(4) uint8_t block[64];
    // Adding 64 keeps a misaligned pointer misaligned, so each block needs its own copy: an
    // address ending in 0x01 is followed by one ending in 0x41. The blocks must go in order, since
    // each one starts from the state the last one left. Using one buffer again keeps the stack use
    // the same for any blockCount.
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        // memcpy takes any source address, and alignas(4) on the buffer gives lw the alignment it
        // needs. The bytes keep their memory order, so sha1Load treats the copy just like the
        // caller's data, with the same byte swap or none.
        std::memcpy(block, blocks, 64);
        // The count must be 1, as the buffer holds a single block and a larger count would read
        // past it. The assembly writes the new state back before it returns and loads it again on
        // the next call, so three misaligned blocks take three calls and give the same state as
        // one aligned call with a count of 3.
        digestSha1MipsBlocks(state, block, 1);
    }
}

} // namespace digest::accelerated

#endif
