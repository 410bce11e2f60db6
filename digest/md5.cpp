// MD5 (RFC 1321).
#include "digest/block_digest.hpp"

namespace digest {

namespace {

constexpr std::array<uint32_t, 64> stepConstants = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// The constants as loads from the table: one instruction each, where an
// immediate takes two (lui and ori, movw and movt, mov and movk) on MIPS and
// ARM, and two constants come in one load pair on 64-bit ARM. The empty asm
// hides the table's contents from the compiler; being the same statement on
// the same input every time, it is computed once.
inline const uint32_t* stepConstantsInMemory()
{
    const uint32_t* k = stepConstants.data();
#if defined(__mips__) || defined(__arm__) || defined(__aarch64__)
    asm("" : "+r"(k));
#endif
    return k;
}

constexpr std::array<int, 16> rotations = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// Which message word a step adds: the four rounds walk the block in strides
// of 1, 5, 3 and 7 words.
constexpr size_t wordIndex(size_t step)
{
    const size_t i = step % 16;
    switch (step / 16) {
    case 0: return i;
    case 1: return (1 + 5 * i) % 16;
    case 2: return (5 + 3 * i) % 16;
    default: return (7 * i) % 16;
    }
}

constexpr uint32_t mix(size_t round, uint32_t b, uint32_t c, uint32_t d)
{
    switch (round) {
    case 0: return d ^ (b & (c ^ d));
    // The two terms share no bits, so adding them equals or-ing them, and the
    // compiler can add the term without b before b is known.
    case 1: return (b & d) + (c & ~d);
    case 2: return b ^ c ^ d;
    default: return c ^ (b | ~d);
    }
}

struct Md5 {
    using Word = uint32_t;
    using State = std::array<Word, 4>;
    static constexpr size_t lengthBytes = 8;
    static constexpr ByteOrder order = ByteOrder::littleEndian;
    static constexpr size_t roundCount = 64;
    static constexpr size_t unrolledRounds = roundCount;
    static constexpr size_t scheduleWords = 16;

    // One of the 64 steps. The four working words rotate roles every step,
    // so the step number picks which element plays a, b, c and d, and no
    // words are moved.
    template <size_t Step>
    static void round(State& v, Word* x, size_t /*first: always 0*/)
    {
        Word& a = v[(0 - Step) & 3];
        const Word b = v[(1 - Step) & 3];
        const Word c = v[(2 - Step) & 3];
        const Word d = v[(3 - Step) & 3];
        a += mix(Step / 16, b, c, d) + x[wordIndex(Step)] + stepConstantsInMemory()[Step];
        a = b + base::rotl32(a, rotations[(Step / 16) * 4 + Step % 4]);
    }
};

constexpr Md5::State initialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

} // namespace

// The portable rounds are the fastest known everywhere: MD5 has no other path.
std::unique_ptr<Digest> newMd5On(Path path)
{
    return newBlockDigest<Md5>(Family::md5, path, initialState, 16, nullptr);
}

std::unique_ptr<Digest> newMd5()
{
    return newMd5On(Path::portable);
}

} // namespace digest
