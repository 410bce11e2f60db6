// CRC-32 (IEEE) on 32-bit ARM's integer registers, eight bytes at a time
// from eight tables (slicing by eight), for the cores without the CRC32
// instructions. Any ARM core runs it: built for the build's baseline.
//
// In assembly: the compiler keeps no eight table addresses in registers,
// and ARM needs each lookup's table in one: a load takes a base register
// plus an index register, no further offset.
#if defined(__arm__)

#include <cstddef>
#include <cstdint>

#include "digest/accelerated.hpp"

namespace digest::accelerated {

// crc: the register; data: word-aligned; units: 16-byte units; tables: the
// eight 256-entry tables, table k for a byte followed by k more.
// Registers: r4-r11 tables 0 to 7, r3 the mask 0x3fc that turns a shifted
// word into a byte's table offset, r12 and lr the two words, r2 scratch.
[[gnu::naked]] uint32_t crc32ArmUnits(uint32_t /*crc*/, const uint8_t* /*data*/, size_t /*units*/,
    const uint32_t* /*tables*/)
{
    asm(R"(
    @ crc32Eight: folds eight bytes into r0; the first word's byte 0 is
    @ followed by seven more, so it looks up table 7.
    .macro crc32Eight
    ldm r1!, {r12, lr}
    eor r12, r12, r0
    and r2, r3, r12, lsl #2
    ldr r0, [r11, r2]
    and r2, r3, r12, lsr #6
    ldr r2, [r10, r2]
    eor r0, r0, r2
    and r2, r3, r12, lsr #14
    ldr r2, [r9, r2]
    eor r0, r0, r2
    and r2, r3, r12, lsr #22
    ldr r2, [r8, r2]
    eor r0, r0, r2
    and r2, r3, lr, lsl #2
    ldr r2, [r7, r2]
    eor r0, r0, r2
    and r2, r3, lr, lsr #6
    ldr r2, [r6, r2]
    eor r0, r0, r2
    and r2, r3, lr, lsr #14
    ldr r2, [r5, r2]
    eor r0, r0, r2
    and r2, r3, lr, lsr #22
    ldr r2, [r4, r2]
    eor r0, r0, r2
    .endm

    push {r4-r11, lr}
    add r2, r1, r2, lsl #4
    push {r2}
    mov r4, r3
    add r5, r4, #1024
    add r6, r4, #2048
    add r7, r4, #3072
    add r8, r4, #4096
    add r9, r8, #1024
    add r10, r8, #2048
    add r11, r8, #3072
    mov r3, #0x3fc
    ldr r2, [sp]
    cmp r1, r2
    beq 2f
1:
    crc32Eight
    crc32Eight
    ldr r2, [sp]
    cmp r1, r2
    bne 1b
2:
    pop {r2}
    pop {r4-r11, pc}
    .purgem crc32Eight
    )");
}

} // namespace digest::accelerated

#endif
