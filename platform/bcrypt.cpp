/*
 * Turns a password, a cost and a 16-byte salt into a 60-byte hash string, and checks passwords
 * against such strings. Generating and comparing both go through encodeResult, which runs
 * bcryptRaw and encodes its result, and through rebuild, which lays the fields out as text.
 * Comparing first parses the stored string for its cost and salt, then hashes the given password
 * with them. bcryptRaw and bcryptHashWithSalt rely on their callers for a cost in range.
 */
#include "bcrypt.hpp"

#include "blowfish.hpp"
#include "endian.hpp"
#include "format.hpp"
#include "intparse.hpp"
#include "radix64.hpp"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// The shortest string accepted: 7 bytes of prefix such as "$2a$10$", 22 of salt text and 30 of
// hash text, one less than rebuild writes.
constexpr size_t minHashedSize = 59;
constexpr size_t saltTextSize = radix64Length(bcryptSaltSize);
// Hash strings carry only the first 23 of the 24 result bytes.
constexpr size_t keptResultSize = bcryptResultSize - 1;
constexpr size_t hashTextSize = radix64Length(keptResultSize);
constexpr size_t maxKeySize = 72;
constexpr char magicText[] = "OrpheanBeholderScryDoubt";

Error costError(int32_t cost)
{
    return Error{"bcrypt: cost " + std::to_string(cost) + " is outside allowed range (" +
                 std::to_string(bcryptMinCost) + "," + std::to_string(bcryptMaxCost) + ")"};
}

// "$", versions, "$", two-digit cost, "$", salt text and exactly 31 bytes of hash text.
std::string rebuild(const BcryptParsed& parsed, std::string_view hashText)
{
    std::string out = "$";
    out += static_cast<char>(parsed.major);
    if (parsed.minor) {
        out += static_cast<char>(*parsed.minor);
    }
    out += '$';
    // Two digits are enough because the cost is at most 31; a cost of 5 is written "05".
    out += static_cast<char>('0' + parsed.cost / 10);
    out += static_cast<char>('0' + parsed.cost % 10);
    out += '$';
    out += parsed.saltText;
    out += hashText.substr(0, hashTextSize);
    // Hash text of 30 bytes is padded with one zero byte, so both strings that bcryptCompare
    // builds have the same length.
    out.resize(out.size() + hashTextSize - std::min(hashText.size(), hashTextSize), '\0');
    return out;
}

std::string encodeResult(std::string_view password, int32_t cost, const uint8_t salt[bcryptSaltSize])
{
    uint8_t result[bcryptResultSize];
    bcryptRaw(password, cost, salt, result);
    std::string text = radix64Encode(result, keptResultSize);
    // A plain memset of a buffer that is about to go out of scope could be optimised away;
    // explicit_bzero is not.
    explicit_bzero(result, sizeof result);
    return text;
}

