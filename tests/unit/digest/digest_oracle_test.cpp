// The nine digests against OpenSSL's EVP digests and zlib's crc32() on random
// inputs of many lengths, each written in random pieces.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/endian.hpp"
#include "digest/digest.hpp"
#include "test_support.hpp"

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
    base::store32be(out.data(), static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
    return out;
}

// OpenSSL's digest for each of our algorithms; CRC-32 comes from zlib.
const EVP_MD* evpFor(std::string_view name)
{
    struct Named {
        std::string_view name;
        const EVP_MD* (*evp)();
    };
    static const Named named[] = {
        {"md5", EVP_md5},       {"sha1", EVP_sha1},     {"sha224", EVP_sha224},
        {"sha256", EVP_sha256}, {"sha384", EVP_sha384}, {"sha512", EVP_sha512},
        {"sha512224", EVP_sha512_224}, {"sha512256", EVP_sha512_256},
    };
    for (const Named& n : named) {
        if (n.name == name) {
            return n.evp();
        }
    }
    return nullptr;
}

Bytes oracle(const digest::Algorithm& alg, const Bytes& data)
{
    if (alg.name == "crc32") {
        return zlibCrc(data);
    }
    const EVP_MD* md = evpFor(alg.name);
    EXPECT_NE(md, nullptr) << alg.name << " has no oracle";
    return md != nullptr ? evpDigest(md, data) : Bytes{};
}

// Writes data in pieces of random lengths, from empty up to a few blocks, and
// now and then one large piece so the long-input paths run too.
Bytes oursInPieces(const digest::Algorithm& alg, const Bytes& data, std::mt19937& rng)
{
    auto digest = alg.make();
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
    SEEDED_RNG(rng);
    const std::vector<size_t> lengths = testLengths();
    for (const digest::Algorithm& alg : digest::algorithms) {
        for (size_t length : lengths) {
            Bytes data(length);
            for (auto& b : data) {
                b = static_cast<uint8_t>(rng());
            }
            ASSERT_EQ(oursInPieces(alg, data, rng), oracle(alg, data)) << alg.name << " length " << length;
        }
    }
}

} // namespace
