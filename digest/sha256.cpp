// SHA-224 and SHA-256 (FIPS 180-4): one body, different initial values and lengths.
#include "digest/block_digest.hpp"
#include "digest/sha2_rounds.hpp"
#include "digest/accelerated.hpp"
#include "digest/sha256_constants.hpp"

namespace digest {

namespace {

struct Sha256Functions {
    using Word = uint32_t;
    static constexpr size_t roundCount = 64;
    // A reference, so the table isn't copied. Sha2Rounds indexes it by round number, 0 to 63, so
    // it needs an entry for each round.
    static constexpr const auto& constants = sha256RoundConstants;
    static constexpr Word bigSigma0(Word x) { return base::rotr32(x, 2) ^ base::rotr32(x, 13) ^ base::rotr32(x, 22); }
    static constexpr Word bigSigma1(Word x) { return base::rotr32(x, 6) ^ base::rotr32(x, 11) ^ base::rotr32(x, 25); }
    // The small sigmas rotate twice in a row instead of side by side: the
    // same function in fewer instructions, off the critical path.
    static constexpr Word smallSigma0(Word x) { return base::rotr32(base::rotr32(x, 11) ^ x, 7) ^ (x >> 3); }
    // Rotating by 2 and then by 17 makes 19, so this is rotr 17 ^ rotr 19 ^ shift 10. In
    // smallSigma0, 11 and then 7 make 18 beside the plain 7.
    static constexpr Word smallSigma1(Word x) { return base::rotr32(base::rotr32(x, 2) ^ x, 17) ^ (x >> 10); }
};

struct Sha256 : Sha2Rounds<Sha256Functions> {
    static constexpr size_t lengthBytes = 8;
    static constexpr ByteOrder order = ByteOrder::bigEndian;
};

// These are the low halves of the words in sha384Initial: 0xcbbb9d5dc1059ed8 ends in 0xc1059ed8.
constexpr Sha256::State sha224Initial = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};

// These are the high halves of the words in sha512Initial, in the same order.
constexpr Sha256::State sha256Initial = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// The block function of this build on a path; null: the portable one.
BlockDigest<Sha256>::Compress compressOn(Path path)
{
    // Only the cases of the target architecture are compiled in, so a path of another one reaches
    // the default and gets the portable rounds.
    switch (path) {
#if defined(__x86_64__)
    case Path::x86:
        return [](Sha256::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha256X86(state.data(), blocks, n);
        };
#elif defined(__arm__)
    case Path::armv8:
        return [](Sha256::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha256Armv8(state.data(), blocks, n);
        };
    case Path::neon:
        return [](Sha256::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha256Neon(state.data(), blocks, n);
        };
    case Path::arm:
        return [](Sha256::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha256Arm(state.data(), blocks, n);
        };
#elif defined(__aarch64__)
    case Path::armv8:
        return [](Sha256::State& state, const uint8_t* blocks, size_t n) {
            accelerated::sha256Armv8(state.data(), blocks, n);
        };
#endif
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<Digest> newSha224On(Path path)
{
    // All eight words are computed, but the digest is 28 bytes, seven words of four.
    return newBlockDigest<Sha256>(Family::sha256, path, sha224Initial, 28, compressOn(path));
}

std::unique_ptr<Digest> newSha256On(Path path)
{
    return newBlockDigest<Sha256>(Family::sha256, path, sha256Initial, 32, compressOn(path));
}

std::unique_ptr<Digest> newSha224()
{
    // SHA-224 asks for the path of Family::sha256 because both share one block function.
    return newSha224On(chosenPath(Family::sha256));
}

std::unique_ptr<Digest> newSha256()
{
    return newSha256On(chosenPath(Family::sha256));
}

} // namespace digest
