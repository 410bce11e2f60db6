// Decimal integers as the tools read them from the command line and from hash strings.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <string_view>

namespace base {

// An optional "+" or "-" and one or more ASCII digits, nothing else: no blanks,
// underscores, base prefixes or decimal point. Leading zeros are allowed. The
// value must fit in a signed 32-bit integer. The messages quote the text.
ErrorOr<int32_t> parseInt32(std::string_view text);

} // namespace base
