// The nine digests against OpenSSL's EVP digests and zlib's crc32() on random
// inputs of many lengths, each written in random pieces. The seed is fixed so
// that a failure reproduces.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "platform/digest.hpp"
#include "platform/endian.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes evpDigest(const EVP_MD* md, const Bytes& data)
{
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr), 1);
    out.resize(length);
    return out;
}

Bytes zlibCrc(const Bytes& data)
{
    Bytes out(4);
    platform::store32be(out.data(), static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    return out;
}

struct Pair {
    const char* name;
    std::unique_ptr<platform::Digest> (*ours)();
    const EVP_MD* (*evp)(); // null: zlib's CRC-32
};

const Pair pairs[] = {
    {"crc32", platform::newCrc32, nullptr},
    {"md5", platform::newMd5, EVP_md5},
    {"sha1", platform::newSha1, EVP_sha1},
    {"sha224", platform::newSha224, EVP_sha224},
    {"sha256", platform::newSha256, EVP_sha256},
    {"sha384", platform::newSha384, EVP_sha384},
    {"sha512", platform::newSha512, EVP_sha512},
    {"sha512224", platform::newSha512_224, EVP_sha512_224},
    {"sha512256", platform::newSha512_256, EVP_sha512_256},
};

Bytes oracle(const Pair& pair, const Bytes& data)
{
    return pair.evp ? evpDigest(pair.evp(), data) : zlibCrc(data);
}

// Writes data in pieces of random lengths, from empty up to a few blocks, and
// now and then one large piece so the long-input paths run too.
Bytes oursInPieces(const Pair& pair, const Bytes& data, std::mt19937& rng)
{
    auto digest = pair.ours();
    size_t done = 0;
    while (done < data.size()) {
        const size_t limit = rng() % 8 == 0 ? 20000 : 300;
        const size_t piece = std::min<size_t>(data.size() - done, rng() % (limit + 1));
        digest->write(data.data() + done, piece);
        done += piece;
    }
    Bytes out(digest->size());
    digest->sum(out.data());
    return out;
}

std::vector<size_t> testLengths()
{
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1100; n++) {
        lengths.push_back(n);
    }
    for (size_t n : {4095, 4096, 4097, 8191, 8192, 8193, 12300, 99999, 100000, 100001, 131072}) {
        lengths.push_back(n);
    }
    return lengths;
}

TEST(DigestOracle, RandomInputsInRandomPiecesMatchOpenSslAndZlib)
{
    std::mt19937 rng(1321);
    const std::vector<size_t> lengths = testLengths();
    for (const auto& pair : pairs) {
        for (size_t length : lengths) {
            Bytes data(length);
            for (auto& b : data) {
                b = static_cast<uint8_t>(rng());
            }
            ASSERT_EQ(oursInPieces(pair, data, rng), oracle(pair, data)) << pair.name << " length " << length;
        }
    }
}

} // namespace
