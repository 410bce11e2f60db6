// Decimal integers as the tools read them from the command line and from hash strings.
#pragma once

#include "platform/error.hpp"

#include <cstdint>
#include <string_view>

namespace platform {

// An optional "+" or "-" and one or more ASCII digits, nothing else: no blanks,
// underscores, base prefixes or decimal point. Leading zeros are allowed. The
// value must fit in a signed 32-bit integer. The messages quote the text.
Result<int32_t> parseInt32(std::string_view text);

} // namespace platform
