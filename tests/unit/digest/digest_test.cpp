// The nine digests against published known answers, and the streaming contract:
// any split of the input gives the one-shot digest, reset starts over, and sum
// leaves the running state alone. Runs on every build, so it also shows that
// nothing depends on the host's byte order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "digest/digest.hpp"
#include "test_support.hpp"

namespace {

using digest::Algorithm;
using digest::algorithms;
using digest::Digest;

// Digests are compared as lower-case hex, either with a table of known answers or with oneShot,
// which writes the whole message to a new object. The table is what ties the results to the
// standards; the other tests only show that different ways of writing agree, and would pass if all
// were wrong alike. Objects come from make(), so no path is named here. Because hexSum takes a
// const digest, a test can read a result and then go on writing to the same object.
std::string hexSum(const Digest& digest)
{
    std::vector<uint8_t> out(digest.size());
    digest.sum(out.data());
    return base::hexLower(out.data(), out.size());
}

// Passes the stored size rather than relying on a terminator, since random texts can contain zero
// bytes.
void writeText(Digest& digest, const std::string& text)
{
    digest.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string oneShot(const Algorithm& alg, const std::string& text)
{
    auto digest = alg.make();
    writeText(*digest, text);
    return hexSum(*digest);
}

// These strings must stay above knownAnswers: within one file, objects built at start-up are built
// in order of definition, and the table copies the strings.
const std::string million(1000000, 'a');
// With 64-byte blocks, 55 bytes, the 0x80 marker and an 8-byte length fill one block exactly: 55 +
// 1 + 8 = 64.
const std::string a55(55, 'a');
// The same limit for 128-byte blocks, whose length field has 16 bytes: 111 + 1 + 16 = 128.
const std::string a111(111, 'a');
// 56 bytes are one too many for a single 64-byte block (56 + 1 + 8 = 65), so the padding needs a
// second one. The 112 bytes of sha512Pair do the same to 128-byte blocks, at 129.
const std::string sha256Pair = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string sha512Pair = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
                               "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// The message is a std::string so that it can hold the long repeated inputs; digest is lower-case
// hex, the form hexSum returns.
struct KnownAnswer {
    const char* algorithm;
    std::string message;
    const char* digest;
};

// FIPS 180-4 examples, the RFC 1321 test suite, the CRC-32 check value, and
// (from OpenSSL) the longest messages whose padding still fits one block.
const KnownAnswer knownAnswers[] = {
    {"crc32", "", "00000000"},
    {"crc32", "123456789", "cbf43926"},
    {"crc32", "The quick brown fox jumps over the lazy dog", "414fa339"},
    {"crc32", million, "dc25bfbc"},
    {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
        "57edf4a22be3c955ac49da2e2107b67a"},
    {"md5", a55, "ef1772b6dff9a122358552954ad0df65"},
    {"md5", million, "7707d6ae4e027c70eea2a935c2296f21"},
    {"sha1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"sha1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", sha256Pair, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha1", a55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {"sha1", million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha224", "", "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
    {"sha224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"sha224", sha256Pair, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"sha224", a55, "fb0bd626a70c28541dfa781bb5cc4d7d7f56622a58f01a0b1ddd646f"},
    {"sha224", million, "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {"sha256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", sha256Pair, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256", a55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"sha256", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha384", "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {"sha384", "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"sha384", sha512Pair,
        "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"sha384", a111,
        "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcdea0b8d8e58e8fdacc80a"},
    {"sha384", million,
        "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"sha512", "",
        "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
        "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"sha512", "abc",
        "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"sha512", sha512Pair,
        "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
        "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {"sha512", a111,
        "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef8681819692176"
        "0b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
    {"sha512", million,
        "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
        "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"sha512224", "", "6ed0dd02806fa89e25de060c19d3ac86cabb87d6a0ddd05c333b84f4"},
    {"sha512224", "abc", "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"},
    {"sha512224", sha512Pair, "23fec5bb94d60b23308192640b0c453335d664734fe40e7268674af9"},
    {"sha512224", a111, "3ebe1b48e8c66acb9ae014db95b4bec93de7e9572bff41cf566bd7d0"},
    {"sha512256", "", "c672b8d1ef56ed28ab87c3622c5114069bdd3ad7b8f9737498d0c01ecef0967a"},
    {"sha512256", "abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
    {"sha512256", sha512Pair, "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a"},
    {"sha512256", a111, "0239e429f98d0ed61ee8e2a7c30afe98c1c3a80ce5dff62a107e9c538f7632ce"},
};

TEST(Digest, KnownAnswers)
{
    for (const auto& answer : knownAnswers) {
        const Algorithm* alg = digest::findAlgorithm(answer.algorithm);
        // Stops the test here, as the pointer is dereferenced next. A misspelt name in the table
        // therefore fails instead of being passed over.
        ASSERT_NE(alg, nullptr) << answer.algorithm;
        EXPECT_EQ(oneShot(*alg, answer.message), answer.digest)
            << alg->name << " of " << answer.message.size() << " bytes";
    }
}

TEST(Digest, SizeMatchesAlgorithm)
{
    for (const auto& alg : algorithms) {
        // hexSum sizes its buffer by size(), while other users can read digestBytes without making
        // an object, so the two must agree.
        EXPECT_EQ(alg.make()->size(), alg.digestBytes) << alg.name;
    }
}

std::string randomBytes(std::mt19937& rng, size_t count)
{
    std::string bytes(count, '\0');
    for (auto& b : bytes) {
        b = static_cast<char>(rng() & 0xff);
    }
    return bytes;
}

// Writes text in pieces of random lengths (empty pieces included).
void writeInPieces(Digest& digest, const std::string& text, std::mt19937& rng)
{
    size_t done = 0;
    // An empty text gets no write at all, whereas oneShot makes one of zero bytes; both must give
    // the digest of the empty message.
    while (done < text.size()) {
        // A piece has 0 to 149 bytes, so it may end inside a block, fill up a partial one or run
        // past a whole one of either size. An empty piece leaves done unchanged and the loop draws
        // again. The explicit size_t is needed where the generator's result has another type.
        const size_t piece = std::min<size_t>(text.size() - done, rng() % 150);
        writeText(digest, text.substr(done, piece));
        done += piece;
    }
}

// Lengths around where the padding spills into a second block, for both
// block sizes, and some that span several blocks.
const size_t boundaryLengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 111, 112, 113, 119, 120, 127, 128, 129, 200, 1000, 4095,
    4096, 4097, 8192, 9000};

TEST(Digest, AnySplitGivesOneShotDigest)
{
    SEEDED_RNG(rng);
    for (const auto& alg : algorithms) {
        for (size_t length : boundaryLengths) {
            const std::string text = randomBytes(rng, length);
            const std::string expected = oneShot(alg, text);
            // Each trial cuts the same text at other places, so the expected value is computed
            // once outside the loop.
            for (int trial = 0; trial < 3; trial++) {
                auto digest = alg.make();
                writeInPieces(*digest, text, rng);
                EXPECT_EQ(hexSum(*digest), expected) << alg.name << " length " << length;
            }
        }
    }
}

TEST(Digest, ResetStartsAnEmptyMessage)
{
    SEEDED_RNG(rng);
    for (const auto& alg : algorithms) {
        auto digest = alg.make();
        // 300 bytes leave 44 over for both block sizes (4 * 64 + 44 and 2 * 128 + 44), so reset
        // has to drop buffered bytes as well as the state from full blocks.
        writeText(*digest, randomBytes(rng, 300));
        digest->reset();
        EXPECT_EQ(hexSum(*digest), oneShot(alg, "")) << alg.name;
        digest->reset();
        writeText(*digest, "abc");
        EXPECT_EQ(hexSum(*digest), oneShot(alg, "abc")) << alg.name;
    }
}

TEST(Digest, SumLeavesTheRunningStateAlone)
{
    SEEDED_RNG(rng);
    for (const auto& alg : algorithms) {
        // The splits stop before any data, inside a block, at the first lengths whose padding
        // spills over (56 and 112), and exactly on block ends (64 and 128).
        for (size_t split : {size_t(0), size_t(3), size_t(56), size_t(64), size_t(112), size_t(128), size_t(500)}) {
            const std::string text = randomBytes(rng, 700);
            auto digest = alg.make();
            writeText(*digest, text.substr(0, split));
            EXPECT_EQ(hexSum(*digest), oneShot(alg, text.substr(0, split))) << alg.name << " prefix " << split;
            // A second sum would differ if the first had left its padding in the running state.
            EXPECT_EQ(hexSum(*digest), oneShot(alg, text.substr(0, split))) << alg.name << " twice " << split;
            writeText(*digest, text.substr(split));
            // The rest follows two sums, so this also shows that the length put into the padding
            // counts only the 700 message bytes.
            EXPECT_EQ(hexSum(*digest), oneShot(alg, text)) << alg.name << " after a sum at " << split;
        }
    }
}

} // namespace
