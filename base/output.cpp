#include "base/output.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace base {

void initSignals()
{
    signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (ulimit -f) would end the process by
    // SIGXFSZ, mid-line and without a word; ignored, it fails with EFBIG and
    // is handled as a full disk is.
    signal(SIGXFSZ, SIG_IGN);
    // A closed standard output or error would go to the next file opened, and
    // the tool's lines and messages into that file. /dev/null opened for reading
    // holds the place and fails every write with EBADF, as the closed one did.
    for (int fd = 1; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = open("/dev/null", O_RDONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

[[noreturn]] static void dieBySigpipe()
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
    // Only reached if the signal could not be delivered at all.
    _exit(128 + SIGPIPE);
}

// After a first write that did not take everything: short writes, EINTR and
// the failures. Never inlined, so that its frame is not the fast path's.
[[gnu::noinline]] static ErrorOr<void> writeRest(int fd, std::string_view data, ssize_t n, std::string_view name)
{
    const char* p = data.data();
    size_t left = data.size();
    for (;;) {
        if (n >= 0) {
            p += n;
            left -= static_cast<size_t>(n);
            if (left == 0) {
                return {};
            }
        } else if (errno != EINTR) {
            if (errno == EPIPE && (fd == 1 || fd == 2)) {
                dieBySigpipe();
            }
            return sysError("write", name, errno);
        }
        n = write(fd, p, left);
    }
}

// Nearly always the first write takes the whole line: that path is kept to a
// call and a compare, since pipesplit takes it twice for every line.
ErrorOr<void> writeAll(int fd, std::string_view data, std::string_view name)
{
    if (data.empty()) {
        return {};
    }
    const ssize_t n = write(fd, data.data(), data.size());
    if (n >= 0 && static_cast<size_t>(n) == data.size()) {
        return {};
    }
    return writeRest(fd, data, n, name);
}

namespace {
ErrorOr<void> firstStdoutFailure;
}

void writeOut(std::string_view line)
{
    ErrorOr<void> written = writeAll(1, line, "standard output");
    if (written.isError() && !firstStdoutFailure.isError()) {
        firstStdoutFailure = written;
    }
}

ErrorOr<void> stdoutStatus()
{
    return firstStdoutFailure;
}

bool reportLostStdout()
{
    if (!firstStdoutFailure.isError()) {
        return false;
    }
    writeErr(firstStdoutFailure.error().message + "\n");
    return true;
}

void writeErr(std::string_view line)
{
    (void)writeAll(2, line, "standard error");
}

} // namespace base
