#include "base/output.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace base {

void initSignals()
{
    signal(SIGPIPE, SIG_IGN);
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

ErrorOr<void> writeAll(int fd, std::string_view data, std::string_view name)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE && (fd == 1 || fd == 2)) {
                dieBySigpipe();
            }
            return sysError("write", name, errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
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
