#include "bcrypt/random.hpp"

#include "base/format.hpp"
#include "base/output.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

namespace bcrypt {

namespace {

constexpr char urandomPath[] = "/dev/urandom";
constexpr std::string_view blockedWarning =
    "random: blocked for 60 seconds waiting to read random data from the kernel\n";

// The warning comes from a one-shot timer's signal, not a watcher thread: no
// thread library in the static binary. Writing it allocates nothing and calls
// only write and poll, which are safe in a handler.
void warnBlocked(int)
{
    const int saved = errno;
    base::writeAllQuietly(2, blockedWarning);
    errno = saved;
}

struct itimerval oneShot(std::chrono::milliseconds after)
{
    struct itimerval timer {};
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>(after.count() % 1000 * 1000);
    return timer;
}

} // namespace

base::ErrorOr<void> deviceRandom(const char* path, uint8_t* buf, size_t count)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return base::sysError("open", path, errno);
    }
    base::ErrorOr<void> result;
    size_t got = 0;
    while (got < count) {
        ssize_t n = read(fd, buf + got, count - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result = base::sysError("read", path, errno);
            break;
        }
        if (n == 0) {
            result = base::errorf("read %s: unexpected end of file", path);
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    return result;
}

base::ErrorOr<void> kernelRandom(uint8_t* buf, size_t count)
{
    size_t got = 0;
    while (got < count) {
        ssize_t n = getrandom(buf + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return deviceRandom(urandomPath, buf + got, count - got);
        }
        got += static_cast<size_t>(n);
    }
    return {};
}

base::ErrorOr<void> watchedRandom(const RandomSource& source, uint8_t* buf, size_t count, std::chrono::milliseconds warnAfter)
{
    struct sigaction warn {};
    struct sigaction previous {};
    warn.sa_handler = warnBlocked;
    // The reads retry on EINTR; restarting spares the source's other calls.
    warn.sa_flags = SA_RESTART;
    sigemptyset(&warn.sa_mask);
    const struct itimerval timer = oneShot(warnAfter);
    // Without the timer there is no warning, but the bytes still come.
    const bool handled = sigaction(SIGALRM, &warn, &previous) == 0;
    const bool armed = handled && setitimer(ITIMER_REAL, &timer, nullptr) == 0;
    base::ErrorOr<void> result = source(buf, count);
    if (armed) {
        const struct itimerval off {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    if (handled) {
        sigaction(SIGALRM, &previous, nullptr);
    }
    return result;
}

base::ErrorOr<void> readRandom(uint8_t* buf, size_t count)
{
    static std::atomic_flag requested = ATOMIC_FLAG_INIT;
    if (requested.test_and_set()) {
        return kernelRandom(buf, count);
    }
    return watchedRandom(kernelRandom, buf, count, std::chrono::seconds(60));
}

} // namespace bcrypt
