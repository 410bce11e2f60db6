// Error values: one formatted message, carried beside a result instead of an exception.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct Error {
    std::string message;
};

// An absent error means success.
using Err = std::optional<Error>;

template <class T>
struct Result {
    T value{};
    Err err;
};

// The system's description of an errno in lower case, no final full stop;
// "errno N" when the system has none.
std::string errnoText(int errnum);

// "op path: description", the form every failed file operation takes.
Error sysError(std::string_view op, std::string_view path, int errnum);

} // namespace platform
