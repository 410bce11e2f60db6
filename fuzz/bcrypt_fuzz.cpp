// bcrypt hash strings: parsing reads its fields from where they stand, a string
// rebuilt from them parses to the same fields, and Compare accepts exactly the
// strings whose first 31 hash-text bytes are the ones computed for the password.
#include "bcrypt/bcrypt.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "fuzz/check.hpp"
#include "bcrypt/radix64.hpp"

namespace {

using bcrypt::Parsed;

constexpr size_t saltTextSize = 22;
constexpr size_t hashTextSize = 31;
// Compare runs the real computation, so the fuzzer keeps to the cheapest cost.
constexpr int32_t fuzzCost = bcrypt::minCost;

std::string twoDigits(int32_t cost)
{
    return {static_cast<char>('0' + cost / 10), static_cast<char>('0' + cost % 10)};
}

std::string rebuild(const Parsed& p, std::string_view hashText)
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

bool sameFields(const Parsed& a, const Parsed& b)
{
    return a.major == b.major && a.minor == b.minor && a.cost == b.cost && a.saltText == b.saltText &&
           a.hashText == b.hashText;
}

void checkParsed(std::string_view hashed, const Parsed& p)
{
    const size_t costAt = p.minor ? 4 : 3;
    FUZZ_CHECK(hashed.size() >= 59 && hashed[0] == '$' && p.major == static_cast<uint8_t>(hashed[1]));
    FUZZ_CHECK(p.major <= '2');
    FUZZ_CHECK(p.minor.has_value() == (hashed[2] != '$'));
    FUZZ_CHECK(!p.minor || *p.minor == static_cast<uint8_t>(hashed[2]));
    FUZZ_CHECK(p.cost >= bcrypt::minCost && p.cost <= bcrypt::maxCost);
    FUZZ_CHECK(p.saltText == hashed.substr(costAt + 3, saltTextSize));
    FUZZ_CHECK(p.hashText == hashed.substr(costAt + 3 + saltTextSize));
    FUZZ_CHECK(p.hashText.size() >= hashTextSize - 1);

    const auto again = bcrypt::parse(rebuild(p, p.hashText));
    FUZZ_CHECK(!again.isError() && sameFields(again.value(), p));
}

// Compare, at the cheap cost, against the hash text computed for the decoded salt.
void checkCompare(const Parsed& parsedAtAnyCost, std::string_view password)
{
    Parsed p = parsedAtAnyCost;
    p.cost = fuzzCost;
    const std::string hashed = rebuild(p, p.hashText);
    uint8_t salt[bcrypt::saltSize];
    const bool saltDecodes = bcrypt::radix64::decode(p.saltText, salt, sizeof salt);
    const bool fits = !bcrypt::compare(hashed, password).isError();
    if (!saltDecodes) {
        FUZZ_CHECK(!fits);
        return;
    }
    const std::string fresh = bcrypt::hashWithSalt(password, fuzzCost, salt);
    FUZZ_CHECK(fresh.size() == 60);
    const std::string computed = fresh.substr(60 - hashTextSize);
    std::string stored = p.hashText.substr(0, hashTextSize);
    stored.resize(hashTextSize, '\0');
    FUZZ_CHECK(fits == (stored == computed));

    // The computed text fits whatever the version bytes, and trailing bytes do not matter.
    FUZZ_CHECK(!bcrypt::compare(rebuild(p, computed), password).isError());
    FUZZ_CHECK(!bcrypt::compare(rebuild(p, computed + p.hashText), password).isError());
    // The fresh string is the written form and fits its password.
    const auto freshParsed = bcrypt::parse(fresh);
    FUZZ_CHECK(!freshParsed.isError() && freshParsed.value().major == '2' && freshParsed.value().minor == 'a' &&
               freshParsed.value().cost == fuzzCost && fresh.substr(3, 4) == "$04$");
    FUZZ_CHECK(!bcrypt::compare(fresh, password).isError());
    // Only the first 72 key bytes (the password and its zero byte) count.
    const bool longKey = password.size() >= 72;
    FUZZ_CHECK(!bcrypt::compare(fresh, std::string(password) + "x").isError() == longKey);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string password = input.ConsumeRandomLengthString(100);
    const std::string hashed = input.ConsumeRemainingBytesAsString();

    const auto parsed = bcrypt::parse(hashed);
    if (parsed.isError()) {
        FUZZ_CHECK(!parsed.error().message.empty());
        FUZZ_CHECK(bcrypt::compare(hashed, password).isError());
        return 0;
    }
    checkParsed(hashed, parsed.value());
    checkCompare(parsed.value(), password);
    return 0;
}
