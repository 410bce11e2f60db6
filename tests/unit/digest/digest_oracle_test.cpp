// The nine digests against OpenSSL's EVP digests and zlib's crc32() on random
// inputs of many lengths, each written in random pieces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digest/digest.hpp"
#include "oracle/digest_oracle.hpp"
#include "test_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes reference(const digest::Algorithm& alg, const Bytes& data)
{
    Bytes out = oracle::digest(alg.name, data.data(), data.size());
    EXPECT_FALSE(out.empty()) << alg.name << " has no oracle";
    return out;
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
            ASSERT_EQ(oursInPieces(alg, data, rng), reference(alg, data)) << alg.name << " length " << length;
        }
    }
}

} // namespace
