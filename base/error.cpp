#include "base/error.hpp"

#include <cctype>
#include <cstring>

namespace base {

std::string errnoText(int errnum)
{
    // strerrordesc_np never consults the locale and gives NULL for unknown numbers.
    const char* desc = strerrordesc_np(errnum);
    if (desc == nullptr || *desc == '\0') {
        return "errno " + std::to_string(errnum);
    }
    std::string text(desc);
    // Lower the leading capital of a word, but keep acronyms such as "RFS".
    if (text.size() >= 2 && std::isupper(static_cast<unsigned char>(text[0])) &&
        !std::isupper(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

Error sysError(std::string_view op, std::string_view path, int errnum)
{
    std::string msg;
    msg.reserve(op.size() + path.size() + 40);
    msg.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
    return Error{std::move(msg)};
}

} // namespace base