// The time taken depends on the lengths only, never on where the texts differ.
bool equalConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); i++) {
        diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

void bcryptRaw(std::string_view password, int32_t cost, const uint8_t salt[bcryptSaltSize],
               uint8_t out[bcryptResultSize])
{
    uint8_t key[maxKeySize];
    size_t copied = std::min(password.size(), maxKeySize);
    std::memcpy(key, password.data(), copied);
    size_t keySize = copied;
    // A 5-byte password gives a 6-byte key; one of 72 bytes or more fills the key and gets no zero
    // byte, so bytes past the 72nd change nothing.
    if (keySize < maxKeySize) {
        key[keySize++] = 0;
    }
    uint32_t keyWords[18];
    uint32_t saltWords[18];
    blowfishCycleKey(key, keySize, keyWords);
    blowfishCycleKey(salt, bcryptSaltSize, saltWords);

    BlowfishState state;
    blowfishInit(state);
    blowfishExpandSalted(state, keyWords, saltWords);
    // Cost 10 gives 1024 rounds. The type is unsigned because cost 31 gives 2147483648, more than
    // int32_t holds; a shift by 32 would be undefined.
    const uint32_t rounds = uint32_t(1) << cost;
    for (uint32_t i = 0; i < rounds; i++) {
        blowfishExpand(state, keyWords);
        blowfishExpand(state, saltWords);
    }

    uint32_t text[bcryptResultSize / 4];
    for (size_t i = 0; i < std::size(text); i++) {
        text[i] = load32be(reinterpret_cast<const uint8_t*>(magicText) + 4 * i);
    }
    // Each pass encrypts the three 64-bit blocks in place, so each block goes through the cipher
    // 64 times under the finished key schedule.
    for (int i = 0; i < 64; i++) {
        for (size_t j = 0; j < std::size(text); j += 2) {
            blowfishEncrypt(state, text[j], text[j + 1]);
        }
    }
    for (size_t i = 0; i < std::size(text); i++) {
        store32be(out + 4 * i, text[i]);
    }

    explicit_bzero(key, sizeof key);
    explicit_bzero(keyWords, sizeof keyWords);
    explicit_bzero(&state, sizeof state);
    explicit_bzero(text, sizeof text);
}

std::string bcryptHashWithSalt(std::string_view password, int32_t cost, const uint8_t salt[bcryptSaltSize])
{
    BcryptParsed written{'2', 'a', cost, radix64Encode(salt, bcryptSaltSize), {}};
    return rebuild(written, encodeResult(password, cost, salt));
}

Result<std::string> bcryptGenerate(std::string_view password, int32_t cost, const RandomSource& random)
{
    if (cost < bcryptMinCost) {
        cost = bcryptDefaultCost;
    }
    if (cost > bcryptMaxCost) {
        return {{}, costError(cost)};
    }
    uint8_t salt[bcryptSaltSize];
    if (Err err = random(salt, sizeof salt)) {
        return {{}, err};
    }
    return {bcryptHashWithSalt(password, cost, salt), std::nullopt};
}

Result<BcryptParsed> bcryptParse(std::string_view hashed)
{
    const auto fail = [](std::string message) { return Result<BcryptParsed>{{}, Error{std::move(message)}}; };
    // Checked first, so that the fixed indexes and substr offsets below stay inside the string.
    if (hashed.size() < minHashedSize) {
        return fail("bcrypt: hashedSecret too short to be a bcrypted password");
    }
    BcryptParsed parsed;
    if (hashed[0] != '$') {
        return fail("bcrypt: bcrypt hashes must start with '$', but hashedSecret started with '" +
                    byteAsChar(static_cast<uint8_t>(hashed[0])) + "'");
    }
    parsed.major = static_cast<uint8_t>(hashed[1]);
    if (parsed.major > '2') {
        return fail("bcrypt: bcrypt algorithm version '" + byteAsChar(parsed.major) +
                    "' requested is newer than current version '2'");
    }
    // With a minor version, the byte after it is a separator that is not looked at.
    size_t at = 3;
    // In "$2a$10$" the cost starts at offset 4 and the salt text at 7; in "$2$10$", without a
    // minor version, at 3 and 6.
    if (hashed[2] != '$') {
        parsed.minor = static_cast<uint8_t>(hashed[2]);
        at = 4;
    }
    Result<int32_t> cost = parseInt32(hashed.substr(at, 2));
    if (cost.err) {
        return {{}, cost.err};
    }
    if (cost.value < bcryptMinCost || cost.value > bcryptMaxCost) {
        return {{}, costError(cost.value)};
    }
    parsed.cost = cost.value;
    at += 3; // the cost and the separator after it, which is not looked at either
    parsed.saltText = hashed.substr(at, saltTextSize);
    parsed.hashText = hashed.substr(at + saltTextSize);
    return {std::move(parsed), std::nullopt};
}

Err bcryptCompare(std::string_view hashed, std::string_view password)
{
    Result<BcryptParsed> parsed = bcryptParse(hashed);
    if (parsed.err) {
        return parsed.err;
    }
    uint8_t salt[bcryptSaltSize];
    if (!radix64Decode(parsed.value.saltText, salt, sizeof salt)) {
        return Error{"bcrypt: salt is not radix-64 text"};
    }
    std::string computed = encodeResult(password, parsed.value.cost, salt);
    // Both strings share the other parsed fields, so only the 31 bytes of hash text decide, and
    // equal lengths keep equalConstantTime from returning early. Stored bytes after those 31 are
    // cut off by rebuild.
    if (!equalConstantTime(rebuild(parsed.value, parsed.value.hashText), rebuild(parsed.value, computed))) {
        return Error{"bcrypt: password does not fit the hash"};
    }
    return std::nullopt;
}

} // namespace platform
