// SHA-1, SHA-256 (FIPS 180-4) and CRC-32 (IEEE) on the ARMv8 instructions of
// AArch32 state (ARM Architecture Reference Manual, "Cryptographic Extension"
// and CRC32). This file alone is compiled for ARMv8 with those instructions;
// cpu.cpp calls into it only when the kernel reports them (AT_HWCAP2), so the
// ARMv7 binary still runs on cores without them. It uses intrinsics and plain
// pointers only: any out-of-line inline code it emitted could be the copy the
// linker keeps for the whole program.
#if defined(__arm__)

#include <arm_acle.h>
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "digest/accelerated.hpp"
#include "digest/sha256_constants.hpp"

namespace digest::accelerated {

namespace {

// Four big-endian words.
inline uint32x4_t loadWords(const uint8_t* p)
{
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p)));
}

// The message vectors form a ring: w[g % 4] holds the words of group g while
// it runs, and is then replaced by those of group g + 4.

// SHA-256 rounds 4g to 4g+3.
template <size_t G>
[[gnu::always_inline]] inline void sha256Group(uint32x4_t& abcd, uint32x4_t& efgh, uint32x4_t (&w)[4])
{
    const uint32x4_t msg = vaddq_u32(w[G % 4], vld1q_u32(sha256RoundConstants + 4 * G));
    if constexpr (G < 12) {
        w[G % 4] = vsha256su0q_u32(w[G % 4], w[(G + 1) % 4]);
    }
    const uint32x4_t start = abcd;
    abcd = vsha256hq_u32(abcd, efgh, msg);
    efgh = vsha256h2q_u32(efgh, start, msg);
    if constexpr (G < 12) {
        w[G % 4] = vsha256su1q_u32(w[G % 4], w[(G + 2) % 4], w[(G + 3) % 4]);
    }
}

template <size_t... G>
[[gnu::always_inline]] inline void sha256Groups(uint32x4_t& abcd, uint32x4_t& efgh, uint32x4_t (&w)[4],
    std::index_sequence<G...>)
{
    (sha256Group<G>(abcd, efgh, w), ...);
}

// SHA-1 rounds 4g to 4g+3: choose, parity, majority, parity by twenties.
template <size_t G>
[[gnu::always_inline]] inline void sha1Group(uint32x4_t& abcd, uint32_t& e, uint32x4_t (&w)[4])
{
    constexpr uint32_t constants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};
    const uint32x4_t msg = vaddq_u32(w[G % 4], vdupq_n_u32(constants[G / 5]));
    const uint32_t nextE = vsha1h_u32(vgetq_lane_u32(abcd, 0));
    if constexpr (G / 5 == 0) {
        abcd = vsha1cq_u32(abcd, e, msg);
    } else if constexpr (G / 5 == 2) {
        abcd = vsha1mq_u32(abcd, e, msg);
    } else {
        abcd = vsha1pq_u32(abcd, e, msg);
    }
    e = nextE;
    if constexpr (G < 16) {
        w[G % 4] = vsha1su1q_u32(vsha1su0q_u32(w[G % 4], w[(G + 1) % 4], w[(G + 2) % 4]), w[(G + 3) % 4]);
    }
}

template <size_t... G>
[[gnu::always_inline]] inline void sha1Groups(uint32x4_t& abcd, uint32_t& e, uint32x4_t (&w)[4],
    std::index_sequence<G...>)
{
    (sha1Group<G>(abcd, e, w), ...);
}

} // namespace

void sha256Armv8(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        const uint32x4_t abcdStart = abcd;
        const uint32x4_t efghStart = efgh;
        uint32x4_t w[4] = {loadWords(blocks), loadWords(blocks + 16), loadWords(blocks + 32), loadWords(blocks + 48)};
        sha256Groups(abcd, efgh, w, std::make_index_sequence<16>());
        abcd = vaddq_u32(abcd, abcdStart);
        efgh = vaddq_u32(efgh, efghStart);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

void sha1Armv8(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    uint32x4_t abcd = vld1q_u32(state);
    uint32_t e = state[4];
    for (size_t n = 0; n < blockCount; n++, blocks += 64) {
        const uint32x4_t abcdStart = abcd;
        const uint32_t eStart = e;
        uint32x4_t w[4] = {loadWords(blocks), loadWords(blocks + 16), loadWords(blocks + 32), loadWords(blocks + 48)};
        sha1Groups(abcd, e, w, std::make_index_sequence<20>());
        abcd = vaddq_u32(abcd, abcdStart);
        e += eStart;
    }
    vst1q_u32(state, abcd);
    state[4] = e;
}

uint32_t crc32Armv8(uint32_t crc, const uint8_t* data, size_t count)
{
    // Two words a step: the instruction's latency is more than one cycle,
    // but both depend on the register, so this only trims the loop.
    for (; count >= 8; data += 8, count -= 8) {
        uint32_t words[2];
        std::memcpy(words, data, 8);
        crc = __crc32w(__crc32w(crc, words[0]), words[1]);
    }
    for (; count > 0; data++, count--) {
        crc = __crc32b(crc, *data);
    }
    return crc;
}

} // namespace digest::accelerated

// The program as a whole targets ARMv7 with VFPv3-D16: say so in this
// object's build attributes, which the linker would otherwise raise for the
// whole binary to those of ARMv8 with NEON.
asm(".eabi_attribute Tag_CPU_name, \"7-A\"\n\t"
    ".eabi_attribute Tag_CPU_arch, 10\n\t"
    ".eabi_attribute Tag_FP_arch, 4\n\t"
    ".eabi_attribute Tag_Advanced_SIMD_arch, 0");

#endif
