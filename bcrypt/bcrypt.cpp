#include "bcrypt/bcrypt.hpp"

#include "bcrypt/blowfish.hpp"
#include "base/endian.hpp"
#include "base/format.hpp"
#include "base/intparse.hpp"
#include "bcrypt/radix64.hpp"

#include <algorithm>
#include <cstring>

namespace bcrypt {

namespace {

constexpr size_t minHashedSize = 59;
constexpr size_t saltTextSize = radix64::length(saltSize);
// Hash strings carry only the first 23 of the 24 result bytes.
constexpr size_t keptResultSize = resultSize - 1;
constexpr size_t hashTextSize = radix64::length(keptResultSize);
constexpr size_t maxKeySize = 72;
constexpr char magicText[] = "OrpheanBeholderScryDoubt";

base::Error costError(int32_t cost)
{
    return base::errorf("bcrypt: cost %d is outside allowed range (%d,%d)", cost, minCost, maxCost);
}

// "$", versions, "$", two-digit cost, "$", salt text and exactly 31 bytes of hash text.
std::string rebuild(const Parsed& parsed, std::string_view hashText)
{
    std::string out = "$";
    out += static_cast<char>(parsed.major);
    if (parsed.minor) {
        out += static_cast<char>(*parsed.minor);
    }
    out += '$';
    out += static_cast<char>('0' + parsed.cost / 10);
    out += static_cast<char>('0' + parsed.cost % 10);
    out += '$';
    out += parsed.saltText;
    out += hashText.substr(0, hashTextSize);
    out.resize(out.size() + hashTextSize - std::min(hashText.size(), hashTextSize), '\0');
    return out;
}

std::string encodeResult(std::string_view password, int32_t cost, const uint8_t salt[saltSize])
{
    uint8_t result[resultSize];
    raw(password, cost, salt, result);
    std::string text = radix64::encode(result, keptResultSize);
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

// The key schedule's frames, below raw's, keep what the compiler spilled there
// (chain values of the salted expansion, from which a password guess can be
// checked at the cost of one expansion instead of 2^cost). They take under 256
// bytes on every target (-fstack-usage, and the stack looked at after a hash);
// more is cleared, for other compilers and options.
constexpr size_t stackWipeBytes = 2048;

// Clears the stack just below the caller's frame, where its callees' frames
// were. Never inlined, so that its own frame is that place; explicit_bzero is
// not left out as a store to memory about to die would be.
[[gnu::noinline]] void wipeStackBelowCaller()
{
    unsigned char area[stackWipeBytes];
    explicit_bzero(area, sizeof area);
}

} // namespace

void raw(std::string_view password, int32_t cost, const uint8_t salt[saltSize],
               uint8_t out[resultSize])
{
    uint8_t key[maxKeySize];
    size_t copied = std::min(password.size(), maxKeySize);
    std::memcpy(key, password.data(), copied);
    size_t keySize = copied;
    if (keySize < maxKeySize) {
        key[keySize++] = 0;
    }
    uint32_t keyWords[18];
    uint32_t saltWords[18];
    blowfish::cycleKey(key, keySize, keyWords);
    blowfish::cycleKey(salt, saltSize, saltWords);

    blowfish::State state;
    blowfish::init(state);
    blowfish::expandSalted(state, keyWords, saltWords);
    const uint32_t rounds = uint32_t(1) << cost;
    for (uint32_t i = 0; i < rounds; i++) {
        blowfish::expand(state, keyWords);
        blowfish::expand(state, saltWords);
    }

    uint32_t text[resultSize / 4];
    for (size_t i = 0; i < std::size(text); i++) {
        text[i] = base::load32be(reinterpret_cast<const uint8_t*>(magicText) + 4 * i);
    }
    for (int i = 0; i < 64; i++) {
        for (size_t j = 0; j < std::size(text); j += 2) {
            blowfish::encrypt(state, text[j], text[j + 1]);
        }
    }
    for (size_t i = 0; i < std::size(text); i++) {
        base::store32be(out + 4 * i, text[i]);
    }

    // Not the last call, so that it cannot become a jump that reuses raw's frame.
    wipeStackBelowCaller();
    explicit_bzero(key, sizeof key);
    explicit_bzero(keyWords, sizeof keyWords);
    explicit_bzero(&state, sizeof state);
    explicit_bzero(text, sizeof text);
}

std::string hashWithSalt(std::string_view password, int32_t cost, const uint8_t salt[saltSize])
{
    Parsed written{'2', 'a', cost, radix64::encode(salt, saltSize), {}};
    return rebuild(written, encodeResult(password, cost, salt));
}

base::ErrorOr<std::string> generate(std::string_view password, int32_t cost, const RandomSource& random)
{
    if (cost < minCost) {
        cost = defaultCost;
    }
    if (cost > maxCost) {
        return costError(cost);
    }
    uint8_t salt[saltSize];
    if (base::ErrorOr<void> filled = random(salt, sizeof salt); filled.isError()) {
        return filled.error();
    }
    return hashWithSalt(password, cost, salt);
}

base::ErrorOr<Parsed> parse(std::string_view hashed)
{
    if (hashed.size() < minHashedSize) {
        return base::errorf("bcrypt: hashedSecret too short to be a bcrypted password");
    }
    Parsed parsed;
    if (hashed[0] != '$') {
        return base::errorf("bcrypt: bcrypt hashes must start with '$', but hashedSecret started with '%s'",
                            base::byteAsChar(static_cast<uint8_t>(hashed[0])));
    }
    parsed.major = static_cast<uint8_t>(hashed[1]);
    if (parsed.major > '2') {
        return base::errorf("bcrypt: bcrypt algorithm version '%s' requested is newer than current version '2'",
                            base::byteAsChar(parsed.major));
    }
    // With a minor version, the byte after it is a separator that is not looked at.
    size_t at = 3;
    if (hashed[2] != '$') {
        parsed.minor = static_cast<uint8_t>(hashed[2]);
        at = 4;
    }
    base::ErrorOr<int32_t> cost = base::parseInt32(hashed.substr(at, 2));
    if (cost.isError()) {
        return cost.error();
    }
    if (cost.value() < minCost || cost.value() > maxCost) {
        return costError(cost.value());
    }
    parsed.cost = cost.value();
    at += 3; // the cost and the separator after it, which is not looked at either
    parsed.saltText = hashed.substr(at, saltTextSize);
    parsed.hashText = hashed.substr(at + saltTextSize);
    return parsed;
}

base::ErrorOr<void> compare(std::string_view hashed, std::string_view password)
{
    base::ErrorOr<Parsed> parsed = parse(hashed);
    if (parsed.isError()) {
        return parsed.error();
    }
    const Parsed& stored = parsed.value();
    uint8_t salt[saltSize];
    if (!radix64::decode(stored.saltText, salt, sizeof salt)) {
        return base::errorf("bcrypt: salt is not radix-64 text");
    }
    std::string computed = encodeResult(password, stored.cost, salt);
    if (!equalConstantTime(rebuild(stored, stored.hashText), rebuild(stored, computed))) {
        return base::errorf("bcrypt: password does not fit the hash");
    }
    return {};
}

} // namespace bcrypt
