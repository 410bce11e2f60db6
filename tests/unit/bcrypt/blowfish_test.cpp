// Blowfish against published test vectors.
#include "bcrypt/blowfish.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Eric Young's published test vectors; the all-zero key runs every entry of
// the pi tables through the key schedule.
TEST(Blowfish, PublishedVectors)
{
    struct Case {
        const char* key;
        uint32_t plain[2];
        uint32_t cipher[2];
    };
    const Case cases[] = {
        {"0000000000000000", {0x00000000, 0x00000000}, {0x4ef99745, 0x6198dd78}},
        {"ffffffffffffffff", {0xffffffff, 0xffffffff}, {0x51866fd5, 0xb85ecb8a}},
        {"3000000000000000", {0x10000000, 0x00000001}, {0x7d856f9a, 0x613063f2}},
        {"0123456789abcdef", {0x11111111, 0x11111111}, {0x61f9c380, 0x2281b096}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key = testing_support::fromHex(c.key);
        bcrypt::blowfish::State state;
        bcrypt::blowfish::setKey(state, key.data(), key.size());
        uint32_t left = c.plain[0];
        uint32_t right = c.plain[1];
        bcrypt::blowfish::encrypt(state, left, right);
        EXPECT_EQ(left, c.cipher[0]) << c.key;
        EXPECT_EQ(right, c.cipher[1]) << c.key;
    }
}

} // namespace
