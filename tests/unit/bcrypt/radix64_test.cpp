// The radix-64 text of hash strings against base64 with its alphabet mapped onto ours.
#include "bcrypt/radix64.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Expected texts are standard base64 with its alphabet mapped onto ours.
TEST(Radix64, EncodesAndDecodesWithBase64Grouping)
{
    struct Case {
        const char* hex;
        const char* text;
    };
    // The bits are taken six at a time from the top, and a short last group is filled with zeros.
    // So ff splits into 111111 and 110000, values 63 and 48, which the alphabet writes as "9u". No
    // padding characters follow.
    const Case cases[] = {
        {"", ""},
        {"00", ".."},
        {"ff", "9u"},
        {"ffff", "996"},
        {"ffffff", "9999"},
        {"01020304", ".OGB/."},
        {"00108310518720928b30d38f41149351559761969b71d79f8218a39259a7a29aabb2dbafc31cb3d35db7e39ebbf3dfbf",
         "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = testing_support::fromHex(c.hex);
        EXPECT_EQ(bcrypt::radix64::encode(bytes.data(), bytes.size()), c.text);
        std::vector<uint8_t> decoded(bytes.size());
        EXPECT_TRUE(bcrypt::radix64::decode(c.text, decoded.data(), decoded.size())) << c.text;
        EXPECT_EQ(decoded, bytes) << c.text;
    }
}

TEST(Radix64, DecodingIgnoresSpareBitsAndRejectsForeignText)
{
    uint8_t byte = 0;
    // 'z' stands for 53, or 110101: its top two bits complete the byte and the low four are
    // dropped, so "9z" decodes like "9u".
    EXPECT_TRUE(bcrypt::radix64::decode("9z", &byte, 1));
    EXPECT_EQ(byte, 0xff);

    // One byte takes exactly two characters, so the last three fail by length and the others by a
    // character outside the alphabet.
    const char* rejected[] = {"+A", "A=", "$.", "\x80.", ".", "...", ""};
    for (const char* text : rejected) {
        EXPECT_FALSE(bcrypt::radix64::decode(text, &byte, 1)) << text;
    }
}

} // namespace
