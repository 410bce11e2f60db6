/*
 * Builds the texts that messages are made of. formatArgs copies a format and fills its verbs from
 * FormatArg objects in order, sending the text through quote for %q; quote in turn uses
 * utf8SequenceLength to tell whole characters from stray bytes, which it escapes. The functions
 * share nothing but the constant digit table and build their results in new strings.
 */
#include "base/format.hpp"

namespace base {

static const char hexDigits[] = "0123456789abcdef";

static void appendHexByte(std::string& out, const char* prefix, uint8_t b)
{
    out += prefix;
    out += hexDigits[b >> 4];
    out += hexDigits[b & 0xf];
}

// Length of a valid UTF-8 sequence at s (shortest form, no surrogates,
// at most U+10FFFF), or 0 when the bytes there are not one.
static size_t utf8SequenceLength(std::string_view s, size_t i, uint32_t& codePoint)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t b0 = byte(i);
    size_t len;
    uint32_t cp;
    // The lead byte fixes the length. 0xc0 and 0xc1 could only start overlong two-byte forms, and
    // above 0xf4 the code point would pass U+10FFFF, so those are refused here along with stray
    // continuation bytes.
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    } else if (b0 >= 0xc2 && b0 <= 0xdf) {
        len = 2;
        cp = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        len = 3;
        cp = b0 & 0x0f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; k++) {
        uint8_t b = byte(i + k);
        if ((b & 0xc0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    // The ranges a lead byte alone cannot rule out: 0xe0 0x80 0x80 decodes to 0, below 0x800, and
    // is refused as overlong.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) {
        return 0;
    }
    codePoint = cp;
    return len;
}

std::string quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = 0;
        size_t len = utf8SequenceLength(text, i, cp);
        if (len == 0) {
            appendHexByte(out, "\\x", static_cast<uint8_t>(text[i]));
            // Skip just the one bad byte, so a valid character right after it is still found.
            i++;
            continue;
        }
        if (len > 1) {
            // C1 controls are the only unprintable two-byte characters we escape.
            if (cp < 0xa0) {
                appendHexByte(out, "\\u00", static_cast<uint8_t>(cp));
            } else {
                out.append(text.substr(i, len));
            }
            i += len;
            continue;
        }
        // Only ASCII gets here, one byte each.
        char c = text[i++];
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7f) {
                appendHexByte(out, "\\x", static_cast<uint8_t>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string hexLower(const uint8_t* bytes, size_t count)
{
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; i++) {
        out[2 * i] = hexDigits[bytes[i] >> 4];
        out[2 * i + 1] = hexDigits[bytes[i] & 0xf];
    }
    return out;
}

std::string byteAsChar(uint8_t byte)
{
    if (byte < 0x80) {
        return std::string(1, static_cast<char>(byte));
    }
    std::string out(2, '\0');
    // The upper two bits go into the lead byte, the lower six into the second: 0xe9 becomes 0xc3
    // 0xa9.
    out[0] = static_cast<char>(0xc0 | (byte >> 6));
    out[1] = static_cast<char>(0x80 | (byte & 0x3f));
    return out;
}

} // namespace base

namespace base {

// owned_ is declared before text_ and so is built first; text_ then views it, so a memberwise copy
// would still point into the original.
FormatArg::FormatArg(long long number) : owned_(std::to_string(number)), text_(owned_) {}

std::string formatArgs(std::string_view format, std::initializer_list<const FormatArg*> args)
{
    std::string out;
    out.reserve(format.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); i++) {
        const char c = format[i];
        // A percent sign at the very end has no verb and is copied as it is.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char verb = format[++i];
        if (verb == '%') {
            out += '%';
        } else if (next == args.end()) {
            // With no argument left, the verb stays visible in the message: %s gives
            // "%!s(missing)".
            out += "%!";
            out += verb;
            out += "(missing)";
        } else {
            std::string_view text = (*next++)->text();
            if (verb == 'q') {
                out += quote(text);
            } else {
                out += text;
            }
        }
    }
    return out;
}

} // namespace base
