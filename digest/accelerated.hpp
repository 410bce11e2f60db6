// The block functions built on processor instructions, each compiled for the
// instruction set it needs and called only once cpu.cpp has found it.
// Plain pointers rather than the portable code's types, so that the files
// built for a newer ARM generate no shared inline code another file could use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace digest::accelerated {

// The portable CRC-32 register update, for the accelerated paths' short tails.
uint32_t crc32Portable(uint32_t crc, const uint8_t* data, size_t count);

#if defined(__x86_64__)
void sha1X86(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha256X86(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
void sha512X86(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
void sha512X86Avx512(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
uint32_t crc32X86(uint32_t crc, const uint8_t* data, size_t count);
uint32_t crc32X86Wide(uint32_t crc, const uint8_t* data, size_t count);

#endif

#if defined(__mips__) && __mips_isa_rev >= 2 && _MIPS_SIM == _ABIO32
#define DIGEST_MIPS_SHA1 1
void sha1Mips(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
#endif

#if defined(__arm__)
void sha1Armv8(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha256Armv8(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
uint32_t crc32Armv8(uint32_t crc, const uint8_t* data, size_t count);
// The register after `units` 16-byte units at word-aligned data, by slicing
// over eight 256-entry tables (table k: a byte followed by k more).
uint32_t crc32ArmUnits(uint32_t crc, const uint8_t* data, size_t units, const uint32_t* tables);
void sha512Neon(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
void sha256Neon(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
void sha1Neon(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
// The rounds of one block on a schedule with the constants added (W + K).
void sha256ArmRounds(uint32_t* state, const uint32_t* wk);
void sha1ArmRounds(uint32_t* state, const uint32_t* wk);
// The same rounds on a schedule made in the integer registers (any ARM core).
void sha1Arm(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha256Arm(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
void sha512Arm(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
#endif

#if defined(__aarch64__)
void sha1Armv8(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha256Armv8(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
uint32_t crc32Armv8(uint32_t crc, const uint8_t* data, size_t count);
void sha512Armv8(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
#endif

} // namespace digest::accelerated
