// Double-quoted text: the result is printable UTF-8 between two double quotes,
// and reading its escapes back gives the original bytes, so no two texts quote alike.
#include "base/format.hpp"

#include <optional>
#include <string>

#include "fuzz/check.hpp"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::optional<uint8_t> hexByte(std::string_view s, size_t at)
{
    if (at + 2 > s.size() || hexValue(s[at]) < 0 || hexValue(s[at + 1]) < 0) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(hexValue(s[at]) * 16 + hexValue(s[at + 1]));
}

// The inverse of quote, for its escapes: \" \\ \a \b \f \n \r \t \v, \xNN for a
// byte and \u00NN for a code point below U+0100, written back in UTF-8.
std::optional<std::string> unquote(std::string_view q)
{
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') {
        return std::nullopt;
    }
    q = q.substr(1, q.size() - 2);
    std::string out;
    for (size_t i = 0; i < q.size(); i++) {
        if (q[i] == '"') {
            return std::nullopt; // a bare quote inside
        }
        if (q[i] != '\\') {
            out += q[i];
            continue;
        }
        if (++i == q.size()) {
            return std::nullopt;
        }
        static constexpr std::string_view simple = "\"\"\\\\a\ab\bf\fn\nr\rt\tv\v";
        size_t s = 0;
        while (s < simple.size() && simple[s] != q[i]) {
            s += 2;
        }
        if (s < simple.size()) {
            out += simple[s + 1];
        } else if (q[i] == 'x') {
            auto b = hexByte(q, i + 1);
            if (!b) {
                return std::nullopt;
            }
            out += static_cast<char>(*b);
            i += 2;
        } else if (q[i] == 'u' && q.substr(i + 1, 2) == "00") {
            auto b = hexByte(q, i + 3);
            if (!b) {
                return std::nullopt;
            }
            out += base::byteAsChar(*b);
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Valid UTF-8 with no control character (C0, DEL or C1) left raw.
bool printableUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<uint8_t>(s[i]);
        if (b0 < 0x80) {
            if (b0 < 0x20 || b0 == 0x7f) {
                return false;
            }
            i++;
            continue;
        }
        const size_t len = b0 >= 0xf0 ? 4 : b0 >= 0xe0 ? 3 : 2;
        if (b0 < 0xc2 || b0 > 0xf4 || i + len > s.size()) {
            return false;
        }
        uint32_t cp = b0 & (0x7f >> len);
        for (size_t k = 1; k < len; k++) {
            const auto b = static_cast<uint8_t>(s[i + k]);
            if ((b & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (b & 0x3f);
        }
        const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0)) {
            return false;
        }
        i += len;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string quoted = base::quote(text);
    FUZZ_CHECK(printableUtf8(quoted));
    const std::optional<std::string> back = unquote(quoted);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == text);
    // Text that needs no escape comes out as it went in.
    if (printableUtf8(text) && text.find_first_of("\"\\") == std::string_view::npos) {
        FUZZ_CHECK(quoted == "\"" + std::string(text) + "\"");
    }
    return 0;
}
