/*
 * Converts bytes to six-bit characters and back; both directions rest on one alphabet, from which
 * the reverse table is built at compile time.
 */
#include "bcrypt/radix64.hpp"

#include <array>

namespace bcrypt::radix64 {

namespace {

constexpr char alphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint8_t notDigit = 0xff;

constexpr std::array<uint8_t, 256> digitValues = [] {
    std::array<uint8_t, 256> values{};
    values.fill(notDigit);
    for (uint8_t v = 0; v < 64; v++) {
        values[static_cast<uint8_t>(alphabet[v])] = v;
    }
    return values;
}();

} // namespace

std::string encode(const uint8_t* bytes, size_t count)
{
    std::string out;
    out.reserve(length(count));
    // Bits wait in an accumulator, most significant first, until six are at hand.
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < count; i++) {
        // Bits shifted off the top were already written out; at most 12 are pending here.
        acc = (acc << 8) | bytes[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(acc >> bits) & 0x3f];
        }
    }
    if (bits > 0) {
        // 16 bytes are 128 bits: 21 characters take 126, and the 2 left move up by 4 to form the
        // 22nd.
        out += alphabet[(acc << (6 - bits)) & 0x3f];
    }
    return out;
}

bool decode(std::string_view text, uint8_t* out, size_t count)
{
    // This also bounds the writes to out: 22 characters carry 132 bits, giving 16 bytes with 4
    // bits dropped.
    if (text.size() != length(count)) {
        return false;
    }
    uint32_t acc = 0;
    int bits = 0;
    size_t written = 0;
    for (char c : text) {
        // Without the cast, bytes above 127 would index negatively where char is signed.
        uint8_t v = digitValues[static_cast<uint8_t>(c)];
        if (v == notDigit) {
            return false;
        }
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<uint8_t>(acc >> bits);
        }
    }
    return true;
}

} // namespace bcrypt::radix64
