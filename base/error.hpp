// Error values: one formatted message, returned in place of a result instead of thrown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

struct Error {
    std::string message;
};

// Either a value or the error that kept it from being made, never both; the
// compiler warns when one is dropped unread.
template <class T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(Error error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool isError() const { return content_.index() == 1; }
    // Only when !isError().
    T& value() { return *std::get_if<0>(&content_); }
    const T& value() const { return *std::get_if<0>(&content_); }
    // Only when isError().
    const Error& error() const { return *std::get_if<1>(&content_); }

private:
    std::variant<T, Error> content_;
};

// Success, or the error of an operation that makes no value.
template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() {} // not "= default": returning {} then zeroes the whole message
    ErrorOr(Error error) : error_(std::move(error)) {}

    bool isError() const { return error_.has_value(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

// The description of an errno in lower case, no final full stop, the same
// whatever the C library; "errno N" for a number without one.
std::string errnoText(int errnum);

// "op path: description", the form every failed file operation takes.
Error sysError(std::string_view op, std::string_view path, int errnum);

} // namespace base
