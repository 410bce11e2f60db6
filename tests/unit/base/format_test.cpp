// Messages from format strings: each verb takes the next argument in its form.
#include "base/format.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Format, VerbsTakeTheArgumentsInOrder)
{
    const base::Error inner{"open f: no such file or directory"};
    const std::string path = "dir/f";
    EXPECT_EQ(base::format("can't check line %d of %s: %v", 3, path, inner),
              "can't check line 3 of dir/f: open f: no such file or directory");
    EXPECT_EQ(base::format("invalid integer %q", std::string_view("1\n\xff")), "invalid integer \"1\\n\\xff\"");
    EXPECT_EQ(base::format("%d %d %s", -2147483647 - 1, 4294967295u, "x"), "-2147483648 4294967295 x");
    EXPECT_EQ(base::format("100%% of %s", "it"), "100% of it");
    EXPECT_EQ(base::format("no verbs"), "no verbs");
    // A text argument is never read as a format.
    EXPECT_EQ(base::format("%s", "%d %s"), "%d %s");
}

TEST(Format, AMissingArgumentIsShownNotRead)
{
    EXPECT_EQ(base::format("%s and %s", "one"), "one and %!s(missing)");
    EXPECT_EQ(base::format("trailing %"), "trailing %");
}

TEST(Format, ErrorfCarriesTheTextAsItsMessage)
{
    EXPECT_EQ(base::errorf("read %s: %s", "f", "is a directory").message, "read f: is a directory");
}

} // namespace
