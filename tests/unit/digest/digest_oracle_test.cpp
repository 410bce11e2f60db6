// The nine digests, on every path this processor runs, against OpenSSL's EVP
// digests and zlib's crc32() on random inputs of many lengths, each written in
// random pieces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "digest/cpu.hpp"
#include "digest/digest.hpp"
#include "oracle/digest_oracle.hpp"
#include "digest/in_pieces.hpp"
#include "test_support.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Fills a new random buffer for each length, digests it in random pieces and compares the bytes
// with the oracle's answer. An algorithm the oracle does not know comes back empty and is reported
// by name, apart from the mismatch that follows. Data and cuts draw on the same generator, so an
// added draw changes all later inputs.
Bytes reference(const digest::Algorithm& alg, const Bytes& data)
{
    Bytes out = oracle::digest(alg.name, data.data(), data.size());
    EXPECT_FALSE(out.empty()) << alg.name << " has no oracle";
    return out;
}

std::vector<size_t> testLengths()
{
    std::vector<size_t> lengths;
    // Running through every length up to 1100 meets each possible remainder of a 64- or 128-byte
    // block several times.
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
        for (digest::Path path : digest::paths) {
            if (!digest::canRun(alg.family, path)) {
                continue;
            }
            for (size_t length : lengths) {
                Bytes data(length);
                for (auto& b : data) {
                    b = static_cast<uint8_t>(rng());
                }
                ASSERT_EQ(testing_support::digestInPieces(alg, path, data, rng, 20000), reference(alg, data))
                    << alg.name << " on " << digest::pathName(path) << ", length " << length;
            }
        }
    }
}

} // namespace
