// Blowfish and radix-64 against published values, and the bcrypt hasher's
// results, key truncation and cost rules. Costs stay at 4 and 5 so the
// emulated builds run this quickly.
#include "platform/bcrypt.hpp"
#include "platform/blowfish.hpp"
#include "platform/radix64.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Tables of expected values drive the cipher, text-coding and hashing tests; hex in them goes
// through fromHex, which makes one byte of two digits and drops an odd last digit. The published
// hash strings serve twice: their salt text is decoded and hashed with, then the whole string is
// compared, so the written salt is checked along with the hash. The generator tests swap the
// random source for one with fixed bytes and a call counter, which makes the output repeatable and
// shows whether the source was asked at all.
std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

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
        std::vector<uint8_t> key = fromHex(c.key);
        platform::BlowfishState state;
        platform::blowfishSetKey(state, key.data(), key.size());
        // Encryption works in place on the two halves, so the constant table entry is copied
        // first.
        uint32_t left = c.plain[0];
        uint32_t right = c.plain[1];
        platform::blowfishEncrypt(state, left, right);
        EXPECT_EQ(left, c.cipher[0]) << c.key;
        EXPECT_EQ(right, c.cipher[1]) << c.key;
    }
}

// Expected texts are standard base64 with its alphabet mapped onto ours.
TEST(Radix64, EncodesAndDecodesWithBase64Grouping)
{
    struct Case {
        const char* hex;
        const char* text;
    };
    // A lone byte takes two characters: ff is 111111 and 11 padded to 110000, or 63 and 48, which
    // the alphabet writes as 9 and u.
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
        std::vector<uint8_t> bytes = fromHex(c.hex);
        EXPECT_EQ(platform::radix64Encode(bytes.data(), bytes.size()), c.text);
        // The decoder is told how many bytes to expect, so the buffer has exactly that size; for
        // the empty row both pointer and count may be zero.
        std::vector<uint8_t> decoded(bytes.size());
        EXPECT_TRUE(platform::radix64Decode(c.text, decoded.data(), decoded.size())) << c.text;
        EXPECT_EQ(decoded, bytes) << c.text;
    }
}

TEST(Radix64, DecodingIgnoresSpareBitsAndRejectsForeignText)
{
    uint8_t byte = 0;
    // 9 is 111111 and z is 53, or 110101; the byte takes only the top two bits of z, and the low
    // four are dropped.
    EXPECT_TRUE(platform::radix64Decode("9z", &byte, 1));
    EXPECT_EQ(byte, 0xff);

    // One byte needs exactly two characters, so one, three or none fail, as do base64's plus and
    // padding signs and a byte above 127.
    const char* rejected[] = {"+A", "A=", "$.", "\x80.", ".", "...", ""};
    for (const char* text : rejected) {
        EXPECT_FALSE(platform::radix64Decode(text, &byte, 1)) << text;
    }
}

// The hashed text is 7 characters of version and cost, 22 of salt and 31 of hash.
struct Vector {
    std::string password;
    std::string hashed;
};

// Published bcrypt test vectors, all with canonical salt texts.
const Vector publishedVectors[] = {
    {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
    {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
     "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
    {"\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
};

TEST(Bcrypt, PublishedVectors)
{
    for (const Vector& v : publishedVectors) {
        uint8_t salt[platform::bcryptSaltSize];
        // Skips "$2a$05$". The 22 salt characters carry 132 bits for 128 bits of salt, so the last
        // one must have its low four bits zero, as O (010000) has, or the string comparison below
        // would fail.
        ASSERT_TRUE(platform::radix64Decode(v.hashed.substr(7, 22), salt, sizeof salt));
        EXPECT_EQ(platform::bcryptHashWithSalt(v.password, 5, salt), v.hashed);
        EXPECT_FALSE(platform::bcryptCompare(v.hashed, v.password)) << v.hashed;
        // A false result means a match. The extra letter goes in front because one added behind
        // the vector longer than 72 bytes would be ignored and still match.
        EXPECT_TRUE(platform::bcryptCompare(v.hashed, "x" + v.password)) << v.hashed;
    }
}

TEST(Bcrypt, OnlyTheFirst72KeyBytesCount)
{
    const std::string base(72, 'k');
    const uint8_t salt[platform::bcryptSaltSize] = {7, 6, 5, 4, 3, 2, 1};
    const std::string reference = platform::bcryptHashWithSalt(base, 4, salt);
    EXPECT_EQ(platform::bcryptHashWithSalt(base + "tail", 4, salt), reference);
    EXPECT_EQ(platform::bcryptHashWithSalt(base + std::string(500, 'z'), 4, salt), reference);
    // The 72nd byte still counts, and below 72 bytes so does the terminating zero.
    EXPECT_NE(platform::bcryptHashWithSalt(base.substr(0, 71) + "K", 4, salt), reference);
    EXPECT_NE(platform::bcryptHashWithSalt(base.substr(0, 71), 4, salt), reference);
}

// The returned source keeps a reference to calls, so the counter must outlive it. Byte i depends
// only on its index within one request.
platform::RandomSource fixedSalt(int& calls)
{
    return [&calls](uint8_t* buf, size_t count) -> platform::Err {
        calls++;
        for (size_t i = 0; i < count; i++) {
            buf[i] = static_cast<uint8_t>(0xa0 + i);
        }
        return std::nullopt;
    };
}

TEST(BcryptGenerate, UsesTheSaltFromTheSource)
{
    int calls = 0;
    platform::Result<std::string> r = platform::bcryptGenerate("secret", 4, fixedSalt(calls));
    ASSERT_FALSE(r.err);
    uint8_t salt[platform::bcryptSaltSize];
    // Asking again gives the same bytes. A generator that fetched its salt in two requests would
    // restart at 0xa0 and fail the comparison.
    fixedSalt(calls)(salt, sizeof salt);
    EXPECT_EQ(r.value, platform::bcryptHashWithSalt("secret", 4, salt));
    EXPECT_EQ(r.value.substr(0, 7), "$2a$04$");
    EXPECT_EQ(r.value.size(), 60u);
}

TEST(BcryptGenerate, CostBelowTheMinimumBecomesTheDefault)
{
    for (int32_t cost : {3, INT32_MIN}) {
        int calls = 0;
        platform::Result<std::string> r = platform::bcryptGenerate("pw", cost, fixedSalt(calls));
        ASSERT_FALSE(r.err) << cost;
        EXPECT_EQ(r.value.substr(0, 7), "$2a$10$") << cost;
    }
}

TEST(BcryptGenerate, CostAboveTheMaximumFailsBeforeAskingForRandomBytes)
{
    // 32 is the first cost past the limit; the zero call count shows that the range check comes
    // before the salt is drawn.
    for (int32_t cost : {32, INT32_MAX}) {
        int calls = 0;
        platform::Result<std::string> r = platform::bcryptGenerate("pw", cost, fixedSalt(calls));
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err->message, "bcrypt: cost " + std::to_string(cost) + " is outside allowed range (4,31)");
        EXPECT_EQ(calls, 0);
    }
}

TEST(BcryptGenerate, PassesTheRandomSourceFailureOn)
{
    platform::RandomSource failing = [](uint8_t*, size_t) -> platform::Err {
        return platform::Error{"open /dev/urandom: no such file or directory"};
    };
    platform::Result<std::string> r = platform::bcryptGenerate("pw", 4, failing);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->message, "open /dev/urandom: no such file or directory");
}

} // namespace
