// Unbuffered output: every line goes to its descriptor whole, in one write request.
#pragma once

#include <string_view>

namespace platform {

// Ignore SIGPIPE so that a write to an ordinary file whose reader is gone
// returns EPIPE; writeAll restores the signal for standard output and error.
// A closed standard output or error is held by a descriptor that fails writes,
// so no file the tool opens later takes its number.
void initSignals();

// Writes all of data, retrying on EINTR and short writes. Returns 0 or the errno.
// EPIPE on descriptor 1 or 2 ends the process by SIGPIPE, as an unprotected
// writer would be ended.
int writeAll(int fd, std::string_view data);

inline int writeOut(std::string_view line) { return writeAll(1, line); }
inline int writeErr(std::string_view line) { return writeAll(2, line); }

} // namespace platform
