// errno descriptions: our own table against glibc's number by number, so each
// build that links glibc checks its target's numbering (MIPS's too).
#include "base/error.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

#if defined(__GLIBC__)
// glibc's description as the tools word it: the leading capital lowered unless
// an acronym starts it, no final full stop.
std::string glibcText(int errnum)
{
    const char* desc = strerrordesc_np(errnum);
    if (desc == nullptr) {
        return "errno " + std::to_string(errnum);
    }
    std::string text(desc);
    if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

TEST(ErrnoText, SameAsGlibcForEveryNumber)
{
    for (int errnum = 0; errnum < 4096; ++errnum) {
        EXPECT_EQ(base::errnoText(errnum), glibcText(errnum)) << "errno " << errnum;
    }
}
#endif

TEST(ErrnoText, WordsOfTheToolsMessages)
{
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "no such file or directory"},
        {EACCES, "permission denied"},
        {EISDIR, "is a directory"},
        {4095, "errno 4095"},
        {INT_MIN, "errno -2147483648"},
    };
    for (auto [errnum, text] : cases) {
        EXPECT_EQ(base::errnoText(errnum), text);
    }
}

TEST(SysError, OperationPathAndDescription)
{
    EXPECT_EQ(base::sysError("open", "/x/y", ENOENT).message, "open /x/y: no such file or directory");
}

} // namespace
