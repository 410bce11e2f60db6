// Unbuffered output: every line goes to its descriptor whole, in one write request.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace base {

// Ignore SIGPIPE so that a write to an ordinary file whose reader is gone
// returns EPIPE; writeAll restores the signal for standard output and error.
// Ignore SIGXFSZ so that a write past the file-size limit returns EFBIG.
// A closed standard output or error is held by a descriptor that fails writes,
// so no file the tool opens later takes its number.
void initSignals();

// Writes all of data, retrying on EINTR and short writes; the error reads
// "write NAME: description". EPIPE on descriptor 1 or 2 ends the process by
// SIGPIPE, as an unprotected writer would be ended.
ErrorOr<void> writeAll(int fd, std::string_view data, std::string_view name);

// Standard output. A failed write does not stop the run: the first failure is
// kept for stdoutStatus, so that the run can end by reporting it.
void writeOut(std::string_view line);
ErrorOr<void> stdoutStatus();

// Writes the first failure of writeOut, if any, to standard error as a message
// line; true when there was one.
bool reportLostStdout();

// Standard error. A failure here cannot be reported anywhere.
void writeErr(std::string_view line);

} // namespace base
