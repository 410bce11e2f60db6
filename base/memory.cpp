/*
 * Two file-level settings, replaced together by onOutOfMemory, decide how outOfMemory words its
 * last line and which status it exits with.
 */
#include "base/memory.hpp"

#include <string_view>
#include <unistd.h>

#include "base/output.hpp"

namespace base {

namespace {

int exitStatus = 1;
OutOfMemoryLine makeLine = nullptr;

} // namespace

void onOutOfMemory(int status, OutOfMemoryLine line)
{
    exitStatus = status;
    makeLine = line;
}

void outOfMemory()
{
    constexpr std::string_view message = "out of memory\n";
    if (makeLine != nullptr) {
        char line[256];
        writeAllQuietly(2, makeLine(line, message));
    } else {
        writeAllQuietly(2, message);
    }
    // Skips atexit handlers and static destructors, which could allocate and re-enter here.
    _exit(exitStatus);
}

} // namespace base
