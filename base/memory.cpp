#include "base/memory.hpp"

#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace base {

namespace {

int exitStatus = 1;
OutOfMemoryLine makeLine = nullptr;

// writeErr would allocate the message of a failed write; here nothing may.
void writeWithoutAllocating(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(2, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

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
        writeWithoutAllocating(makeLine(line, message));
    } else {
        writeWithoutAllocating(message);
    }
    _exit(exitStatus);
}

} // namespace base
