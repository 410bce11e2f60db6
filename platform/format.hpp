// Text forms shared by the tools' messages: quoted text, hex bytes, a byte as a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The text in double quotes; a double quote or backslash gets a backslash,
// control and unprintable characters and bytes that are not valid UTF-8
// become backslash escapes (\n, \t, ..., \xNN, \u00NN).
std::string quote(std::string_view text);

// Bytes as lowercase hexadecimal, two digits per byte, high nibble first.
std::string hexLower(const uint8_t* bytes, size_t count);

// One byte as the character whose code point is the byte's value, in UTF-8.
std::string byteAsChar(uint8_t byte);

} // namespace platform
