// Radix-64 text: encoding agrees with OpenSSL's base64 over the other alphabet,
// decoding is its inverse, and decoding accepts exactly the texts of the right
// length over the alphabet, ignoring only the unused low bits of the last character.
#include "bcrypt/radix64.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <openssl/evp.h>
#include <string>
#include <vector>

#include "fuzz/check.hpp"

namespace {

constexpr std::string_view alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// OpenSSL's base64 without padding, written in the bcrypt alphabet.
std::string oracleEncode(const std::vector<uint8_t>& bytes)
{
    std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    b64.resize(static_cast<size_t>(n));
    while (!b64.empty() && b64.back() == '=') {
        b64.pop_back();
    }
    for (char& c : b64) {
        c = alphabet[base64Alphabet.find(c)];
    }
    return b64;
}

// Bits of the last character that carry data, as a mask of its 6-bit value.
unsigned lastCharMask(size_t byteCount)
{
    const unsigned unused = static_cast<unsigned>(6 * bcrypt::radix64::length(byteCount) - 8 * byteCount);
    return 0x3fu & ~((1u << unused) - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const size_t count = input.ConsumeIntegralInRange<size_t>(0, 48);
    const std::string text = input.ConsumeRemainingBytesAsString();

    // Encoding, of the same bytes read as data.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const std::string encoded = bcrypt::radix64::encode(bytes.data(), bytes.size());
    FUZZ_CHECK(encoded.size() == bcrypt::radix64::length(bytes.size()));
    FUZZ_CHECK(encoded == oracleEncode(bytes));
    std::vector<uint8_t> back(bytes.size());
    FUZZ_CHECK(bcrypt::radix64::decode(encoded, back.data(), bytes.size()));
    FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), back.begin()));

    // Decoding the text as count bytes.
    std::vector<uint8_t> out(count);
    const bool valid = text.size() == bcrypt::radix64::length(count) &&
                       text.find_first_not_of(alphabet) == std::string::npos;
    FUZZ_CHECK(bcrypt::radix64::decode(text, out.data(), count) == valid);
    if (valid && count > 0) {
        const std::string again = bcrypt::radix64::encode(out.data(), count);
        FUZZ_CHECK(again.substr(0, again.size() - 1) == text.substr(0, text.size() - 1));
        const unsigned mask = lastCharMask(count);
        FUZZ_CHECK(alphabet.find(again.back()) == (alphabet.find(text.back()) & mask));
    }
    return 0;
}
