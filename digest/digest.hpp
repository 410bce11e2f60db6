// Streaming message digests: CRC-32 (IEEE), MD5 (RFC 1321), SHA-1 and SHA-2
// (FIPS 180-4), and the one table that names them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace digest {

// Every digest has the same shape: reset, write any number of blocks, sum.
class Digest {
public:
    virtual ~Digest() = default;
    // Back to the start state: an empty message.
    virtual void reset() = 0;
    // Appends bytes to the message; never fails.
    virtual void write(const uint8_t* data, size_t count) = 0;
    // Writes size() digest bytes of everything written since the last reset.
    // The running state is left as it was, so more may be written after it.
    virtual void sum(uint8_t* out) const = 0;
    // The digest length in bytes.
    virtual size_t size() const = 0;
};

constexpr size_t maxDigestBytes = 64;

// Which code computes a digest: the portable C++, or code built on the
// processor's own instructions, taken only where the processor has them.
// x86Avx512 is the x86 path with 512-bit vectors where they help; on 32-bit
// ARM, armv8 is its SHA and CRC32 instructions, neon its vector unit, and arm
// code for its integer registers that every ARM core runs; mips is code for
// the registers of every MIPS32r2 core. On 64-bit ARM, armv8 is its SHA-1,
// SHA-256 and CRC32 instructions and armv8Sha512 the SHA-512 ones of ARMv8.2.
enum class Path : uint8_t { portable, x86, x86Avx512, armv8, neon, arm, mips, armv8Sha512 };
inline constexpr std::array<Path, 8> paths = {
    Path::portable, Path::x86, Path::x86Avx512, Path::armv8, Path::neon, Path::arm, Path::mips, Path::armv8Sha512};

// Algorithms that share one block function, and so one choice of path.
enum class Family : uint8_t { crc32, md5, sha1, sha256, sha512 };

std::unique_ptr<Digest> newCrc32();
std::unique_ptr<Digest> newMd5();
std::unique_ptr<Digest> newSha1();
std::unique_ptr<Digest> newSha224();
std::unique_ptr<Digest> newSha256();
std::unique_ptr<Digest> newSha384();
std::unique_ptr<Digest> newSha512();
std::unique_ptr<Digest> newSha512_224();
std::unique_ptr<Digest> newSha512_256();

// The same digests on a given path, or null where this build or this
// processor cannot run it; the functions above take the path chosen for
// the process (see digest/cpu.hpp).
std::unique_ptr<Digest> newCrc32On(Path path);
std::unique_ptr<Digest> newMd5On(Path path);
std::unique_ptr<Digest> newSha1On(Path path);
std::unique_ptr<Digest> newSha224On(Path path);
std::unique_ptr<Digest> newSha256On(Path path);
std::unique_ptr<Digest> newSha384On(Path path);
std::unique_ptr<Digest> newSha512On(Path path);
std::unique_ptr<Digest> newSha512_224On(Path path);
std::unique_ptr<Digest> newSha512_256On(Path path);

struct Algorithm {
    std::string_view name;
    size_t digestBytes;
    std::unique_ptr<Digest> (*make)();
    Family family;
    std::unique_ptr<Digest> (*makeOn)(Path path);
};

// Every algorithm, in the order the tools list them.
inline constexpr std::array<Algorithm, 9> algorithms = {{
    {"crc32", 4, newCrc32, Family::crc32, newCrc32On},
    {"md5", 16, newMd5, Family::md5, newMd5On},
    {"sha1", 20, newSha1, Family::sha1, newSha1On},
    {"sha224", 28, newSha224, Family::sha256, newSha224On},
    {"sha256", 32, newSha256, Family::sha256, newSha256On},
    {"sha384", 48, newSha384, Family::sha512, newSha384On},
    {"sha512", 64, newSha512, Family::sha512, newSha512On},
    {"sha512224", 28, newSha512_224, Family::sha512, newSha512_224On},
    {"sha512256", 32, newSha512_256, Family::sha512, newSha512_256On},
}};

// The algorithm of that name, or null.
constexpr const Algorithm* findAlgorithm(std::string_view name)
{
    for (const Algorithm& a : algorithms) {
        if (a.name == name) {
            return &a;
        }
    }
    return nullptr;
}

} // namespace digest
