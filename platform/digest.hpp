// Streaming message digests: CRC-32 (IEEE), MD5 (RFC 1321), SHA-1 and SHA-2 (FIPS 180-4).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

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

std::unique_ptr<Digest> newCrc32();
std::unique_ptr<Digest> newMd5();
std::unique_ptr<Digest> newSha1();
std::unique_ptr<Digest> newSha224();
std::unique_ptr<Digest> newSha256();
std::unique_ptr<Digest> newSha384();
std::unique_ptr<Digest> newSha512();
std::unique_ptr<Digest> newSha512_224();
std::unique_ptr<Digest> newSha512_256();

} // namespace platform
