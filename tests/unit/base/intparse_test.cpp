// The decimal integer parser: sign, digits only, leading zeros, signed 32-bit range.
#include "base/intparse.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ParseInt32, AcceptsSignedDecimalInRange)
{
    struct Case {
        std::string text;
        int32_t value;
    };
    // The number of digits can't decide the range: "+0002147483647" has thirteen and still fits.
    // INT32_MIN has a magnitude one above INT32_MAX, so the sign matters to the limit.
    const Case cases[] = {
        {"0", 0},
        {"+0", 0},
        {"-0", 0},
        {"7", 7},
        {"007", 7},
        {"+12", 12},
        {"-1", -1},
        {"-05", -5},
        {"2147483647", INT32_MAX},
        {"+0002147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        base::ErrorOr<int32_t> r = base::parseInt32(c.text);
        ASSERT_FALSE(r.isError()) << c.text << ": " << r.error().message;
        EXPECT_EQ(r.value(), c.value) << c.text;
    }
}

TEST(ParseInt32, RejectsWithMessageQuotingTheText)
{
    struct Case {
        // A std::string, not a C string, so that a case can hold a zero byte and text after it.
        std::string text;
        std::string message;
    };
    // The quoted text keeps valid UTF-8 as it is, but a lone \xe9 or a zero byte is written as an
    // escape. The literals are split so that the digit after an escape is not read as part of it.
    // 4294967296 is 2 to the 32nd, which would wrap to 0 in 32-bit arithmetic and pass as a valid
    // number.
    const Case cases[] = {
        {"", "invalid integer \"\""},
        {"+", "invalid integer \"+\""},
        {"-", "invalid integer \"-\""},
        {" 1", "invalid integer \" 1\""},
        {"1 ", "invalid integer \"1 \""},
        {"1_000", "invalid integer \"1_000\""},
        {"0x10", "invalid integer \"0x10\""},
        {"1.0", "invalid integer \"1.0\""},
        {"++1", "invalid integer \"++1\""},
        {"+-1", "invalid integer \"+-1\""},
        {"1-", "invalid integer \"1-\""},
        {"\xef\xbc\x91", "invalid integer \"\xef\xbc\x91\""}, // a fullwidth digit one
        {"\xe9" "5", "invalid integer \"\\xe95\""},
        {std::string("1\0" "2", 3), "invalid integer \"1\\x002\""},
        {"2147483648", "integer \"2147483648\" out of range"},
        {"-2147483649", "integer \"-2147483649\" out of range"},
        {"+4294967296", "integer \"+4294967296\" out of range"},
        {"99999999999999999999999999", "integer \"99999999999999999999999999\" out of range"},
        // A malformed tail counts even after the value has left the range.
        {"99999999999999999999x", "invalid integer \"99999999999999999999x\""},
    };
    for (const Case& c : cases) {
        base::ErrorOr<int32_t> r = base::parseInt32(c.text);
        // The value is read only when the assertion fails, which is when the result holds one.
        ASSERT_TRUE(r.isError()) << c.text << " gave " << r.value();
        EXPECT_EQ(r.error().message, c.message);
    }
}

} // namespace
