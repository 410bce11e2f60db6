// SHA-384, SHA-512, SHA-512/224 and SHA-512/256 (FIPS 180-4): one body; the
// variants differ only in initial values and digest length.
#include "digest/block_digest.hpp"
#include "digest/sha2_rounds.hpp"
#include "digest/accelerated.hpp"
#include "digest/sha512_constants.hpp"

namespace digest {

namespace {

struct Sha512Functions {
    using Word = uint64_t;
    static constexpr size_t roundCount = 80;
    static constexpr const auto& constants = sha512RoundConstants;
    static constexpr Word bigSigma0(Word x) { return base::rotr64(x, 28) ^ base::rotr64(x, 34) ^ base::rotr64(x, 39); }
    static constexpr Word bigSigma1(Word x) { return base::rotr64(x, 14) ^ base::rotr64(x, 18) ^ base::rotr64(x, 41); }
    // The small sigmas rotate twice in a row instead of side by side: the
    // same function in fewer instructions, off the critical path.
    static constexpr Word smallSigma0(Word x) { return base::rotr64(base::rotr64(x, 7) ^ x, 1) ^ (x >> 7); }
    // Rotating by 42 and then by 19 makes 61, so this is rotr 19 ^ rotr 61 ^ shift 6. In
    // smallSigma0, 7 and then 1 make 8 beside the plain 1.
    static constexpr Word smallSigma1(Word x) { return base::rotr64(base::rotr64(x, 42) ^ x, 19) ^ (x >> 6); }
};

// With a 64-bit size_t this unrolls sixteen rounds over a sixteen-word ring. With a 32-bit one,
// the 8-byte word is larger than size_t, so Sha2Rounds rolls the rounds and wants a schedule of 80
// words, 640 bytes.
struct Sha512 : Sha2Rounds<Sha512Functions> {
    // The message length field is 128 bits here, twice that of SHA-256.
    static constexpr size_t lengthBytes = 16;
    static constexpr ByteOrder order = ByteOrder::bigEndian;
};

constexpr Sha512::State sha384Initial = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
};

constexpr Sha512::State sha512Initial = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// With its own initial values, SHA-512/224 is not just a shortened SHA-512: the same message gives
// unrelated digests.
constexpr Sha512::State sha512_224Initial = {
    0x8c3d37c819544da2, 0x73e1996689dcd4d6, 0x1dfab7ae32ff9c82, 0x679dd514582f9fcf,
    0x0f6d2b697bd44da8, 0x77e36f7304c48942, 0x3f9d85a86a1d36c8, 0x1112e6ad91d692a1,
};

constexpr Sha512::State sha512_256Initial = {
    0x22312194fc2bf72c, 0x9f555fa3c84c64c2, 0x2393b86b6f53b151, 0x963877195940eabd,
    0x96283ee2a88effe3, 0xbe5e1e2553863992, 0x2b0199fc2c85b8aa, 0x0eb72ddc81c52ca2,
};

// The block function of this build on a path; null: the portable one.
BlockDigest<Sha512>::Compress compressOn(Path path)
{
    switch (path) {
#if defined(__x86_64__)
    case Path::x86:
        return [](Sha512::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha512X86(state.data(), blocks, n);
        };
    case Path::x86Avx512:
        return [](Sha512::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha512X86Avx512(state.data(), blocks, n);
        };
#elif defined(__arm__)
    case Path::neon:
        return [](Sha512::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha512Neon(state.data(), blocks, n);
        };
    case Path::arm:
        return [](Sha512::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha512Arm(state.data(), blocks, n);
        };
#elif defined(__aarch64__)
    // Path::armv8, which SHA-1 and SHA-256 accept, has no case here. The SHA-512 instructions are
    // a separate extension of the architecture, so they have their own path.
    case Path::armv8Sha512:
        return [](Sha512::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha512Armv8(state.data(), blocks, n);
        };
#endif
    // Path::portable ends here, as does any path without a case in this build.
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Digest> newSha384On(Path path)
{
    return newBlockDigest<Sha512>(Family::sha512, path, sha384Initial, 48, compressOn(path));
}

std::unique_ptr<Digest> newSha512On(Path path)
{
    return newBlockDigest<Sha512>(Family::sha512, path, sha512Initial, 64, compressOn(path));
}

std::unique_ptr<Digest> newSha512_224On(Path path)
{
    // 28 bytes are three and a half words, so the digest ends inside the fourth word; in
    // big-endian order its high half is the part used.
    return newBlockDigest<Sha512>(Family::sha512, path, sha512_224Initial, 28, compressOn(path));
}

std::unique_ptr<Digest> newSha512_256On(Path path)
{
    // The digest is as long as that of SHA-256 but comes from other rounds and initial values, so
    // the two can't stand in for each other.
    return newBlockDigest<Sha512>(Family::sha512, path, sha512_256Initial, 32, compressOn(path));
}

std::unique_ptr<Digest> newSha384()
{
    return newSha384On(chosenPath(Family::sha512));
}

std::unique_ptr<Digest> newSha512()
{
    return newSha512On(chosenPath(Family::sha512));
}

std::unique_ptr<Digest> newSha512_224()
{
    // The four variants ask for the path of the same family, since they run the same block
    // function.
    return newSha512_224On(chosenPath(Family::sha512));
}

std::unique_ptr<Digest> newSha512_256()
{
    return newSha512_256On(chosenPath(Family::sha512));
}

} // namespace digest
