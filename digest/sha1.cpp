// SHA-1 (FIPS 180-4).
#include "digest/block_digest.hpp"
#include "digest/accelerated.hpp"

namespace digest {

namespace {

constexpr uint32_t roundConstants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// The constant as a load from the table: one instruction, where an immediate
// takes two (lui and ori, movw and movt) on MIPS and 32-bit ARM. The empty
// asm hides the table's contents from the compiler; being the same statement
// on the same input every time, it is computed once.
inline uint32_t roundConstant(size_t round)
{
    const uint32_t* k = roundConstants;
#if defined(__mips__) || defined(__arm__)
    asm("" : "+r"(k));
#endif
    return k[round / 20];
}

constexpr uint32_t mix(size_t round, uint32_t b, uint32_t c, uint32_t d)
{
    if (round < 20) {
        return d ^ (b & (c ^ d));
    }
    if (round < 40 || round >= 60) {
        return b ^ c ^ d;
    }
    return (b & c) | (d & (b | c));
}

struct Sha1 {
    using Word = uint32_t;
    using State = std::array<Word, 5>;
    static constexpr size_t lengthBytes = 8;
    static constexpr ByteOrder order = ByteOrder::bigEndian;
    static constexpr size_t roundCount = 80;
    static constexpr size_t unrolledRounds = roundCount;
    static constexpr size_t scheduleWords = 16;

    // One of the 80 rounds. The five working words rotate roles every round,
    // so the round number picks which element plays a to e, and no words are
    // moved. The message schedule is kept as a ring of its last sixteen words.
    template <size_t Round>
    static void round(State& v, Word* w, size_t /*first: always 0*/)
    {
        const Word a = v[(5 - Round % 5) % 5];
        Word& b = v[(6 - Round % 5) % 5];
        const Word c = v[(7 - Round % 5) % 5];
        const Word d = v[(8 - Round % 5) % 5];
        Word& e = v[(9 - Round % 5) % 5];
        if constexpr (Round >= 16) {
            w[Round & 15] = base::rotl32(w[(Round - 3) & 15] ^ w[(Round - 8) & 15] ^ w[(Round - 14) & 15] ^ w[Round & 15], 1);
        }
        e += base::rotl32(a, 5) + mix(Round, b, c, d) + roundConstant(Round) + w[Round & 15];
        b = base::rotl32(b, 30);
    }
};

constexpr Sha1::State initialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

// The block function of this build on a path; null: the portable one.
BlockDigest<Sha1>::Compress compressOn(Path path)
{
    switch (path) {
#if defined(__x86_64__)
    case Path::x86:
        return [](Sha1::State& state, const uint8_t* blocks, size_t n) { accelerated::sha1X86(state.data(), blocks, n); };
#elif defined(__arm__)
    case Path::armv8:
        return [](Sha1::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha1Armv8(state.data(), blocks, n);
        };
    case Path::neon:
        return [](Sha1::State& state, const uint8_t* blocks, size_t n) { accelerated::sha1Neon(state.data(), blocks, n); };
    case Path::arm:
        return [](Sha1::State& state, const uint8_t* blocks, size_t n) { accelerated::sha1Arm(state.data(), blocks, n); };
#elif defined(__aarch64__)
    case Path::armv8:
        return [](Sha1::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha1Armv8(state.data(), blocks, n);
        };
#elif defined(DIGEST_MIPS_SHA1)
    case Path::mips:
        return [](Sha1::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha1Mips(state.data(), blocks, n);
        };
#endif
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Digest> newSha1On(Path path)
{
    return newBlockDigest<Sha1>(Family::sha1, path, initialState, 20, compressOn(path));
}

std::unique_ptr<Digest> newSha1()
{
    return newSha1On(chosenPath(Family::sha1));
}

} // namespace digest
