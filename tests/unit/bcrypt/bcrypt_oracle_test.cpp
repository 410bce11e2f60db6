// bcrypt against libcrypt's crypt_r with "$2b$" settings (the same computation;
// only the minor version differs), for random passwords and salts.
#include "bcrypt/bcrypt.hpp"
#include "bcrypt/radix64.hpp"
#include "test_support.hpp"

#include <crypt.h>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

TEST(BcryptOracle, MatchesCryptR)
{
    SEEDED_RNG(rng);
    std::uniform_int_distribution<int> byte(1, 255);
    struct crypt_data data {};
    for (int32_t cost : {4, 5}) {
        // Every length from empty to well past the 72-byte key limit.
        for (size_t length = 0; length <= 100; length++) {
            std::string password;
            for (size_t i = 0; i < length; i++) {
                password += static_cast<char>(byte(rng));
            }
            uint8_t salt[bcrypt::saltSize];
            for (uint8_t& b : salt) {
                b = static_cast<uint8_t>(byte(rng) - 1);
            }
            const std::string setting =
                "$2b$0" + std::to_string(cost) + "$" + bcrypt::radix64::encode(salt, sizeof salt);
            const char* expected = crypt_r(password.c_str(), setting.c_str(), &data);
            ASSERT_NE(expected, nullptr);
            ASSERT_EQ(std::string(expected, 4), "$2b$");

            const std::string ours = bcrypt::hashWithSalt(password, cost, salt);
            EXPECT_EQ(ours.substr(0, 3), "$2a");
            EXPECT_EQ(ours.substr(3), std::string(expected + 3))
                << "cost " << cost << ", password of " << length << " bytes";
            // The oracle's own string, minor version b, fits as well.
            EXPECT_FALSE(bcrypt::compare(expected, password).isError());
        }
    }
}

} // namespace
