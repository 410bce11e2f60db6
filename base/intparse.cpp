/*
 * Parses a decimal int32_t with an optional sign, telling text that is not a number from a number
 * out of range.
 */
#include "base/intparse.hpp"

#include "base/format.hpp"

namespace base {

ErrorOr<int32_t> parseInt32(std::string_view text)
{
    const auto malformed = [&] { return ErrorOr<int32_t>(errorf("invalid integer %q", text)); };
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return malformed();
    }
    // The magnitude stops growing once past the range, so no digit count can overflow it.
    constexpr int64_t limit = int64_t(INT32_MAX) + 1;
    int64_t magnitude = 0;
    // The loop runs to the end even past the range, so "99999999999x" is reported as malformed,
    // not out of range.
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return malformed();
        }
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (c - '0');
        }
    }
    // limit is 2147483648, which only a negative number may reach: "-2147483648" passes,
    // "2147483648" does not.
    if (magnitude > (negative ? limit : limit - 1)) {
        return errorf("integer %q out of range", text);
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

} // namespace base
