// bcrypt password hashing (Provos and Mazieres, "A Future-Adaptable Password Scheme",
// USENIX 1999), writing hash version 2a.
#pragma once

#include "base/error.hpp"
#include "bcrypt/random.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bcrypt {

constexpr int32_t minCost = 4;
constexpr int32_t maxCost = 31;
constexpr int32_t defaultCost = 10;
constexpr size_t saltSize = 16;
constexpr size_t resultSize = 24;

// A hash string as read: "$", major version, optional minor version and the
// byte after it, two cost bytes and the byte after them, salt text, hash text.
struct Parsed {
    uint8_t major = 0;
    std::optional<uint8_t> minor;
    int32_t cost = 0;
    std::string saltText; // 22 bytes, not examined
    std::string hashText; // every byte after the salt text, at least 30
};

// The computation itself. The key is the password and one zero byte, of which
// only the first 72 bytes take part; 2^cost rounds of key expansion.
// cost must lie in minCost..maxCost.
void raw(std::string_view password, int32_t cost, const uint8_t salt[saltSize],
               uint8_t out[resultSize]);

// The 60-byte hash string for a given salt; cost must be in range.
std::string hashWithSalt(std::string_view password, int32_t cost, const uint8_t salt[saltSize]);

// A new hash string with a salt from random. A cost below the minimum becomes
// the default; one above the maximum fails before random is asked.
base::ErrorOr<std::string> generate(std::string_view password, int32_t cost, const RandomSource& random = readRandom);

base::ErrorOr<Parsed> parse(std::string_view hashed);

// Success when password fits hashed. The stored and computed hash texts are
// compared in constant time.
base::ErrorOr<void> compare(std::string_view hashed, std::string_view password);

} // namespace bcrypt
