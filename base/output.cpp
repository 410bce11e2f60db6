#include "base/output.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace base {

void initSignals()
{
    signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit (ulimit -f) would end the process by
    // SIGXFSZ, mid-line and without a word; ignored, it fails with EFBIG and
    // is handled as a full disk is.
    signal(SIGXFSZ, SIG_IGN);
    // A closed standard descriptor would go to the next file opened, and the
    // tool's lines and messages into that file (pipesplit's copy twice). The
    // root directory opened for its path alone holds the place: it is there in
    // a chroot or a bare early-boot /dev, needs no permission, and fails every
    // read and write with EBADF, as the closed descriptor did. Only a system out
    // of memory or of open files fails that open, and the tool's own with it.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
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

bool retryWrite(int fd, bool& faulted)
{
    const int error = errno;
    if (error == EINTR) {
        return true;
    }
    if ((error != EAGAIN && error != EWOULDBLOCK) || faulted) {
        return false;
    }
    struct pollfd room = {fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&room, 1, -1)) < 0 && errno == EINTR) {
    }
    faulted = ready < 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    errno = error;
    return true;
}

// The rest of a write whose first attempt returned n: short writes, EINTR and
// a full non-blocking pipe. False, with errno set, when it failed.
static bool finishWrite(int fd, std::string_view data, ssize_t n)
{
    bool faulted = false;
    for (;;) {
        if (n >= 0) {
            data.remove_prefix(static_cast<size_t>(n));
            if (data.empty()) {
                return true;
            }
        } else if (!retryWrite(fd, faulted)) {
            return false;
        }
        n = write(fd, data.data(), data.size());
    }
}

bool writeAllQuietly(int fd, std::string_view data)
{
    return data.empty() || finishWrite(fd, data, write(fd, data.data(), data.size()));
}

// After a first write that did not take everything. Never inlined, so that
// its frame is not the fast path's.
[[gnu::noinline]] static ErrorOr<void> writeRest(int fd, std::string_view data, ssize_t n, std::string_view name)
{
    if (finishWrite(fd, data, n)) {
        return {};
    }
    if (errno == EPIPE && (fd == 1 || fd == 2)) {
        dieBySigpipe();
    }
    return sysError("write", name, errno);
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
