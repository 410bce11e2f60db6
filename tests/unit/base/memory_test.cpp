// Running out of memory: one message, the status the tool chose, nothing
// thrown. Where the build has the tools' own operator new, it is linked here
// too, and a request no allocator can meet must end the same way.
#include "base/memory.hpp"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.hpp"

namespace {

using ::testing::ExitedWithCode;

constexpr char plain[] = "^out of memory\n$";
constexpr char stamped[] = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} out of memory\n$";

TEST(OutOfMemory, StatusOneUntilAToolSetsItsOwn)
{
    EXPECT_EXIT(base::outOfMemory(), ExitedWithCode(1), plain);
}

TEST(OutOfMemory, TheToolsStatusAndForm)
{
    EXPECT_EXIT(
        {
            base::onOutOfMemory(4);
            base::outOfMemory();
        },
        ExitedWithCode(4), plain);
    EXPECT_EXIT(
        {
            base::onOutOfMemory(1, base::fatalLineInto);
            base::outOfMemory();
        },
        ExitedWithCode(1), stamped);
}

#ifdef TOOLS_OPERATOR_NEW
// Larger than any address space: no allocator can give it.
volatile size_t impossible = SIZE_MAX - 4096;

TEST(OutOfMemory, OperatorNewEndsTheRun)
{
    EXPECT_EXIT(
        {
            base::onOutOfMemory(2);
            char* p = new char[impossible];
            p[0] = 1;
        },
        ExitedWithCode(2), plain);
    EXPECT_EXIT(
        {
            base::onOutOfMemory(2);
            std::vector<uint8_t> v(impossible);
        },
        ExitedWithCode(2), plain);
}

TEST(OutOfMemory, ContainersBeyondTheirLimitEndTheRun)
{
    EXPECT_EXIT(
        {
            base::onOutOfMemory(4);
            std::string s;
            s.reserve(impossible);
        },
        ExitedWithCode(4), plain);
}

TEST(OutOfMemory, NothrowNewStillAnswersNull)
{
    char* p = new (std::nothrow) char[impossible];
    EXPECT_EQ(p, nullptr);
    delete[] p;
}
#endif

} // namespace
