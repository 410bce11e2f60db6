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

std::unique_ptr<Digest> newCrc32();
std::unique_ptr<Digest> newMd5();
std::unique_ptr<Digest> newSha1();
std::unique_ptr<Digest> newSha224();
std::unique_ptr<Digest> newSha256();
std::unique_ptr<Digest> newSha384();
std::unique_ptr<Digest> newSha512();
std::unique_ptr<Digest> newSha512_224();
std::unique_ptr<Digest> newSha512_256();

struct Algorithm {
    std::string_view name;
    size_t digestBytes;
    std::unique_ptr<Digest> (*make)();
};

// Every algorithm, in the order the tools list them.
inline constexpr std::array<Algorithm, 9> algorithms = {{
    {"crc32", 4, newCrc32},
    {"md5", 16, newMd5},
    {"sha1", 20, newSha1},
    {"sha224", 28, newSha224},
    {"sha256", 32, newSha256},
    {"sha384", 48, newSha384},
    {"sha512", 64, newSha512},
    {"sha512224", 28, newSha512_224},
    {"sha512256", 32, newSha512_256},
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
