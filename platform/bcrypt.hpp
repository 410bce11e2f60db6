// bcrypt password hashing (Provos and Mazieres, "A Future-Adaptable Password Scheme",
// USENIX 1999), writing hash version 2a.
#pragma once

#include "platform/error.hpp"
#include "platform/random.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr int32_t bcryptMinCost = 4;
constexpr int32_t bcryptMaxCost = 31;
constexpr int32_t bcryptDefaultCost = 10;
constexpr size_t bcryptSaltSize = 16;
constexpr size_t bcryptResultSize = 24;

// A hash string as read: "$", major version, optional minor version and the
// byte after it, two cost bytes and the byte after them, salt text, hash text.
struct BcryptParsed {
    uint8_t major = 0;
    std::optional<uint8_t> minor;
    int32_t cost = 0;
    std::string saltText; // 22 bytes, not examined
    std::string hashText; // every byte after the salt text, at least 30
};

// The computation itself. The key is the password and one zero byte, of which
// only the first 72 bytes take part; 2^cost rounds of key expansion.
// cost must lie in bcryptMinCost..bcryptMaxCost.
void bcryptRaw(std::string_view password, int32_t cost, const uint8_t salt[bcryptSaltSize],
               uint8_t out[bcryptResultSize]);

// The 60-byte hash string for a given salt; cost must be in range.
std::string bcryptHashWithSalt(std::string_view password, int32_t cost, const uint8_t salt[bcryptSaltSize]);

// A new hash string with a salt from random. A cost below the minimum becomes
// the default; one above the maximum fails before random is asked.
Result<std::string> bcryptGenerate(std::string_view password, int32_t cost, const RandomSource& random = readRandom);

Result<BcryptParsed> bcryptParse(std::string_view hashed);

// Success when password fits hashed. The stored and computed hash texts are
// compared in constant time.
Err bcryptCompare(std::string_view hashed, std::string_view password);

} // namespace platform
