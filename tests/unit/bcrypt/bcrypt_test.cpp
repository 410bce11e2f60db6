// The bcrypt hasher's results against published vectors, key truncation and
// cost rules. Costs stay at 4 and 5 so the
// emulated builds run this quickly.
#include "bcrypt/bcrypt.hpp"
#include "bcrypt/radix64.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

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
        uint8_t salt[bcrypt::saltSize];
        ASSERT_TRUE(bcrypt::radix64::decode(v.hashed.substr(7, 22), salt, sizeof salt));
        EXPECT_EQ(bcrypt::hashWithSalt(v.password, 5, salt), v.hashed);
        EXPECT_FALSE(bcrypt::compare(v.hashed, v.password).isError()) << v.hashed;
        EXPECT_TRUE(bcrypt::compare(v.hashed, "x" + v.password).isError()) << v.hashed;
    }
}

TEST(Bcrypt, OnlyTheFirst72KeyBytesCount)
{
    const std::string base(72, 'k');
    const uint8_t salt[bcrypt::saltSize] = {7, 6, 5, 4, 3, 2, 1};
    const std::string reference = bcrypt::hashWithSalt(base, 4, salt);
    EXPECT_EQ(bcrypt::hashWithSalt(base + "tail", 4, salt), reference);
    EXPECT_EQ(bcrypt::hashWithSalt(base + std::string(500, 'z'), 4, salt), reference);
    // The 72nd byte still counts, and below 72 bytes so does the terminating zero.
    EXPECT_NE(bcrypt::hashWithSalt(base.substr(0, 71) + "K", 4, salt), reference);
    EXPECT_NE(bcrypt::hashWithSalt(base.substr(0, 71), 4, salt), reference);
}

bcrypt::RandomSource fixedSalt(int& calls)
{
    return [&calls](uint8_t* buf, size_t count) -> base::ErrorOr<void> {
        calls++;
        for (size_t i = 0; i < count; i++) {
            buf[i] = static_cast<uint8_t>(0xa0 + i);
        }
        return {};
    };
}

TEST(BcryptGenerate, UsesTheSaltFromTheSource)
{
    int calls = 0;
    base::ErrorOr<std::string> r = bcrypt::generate("secret", 4, fixedSalt(calls));
    ASSERT_FALSE(r.isError());
    uint8_t salt[bcrypt::saltSize];
    ASSERT_FALSE(fixedSalt(calls)(salt, sizeof salt).isError());
    EXPECT_EQ(r.value(), bcrypt::hashWithSalt("secret", 4, salt));
    EXPECT_EQ(r.value().substr(0, 7), "$2a$04$");
    EXPECT_EQ(r.value().size(), 60u);
}

TEST(BcryptGenerate, CostBelowTheMinimumBecomesTheDefault)
{
    for (int32_t cost : {3, INT32_MIN}) {
        int calls = 0;
        base::ErrorOr<std::string> r = bcrypt::generate("pw", cost, fixedSalt(calls));
        ASSERT_FALSE(r.isError()) << cost;
        EXPECT_EQ(r.value().substr(0, 7), "$2a$10$") << cost;
    }
}

TEST(BcryptGenerate, CostAboveTheMaximumFailsBeforeAskingForRandomBytes)
{
    for (int32_t cost : {32, INT32_MAX}) {
        int calls = 0;
        base::ErrorOr<std::string> r = bcrypt::generate("pw", cost, fixedSalt(calls));
        ASSERT_TRUE(r.isError());
        EXPECT_EQ(r.error().message, "bcrypt: cost " + std::to_string(cost) + " is outside allowed range (4,31)");
        EXPECT_EQ(calls, 0);
    }
}

TEST(BcryptGenerate, PassesTheRandomSourceFailureOn)
{
    bcrypt::RandomSource failing = [](uint8_t*, size_t) -> base::ErrorOr<void> {
        return base::Error{"open /dev/urandom: no such file or directory"};
    };
    base::ErrorOr<std::string> r = bcrypt::generate("pw", 4, failing);
    ASSERT_TRUE(r.isError());
    EXPECT_EQ(r.error().message, "open /dev/urandom: no such file or directory");
}

} // namespace
