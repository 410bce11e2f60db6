// SHA-1, SHA-256 (FIPS 180-4) and CRC-32 (IEEE) on the ARMv8 instructions of
// AArch64 state (ARM Architecture Reference Manual, "Cryptographic Extension"
// and CRC32). This file alone is compiled with them; cpu.cpp calls into it
// only when the kernel reports them (AT_HWCAP), so the binary still runs on
// the cores without them (Cortex-A53s and A72s sold without the extension).
// It uses intrinsics and plain pointers only: any out-of-line inline code it
// emitted could be the copy the linker keeps for the whole program.
#if defined(__aarch64__)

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

// The sixteen big-endian words of a block: one load of four registers.
inline void loadBlock(uint32x4_t (&w)[4], const uint8_t* p)
{
    const uint8x16x4_t bytes = vld1q_u8_x4(p);
    w[0] = vreinterpretq_u32_u8(vrev32q_u8(bytes.val[0]));
    w[1] = vreinterpretq_u32_u8(vrev32q_u8(bytes.val[1]));
    w[2] = vreinterpretq_u32_u8(vrev32q_u8(bytes.val[2]));
    w[3] = vreinterpretq_u32_u8(vrev32q_u8(bytes.val[3]));
}

// The message vectors form a ring: w[g % 4] holds the words of group g while
// it runs, and is then replaced by those of group g + 4.

// SHA-256 rounds 4g to 4g+3. The 64 constants stay in sixteen of the 32
// vector registers for the whole run instead of being loaded every block.
template <size_t G>
[[gnu::always_inline]] inline void sha256Group(uint32x4_t& abcd, uint32x4_t& efgh, uint32x4_t (&w)[4],
    const uint32x4_t (&k)[16])
{
    const uint32x4_t msg = vaddq_u32(w[G % 4], k[G]);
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
    const uint32x4_t (&k)[16], std::index_sequence<G...>)
{
    (sha256Group<G>(abcd, efgh, w, k), ...);
}

// SHA-1 rounds 4g to 4g+3: choose, parity, majority, parity by twenties. e
// travels as a 32-bit scalar in the vector registers (an s register).
template <size_t G>
[[gnu::always_inline]] inline void sha1Group(uint32x4_t& abcd, uint32_t& e, uint32x4_t (&w)[4], const uint32x4_t (&k)[4])
{
    const uint32x4_t msg = vaddq_u32(w[G % 4], k[G / 5]);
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
    const uint32x4_t (&k)[4], std::index_sequence<G...>)
{
    (sha1Group<G>(abcd, e, w, k), ...);
}

// Eight bytes from anywhere: AArch64 loads them unaligned in one instruction.
inline uint64_t word64(const uint8_t* p)
{
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

} // namespace

void sha256Armv8(uint32_t state[8], const uint8_t* blocks, size_t blockCount)
{
    uint32x4_t k[16];
    for (size_t i = 0; i < 16; i += 4) {
        const uint32x4x4_t four = vld1q_u32_x4(sha256RoundConstants + 4 * i);
        k[i] = four.val[0];
        k[i + 1] = four.val[1];
        k[i + 2] = four.val[2];
        k[i + 3] = four.val[3];
    }
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (const uint8_t* const end = blocks + 64 * blockCount; blocks != end; blocks += 64) {
        const uint32x4_t abcdStart = abcd;
        const uint32x4_t efghStart = efgh;
        uint32x4_t w[4];
        loadBlock(w, blocks);
        sha256Groups(abcd, efgh, w, k, std::make_index_sequence<16>());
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
    uint32_t e = state[4];
    for (const uint8_t* const end = blocks + 64 * blockCount; blocks != end; blocks += 64) {
        const uint32x4_t abcdStart = abcd;
        const uint32_t eStart = e;
        uint32x4_t w[4];
        loadBlock(w, blocks);
        sha1Groups(abcd, e, w, k, std::make_index_sequence<20>());
        abcd = vaddq_u32(abcd, abcdStart);
        e += eStart;
    }
    vst1q_u32(state, abcd);
    state[4] = e;
}

uint32_t crc32Armv8(uint32_t crc, const uint8_t* data, size_t count)
{
    // One register, eight bytes an instruction: several registers combined
    // at the end would cost more instructions than they save waiting.
    for (; count >= 64; data += 64, count -= 64) {
        for (size_t i = 0; i < 64; i += 8) {
            crc = __crc32d(crc, word64(data + i));
        }
    }
    for (; count >= 8; data += 8, count -= 8) {
        crc = __crc32d(crc, word64(data));
    }
    for (; count > 0; data++, count--) {
        crc = __crc32b(crc, *data);
    }
    return crc;
}

} // namespace digest::accelerated

#endif
