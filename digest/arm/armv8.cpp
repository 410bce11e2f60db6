// SHA-1, SHA-256 (FIPS 180-4) and CRC-32 (IEEE) on the ARMv8 instructions of
// AArch32 state (ARM Architecture Reference Manual, "Cryptographic Extension"
// and CRC32). This file alone is compiled for ARMv8 with those instructions;
// cpu.cpp calls into it only when the kernel reports them (AT_HWCAP2), so the
// ARMv7 binary still runs on cores without them. It uses intrinsics,
// builtins, one load in assembly and plain pointers only: any out-of-line
// inline code it emitted could be the copy the linker keeps for the whole
// program.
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

// The sixteen big-endian words of a block, and the pointer past it: two
// loads of 32 bytes into register pairs, which the compiler does not make.
inline void loadBlock(uint32x4_t (&w)[4], const uint8_t*& p)
{
    register uint8x16_t w0 asm("q4");
    register uint8x16_t w1 asm("q5");
    register uint8x16_t w2 asm("q6");
    register uint8x16_t w3 asm("q7");
    asm("vld1.8 {d8-d11}, [%[p]]!\n\tvld1.8 {d12-d15}, [%[p]]!"
        : "=w"(w0), "=w"(w1), "=w"(w2), "=w"(w3), [p] "+r"(p)
        : "m"(*reinterpret_cast<const uint8_t(*)[64]>(p)));
    w[0] = vreinterpretq_u32_u8(vrev32q_u8(w0));
    w[1] = vreinterpretq_u32_u8(vrev32q_u8(w1));
    w[2] = vreinterpretq_u32_u8(vrev32q_u8(w2));
    w[3] = vreinterpretq_u32_u8(vrev32q_u8(w3));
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

// SHA-1's e travels in lane 0 of a vector. GCC's intrinsics take it as a
// 32-bit integer and move it between the register files every four rounds;
// its builtins take the vector the instructions work on.
#if defined(__GNUC__) && !defined(__clang__)
using Sha1E = uint32x4_t;
inline Sha1E sha1E(uint32_t e)
{
    return vsetq_lane_u32(e, vdupq_n_u32(0), 0);
}
inline uint32_t sha1EWord(Sha1E e)
{
    return vgetq_lane_u32(e, 0);
}
inline Sha1E sha1NextE(uint32x4_t abcd)
{
    return __builtin_arm_crypto_sha1h(abcd);
}
inline Sha1E sha1AddE(Sha1E e, Sha1E start)
{
    return vaddq_u32(e, start);
}
template <size_t Twenty>
inline uint32x4_t sha1Rounds4(uint32x4_t abcd, Sha1E e, uint32x4_t msg)
{
    if constexpr (Twenty == 0) {
        return __builtin_arm_crypto_sha1c(abcd, e, msg);
    } else if constexpr (Twenty == 2) {
        return __builtin_arm_crypto_sha1m(abcd, e, msg);
    } else {
        return __builtin_arm_crypto_sha1p(abcd, e, msg);
    }
}
#else
using Sha1E = uint32_t;
inline Sha1E sha1E(uint32_t e)
{
    return e;
}
inline uint32_t sha1EWord(Sha1E e)
{
    return e;
}
inline Sha1E sha1NextE(uint32x4_t abcd)
{
    return vsha1h_u32(vgetq_lane_u32(abcd, 0));
}
inline Sha1E sha1AddE(Sha1E e, Sha1E start)
{
    return e + start;
}
template <size_t Twenty>
inline uint32x4_t sha1Rounds4(uint32x4_t abcd, Sha1E e, uint32x4_t msg)
{
    if constexpr (Twenty == 0) {
        return vsha1cq_u32(abcd, e, msg);
    } else if constexpr (Twenty == 2) {
        return vsha1mq_u32(abcd, e, msg);
    } else {
        return vsha1pq_u32(abcd, e, msg);
    }
}
#endif

// SHA-1 rounds 4g to 4g+3: choose, parity, majority, parity by twenties.
template <size_t G>
[[gnu::always_inline]] inline void sha1Group(uint32x4_t& abcd, Sha1E& e, uint32x4_t (&w)[4], const uint32x4_t (&k)[4])
{
    const uint32x4_t msg = vaddq_u32(w[G % 4], k[G / 5]);
    const Sha1E nextE = sha1NextE(abcd);
    abcd = sha1Rounds4<G / 5>(abcd, e, msg);
    e = nextE;
    if constexpr (G < 16) {
        w[G % 4] = vsha1su1q_u32(vsha1su0q_u32(w[G % 4], w[(G + 1) % 4], w[(G + 2) % 4]), w[(G + 3) % 4]);
    }
}

template <size_t... G>
[[gnu::always_inline]] inline void sha1Groups(uint32x4_t& abcd, Sha1E& e, uint32x4_t (&w)[4],
    const uint32x4_t (&k)[4], std::index_sequence<G...>)
{
    (sha1Group<G>(abcd, e, w, k), ...);
}

} // namespace

[[gnu::optimize("no-schedule-insns")]] void sha256Armv8(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (const uint8_t* const end = blocks + 64 * blockCount; blocks != end;) {
        const uint32x4_t abcdStart = abcd;
        const uint32x4_t efghStart = efgh;
        uint32x4_t w[4];
        loadBlock(w, blocks);
        sha256Groups(abcd, efgh, w, std::make_index_sequence<16>());
        abcd = vaddq_u32(abcd, abcdStart);
        efgh = vaddq_u32(efgh, efghStart);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

[[gnu::optimize("no-schedule-insns")]] void sha1Armv8(uint32_t state[5], const uint8_t* blocks, size_t blockCount)
{
    const uint32x4_t k[4] = {vdupq_n_u32(0x5a827999), vdupq_n_u32(0x6ed9eba1), vdupq_n_u32(0x8f1bbcdc),
        vdupq_n_u32(0xca62c1d6)};
    uint32x4_t abcd = vld1q_u32(state);
    Sha1E e = sha1E(state[4]);
    for (const uint8_t* const end = blocks + 64 * blockCount; blocks != end;) {
        const uint32x4_t abcdStart = abcd;
        const Sha1E eStart = e;
        uint32x4_t w[4];
        loadBlock(w, blocks);
        sha1Groups(abcd, e, w, k, std::make_index_sequence<20>());
        abcd = vaddq_u32(abcd, abcdStart);
        e = sha1AddE(e, eStart);
    }
    vst1q_u32(state, abcd);
    state[4] = sha1EWord(e);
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
