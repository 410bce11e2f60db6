// How a tool ends when memory runs out: no exception, no unwinding, one message.
#pragma once

#include <string_view>

namespace base {

// Makes the message's line in buffer without allocating, as base::fatalLineInto
// does; without one, the message stands alone.
using OutOfMemoryLine = std::string_view (*)(char (&buffer)[256], std::string_view message);

// Sets the exit status and the line's form for the rest of the run. Until a
// tool sets its own, a failed allocation ends it with status 1.
void onOutOfMemory(int status, OutOfMemoryLine line = nullptr);

// Writes "out of memory" to standard error in one write, allocating nothing,
// and ends the process at once with the status set.
[[noreturn]] void outOfMemory();

} // namespace base
