// The radix-64 text of bcrypt hash strings: base64's bit grouping (RFC 4648)
// over the alphabet "./A-Za-z0-9", with no padding characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bcrypt::radix64 {

// Characters that encode byteCount bytes: 4 per 3 bytes, 2 for a final byte, 3 for a final pair.
constexpr size_t length(size_t byteCount) { return (byteCount * 8 + 5) / 6; }

// The unused low bits of the last character are zero.
std::string encode(const uint8_t* bytes, size_t count);

// Decodes exactly length(count) characters into count bytes; the bits of
// the last character beyond the data are ignored. False for a text of another
// length or with a character outside the alphabet; out is then undefined.
bool decode(std::string_view text, uint8_t* out, size_t count);

} // namespace bcrypt::radix64
