// The option parser: syntax rules and the option listing.
#include <gtest/gtest.h>

#include "base/flags.hpp"

namespace {


TEST(Flags, ListingLayout)
{
    // Options are added out of order and listed by name: a, c, name, v. The default is shown only
    // when it is not empty or false, so -name and -c have none.
    base::FlagSet flags;
    std::string text, longer;
    bool on = false, off = false;
    flags.addText(&longer, "name", "", "two\nlines");
    flags.addBool(&on, "v", true, "verbose");
    flags.addBool(&off, "c", false, "check");
    flags.addText(&text, "a", "sha256", "algorithm to use");
    EXPECT_EQ(flags.defaults(),
              "  -a string\n    \talgorithm to use (default \"sha256\")\n"
              "  -c\tcheck\n"
              "  -name string\n    \ttwo\n    \tlines\n"
              "  -v\tverbose (default true)\n");
}

TEST(Flags, ValuesAndOperands)
{
    base::FlagSet flags;
    std::string alg;
    bool chk = false;
    flags.addText(&alg, "a", "sha256", "");
    flags.addBool(&chk, "c", false, "");
    // A repeated option keeps its last value: -c=T sets chk, then -c=0 clears it. The "--" ends
    // the options and is dropped, so the "-c" after it is an operand.
    auto r = base::parseFlags(flags, {"--a", "x=y", "-c=T", "-c=0", "--", "-c", "f"});
    ASSERT_FALSE(r.isError());
    EXPECT_FALSE(r.value().helpRequested);
    EXPECT_EQ(alg, "x=y");
    EXPECT_FALSE(chk);
    EXPECT_EQ(r.value().operands, (std::vector<std::string>{"-c", "f"}));

    // The value starts after the first equals sign, so later ones belong to it. A lone "-" also
    // ends the options but stays as an operand itself.
    r = base::parseFlags(flags, {"-a=b=c", "-", "-c"});
    ASSERT_FALSE(r.isError());
    EXPECT_EQ(alg, "b=c");
    EXPECT_EQ(r.value().operands, (std::vector<std::string>{"-", "-c"}));
}

TEST(Flags, Errors)
{
    base::FlagSet flags;
    std::string alg;
    bool chk = false;
    flags.addText(&alg, "a", "", "");
    flags.addBool(&chk, "c", false, "");
    // An undefined option is named with one dash and without its value, however it was typed.
    // Unprintable bytes in a bad value come out escaped.
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{"---a"}, "bad flag syntax: ---a"},
        {{"-=a"}, "bad flag syntax: -=a"},
        {{"--x=1"}, "flag provided but not defined: -x"},
        {{"-c=maybe"}, "invalid boolean value \"maybe\" for -c: parse error"},
        {{"-c=\n\xff"}, "invalid boolean value \"\\n\\xff\" for -c: parse error"},
        {{"-a"}, "flag needs an argument: -a"},
    };
    for (const auto& [args, message] : cases) {
        auto r = base::parseFlags(flags, args);
        ASSERT_TRUE(r.isError()) << message;
        EXPECT_EQ(r.error().message, message);
    }
    // Parsing stops at the help request: -x is not defined here and would otherwise be an error.
    auto help = base::parseFlags(flags, {"--help=1", "-x"});
    ASSERT_FALSE(help.isError());
    EXPECT_TRUE(help.value().helpRequested);
}

} // namespace
