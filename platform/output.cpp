/*
 * Writes buffers to descriptors in full; with SIGPIPE ignored by initSignals, a lost reader shows
 * up as EPIPE, which writeAll turns back into death by signal on descriptors 1 and 2.
 */
#include "output.hpp"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace platform {

void initSignals()
{
    signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] static void dieBySigpipe()
{
    signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // If SIGPIPE were still blocked, raise would only leave it pending and the process would go
    // on.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
    // Only reached if the signal could not be delivered at all.
    _exit(128 + SIGPIPE);
}

int writeAll(int fd, std::string_view data)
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
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace platform
