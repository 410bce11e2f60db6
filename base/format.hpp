// Messages from format strings, and the text forms they embed: quoted text,
// hex bytes, a byte as a character.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

// The text in double quotes; a double quote or backslash gets a backslash,
// control and unprintable characters and bytes that are not valid UTF-8
// become backslash escapes (\n, \t, ..., \xNN, \u00NN).
std::string quote(std::string_view text);

// Bytes as lowercase hexadecimal, two digits per byte, high nibble first.
std::string hexLower(const uint8_t* bytes, size_t count);

// One byte as the character whose code point is the byte's value, in UTF-8.
std::string byteAsChar(uint8_t byte);

// One argument of format, already in its plain text form.
class FormatArg {
public:
    FormatArg(std::string_view text) : text_(text) {}
    FormatArg(const char* text) : text_(text) {}
    FormatArg(const std::string& text) : text_(text) {}
    FormatArg(const Error& error) : text_(error.message) {}
    // Out of line: the number's text, inlined, is over half a kilobyte at
    // each call with a number.
    FormatArg(long long number);
    FormatArg(int number) : FormatArg(static_cast<long long>(number)) {}
    FormatArg(long number) : FormatArg(static_cast<long long>(number)) {}
    FormatArg(unsigned number) : FormatArg(static_cast<long long>(number)) {}
    FormatArg(const FormatArg&) = delete;
    std::string_view text() const { return text_; }

private:
    std::string owned_;
    std::string_view text_;
};

// The format with each verb replaced by the next argument: %s, %d and %v give
// the argument's plain text (an error's message for %v), %q gives it quoted,
// %% a percent sign. The verbs and arguments must match in number.
std::string formatArgs(std::string_view format, std::initializer_list<const FormatArg*> args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args)
{
    return formatArgs(fmt, {&static_cast<const FormatArg&>(FormatArg(args))...});
}

template <class... Args>
Error errorf(std::string_view fmt, const Args&... args)
{
    return Error{format(fmt, args...)};
}

} // namespace base
