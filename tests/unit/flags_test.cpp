// The option parser: syntax rules and the option listing.
#include <gtest/gtest.h>

#include "platform/flags.hpp"

namespace {

using platform::ParseOutcome;

// Options are registered with pointers to local variables, and parsing stores values through them,
// so the variables must live as long as the set is used. The tests then look at the variables, the
// operands, the outcome and the message. Argument lists start with the first real argument,
// without a program name.
TEST(Flags, ListingLayout)
{
    platform::FlagSet flags;
    std::string text, longer;
    bool on = false, off = false;
    flags.addText(&longer, "name", "", "two\nlines");
    flags.addBool(&on, "v", true, "verbose");
    flags.addBool(&off, "c", false, "check");
    flags.addText(&text, "a", "sha256", "algorithm to use");
    // The options were added as name, v, c, a but are listed by name. Empty and false defaults are
    // left out.
    EXPECT_EQ(flags.defaults(),
              "  -a string\n    \talgorithm to use (default \"sha256\")\n"
              "  -c\tcheck\n"
              "  -name string\n    \ttwo\n    \tlines\n"
              "  -v\tverbose (default true)\n");
}

TEST(Flags, ValuesAndOperands)
{
    platform::FlagSet flags;
    std::string alg;
    bool chk = false;
    flags.addText(&alg, "a", "sha256", "");
    flags.addBool(&chk, "c", false, "");
    // --a takes the next argument whole, the later -c wins, and -- ends the options without
    // becoming an operand.
    auto r = platform::parseFlags(flags, {"--a", "x=y", "-c=T", "-c=0", "--", "-c", "f"});
    EXPECT_EQ(r.outcome, ParseOutcome::ok);
    EXPECT_EQ(alg, "x=y");
    EXPECT_FALSE(chk);
    EXPECT_EQ(r.operands, (std::vector<std::string>{"-c", "f"}));

    // Only the first equals sign splits. A lone dash is an operand, and parsing stops there.
    r = platform::parseFlags(flags, {"-a=b=c", "-", "-c"});
    EXPECT_EQ(alg, "b=c");
    EXPECT_EQ(r.operands, (std::vector<std::string>{"-", "-c"}));
}

TEST(Flags, Errors)
{
    platform::FlagSet flags;
    std::string alg;
    bool chk = false;
    flags.addText(&alg, "a", "", "");
    flags.addBool(&chk, "c", false, "");
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{"---a"}, "bad flag syntax: ---a"},
        {{"-=a"}, "bad flag syntax: -=a"},
        {{"--x=1"}, "flag provided but not defined: -x"},
        {{"-c=maybe"}, "invalid boolean value \"maybe\" for -c: parse error"},
        {{"-c=\n\xff"}, "invalid boolean value \"\\n\\xff\" for -c: parse error"},
        {{"-a"}, "flag needs an argument: -a"},
    };
    for (const auto& [args, message] : cases) {
        auto r = platform::parseFlags(flags, args);
        EXPECT_EQ(r.outcome, ParseOutcome::error) << message;
        EXPECT_EQ(r.message, message);
    }
    // Help needs no registration, and it ends parsing before the undefined -x is reached.
    EXPECT_EQ(platform::parseFlags(flags, {"--help=1", "-x"}).outcome, ParseOutcome::help);
}

} // namespace
