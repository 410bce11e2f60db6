// Unbuffered output: every line goes to its descriptor whole, in one write request.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace base {

// Ignore SIGPIPE so that a write to an ordinary file whose reader is gone
// returns EPIPE; writeAll restores the signal for standard output and error.
// Ignore SIGXFSZ so that a write past the file-size limit returns EFBIG.
// A closed standard input, output or error is held by a descriptor that fails
// reads and writes, so no file the tool opens later takes its number.
void initSignals();

// Writes all of data, retrying on EINTR and short writes and waiting for room
// where the descriptor was left non-blocking (retryWrite); the error reads
// "write NAME: description". EPIPE on descriptor 1 or 2 ends the process by
// SIGPIPE, as an unprotected writer would be ended.
ErrorOr<void> writeAll(int fd, std::string_view data, std::string_view name);

// Whether a write to fd that has just failed, as errno says, is worth another
// try: at once after EINTR, and after EAGAIN once fd has room. Another process
// sharing the open file may have made it non-blocking, while the tools mean to
// wait as a blocking write does. A wait that ends on a fault rather than room
// (an error, a hang-up, a descriptor not open, poll failing) sets faulted: the
// next write then tells what is wrong (EPIPE for a reader gone), and a second
// EAGAIN is final, so a fault never becomes a busy loop. errno is kept.
bool retryWrite(int fd, bool& faulted);

// As writeAll, for where nothing may be allocated (running out of memory, a
// signal handler): no message, and EPIPE is a failure like any other; false,
// with errno set, when data was not all written.
bool writeAllQuietly(int fd, std::string_view data);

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
