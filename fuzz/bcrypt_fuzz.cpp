// bcrypt hash strings: parsing reads its fields from where they stand, a string
// rebuilt from them parses to the same fields, and Compare accepts exactly the
// strings whose first 31 hash-text bytes are the ones computed for the password.
#include "platform/bcrypt.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "fuzz/check.hpp"
#include "platform/radix64.hpp"

namespace {

using platform::BcryptParsed;

constexpr size_t saltTextSize = 22;
constexpr size_t hashTextSize = 31;
// Compare runs the real computation, so the fuzzer keeps to the cheapest cost.
constexpr int32_t fuzzCost = platform::bcryptMinCost;

std::string twoDigits(int32_t cost)
{
    return {static_cast<char>('0' + cost / 10), static_cast<char>('0' + cost % 10)};
}

std::string rebuild(const BcryptParsed& p, std::string_view hashText)
{
    std::string out = "$";
    out += static_cast<char>(p.major);
    if (p.minor) {
        out += static_cast<char>(*p.minor);
    }
    out += "$" + twoDigits(p.cost) + "$" + p.saltText;
    out += hashText;
    return out;
}

bool sameFields(const BcryptParsed& a, const BcryptParsed& b)
{
    return a.major == b.major && a.minor == b.minor && a.cost == b.cost && a.saltText == b.saltText &&
           a.hashText == b.hashText;
}

void checkParsed(std::string_view hashed, const BcryptParsed& p)
{
    const size_t costAt = p.minor ? 4 : 3;
    FUZZ_CHECK(hashed.size() >= 59 && hashed[0] == '$' && p.major == static_cast<uint8_t>(hashed[1]));
    FUZZ_CHECK(p.major <= '2');
    FUZZ_CHECK(p.minor.has_value() == (hashed[2] != '$'));
    FUZZ_CHECK(!p.minor || *p.minor == static_cast<uint8_t>(hashed[2]));
    FUZZ_CHECK(p.cost >= platform::bcryptMinCost && p.cost <= platform::bcryptMaxCost);
    FUZZ_CHECK(p.saltText == hashed.substr(costAt + 3, saltTextSize));
    FUZZ_CHECK(p.hashText == hashed.substr(costAt + 3 + saltTextSize));
    FUZZ_CHECK(p.hashText.size() >= hashTextSize - 1);

    const auto again = platform::bcryptParse(rebuild(p, p.hashText));
    FUZZ_CHECK(!again.err && sameFields(again.value, p));
}

// Compare, at the cheap cost, against the hash text computed for the decoded salt.
void checkCompare(const BcryptParsed& parsedAtAnyCost, std::string_view password)
{
    BcryptParsed p = parsedAtAnyCost;
    p.cost = fuzzCost;
    const std::string hashed = rebuild(p, p.hashText);
    uint8_t salt[platform::bcryptSaltSize];
    const bool saltDecodes = platform::radix64Decode(p.saltText, salt, sizeof salt);
    const bool fits = !platform::bcryptCompare(hashed, password);
    if (!saltDecodes) {
        FUZZ_CHECK(!fits);
        return;
    }
    const std::string fresh = platform::bcryptHashWithSalt(password, fuzzCost, salt);
    FUZZ_CHECK(fresh.size() == 60);
    const std::string computed = fresh.substr(60 - hashTextSize);
    std::string stored = p.hashText.substr(0, hashTextSize);
    stored.resize(hashTextSize, '\0');
    FUZZ_CHECK(fits == (stored == computed));

    // The computed text fits whatever the version bytes, and trailing bytes do not matter.
    FUZZ_CHECK(!platform::bcryptCompare(rebuild(p, computed), password));
    FUZZ_CHECK(!platform::bcryptCompare(rebuild(p, computed + p.hashText), password));
    // The fresh string is the written form and fits its password.
    const auto freshParsed = platform::bcryptParse(fresh);
    FUZZ_CHECK(!freshParsed.err && freshParsed.value.major == '2' && freshParsed.value.minor == 'a' &&
               freshParsed.value.cost == fuzzCost && fresh.substr(3, 4) == "$04$");
    FUZZ_CHECK(!platform::bcryptCompare(fresh, password));
    // Only the first 72 key bytes (the password and its zero byte) count.
    const bool longKey = password.size() >= 72;
    FUZZ_CHECK(!platform::bcryptCompare(fresh, std::string(password) + "x") == longKey);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string password = input.ConsumeRandomLengthString(100);
    const std::string hashed = input.ConsumeRemainingBytesAsString();

    const auto parsed = platform::bcryptParse(hashed);
    if (parsed.err) {
        FUZZ_CHECK(!parsed.err->message.empty());
        FUZZ_CHECK(platform::bcryptCompare(hashed, password).has_value());
        return 0;
    }
    checkParsed(hashed, parsed.value);
    checkCompare(parsed.value, password);
    return 0;
}
