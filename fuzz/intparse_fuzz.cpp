// The integer parser: accepts exactly an optional sign and one or more ASCII
// digits whose value fits in 32 signed bits, and gives that value.
#include "base/intparse.hpp"

#include <charconv>
#include <string>

#include "fuzz/check.hpp"
#include "base/format.hpp"

namespace {

// A message with the quoted text taken out: the same for every text of one kind of failure.
std::string shape(std::string_view text)
{
    const base::ErrorOr<int32_t> r = base::parseInt32(text);
    FUZZ_CHECK(r.isError());
    const std::string quoted = base::quote(text);
    const size_t at = r.error().message.find(quoted);
    FUZZ_CHECK(at != std::string::npos);
    return std::string(r.error().message).erase(at, quoted.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const base::ErrorOr<int32_t> got = base::parseInt32(text);

    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    const bool wellFormed =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!wellFormed) {
        FUZZ_CHECK(shape(text) == shape("x"));
        return 0;
    }
    // The value by another road: from_chars on the digits without their leading zeros.
    const size_t firstNonZero = digits.find_first_not_of('0');
    digits = firstNonZero == std::string_view::npos ? "0" : digits.substr(firstNonZero);
    int64_t magnitude = 0;
    static const bool distinct = shape("x") != shape("2147483648");
    FUZZ_CHECK(distinct);
    const bool fitsIn64 = digits.size() <= 18 &&
                          std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec == std::errc{};
    const int64_t value = negative ? -magnitude : magnitude;
    if (!fitsIn64 || value < INT32_MIN || value > INT32_MAX) {
        FUZZ_CHECK(shape(text) == shape("2147483648"));
        return 0;
    }
    FUZZ_CHECK(!got.isError() && got.value() == value);
    // Its decimal form reads back the same.
    const base::ErrorOr<int32_t> again = base::parseInt32(std::to_string(got.value()));
    FUZZ_CHECK(!again.isError() && again.value() == got.value());
    return 0;
}
