#include "bcrypt/random.hpp"

#include "base/format.hpp"
#include "base/output.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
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

struct itimerspec oneShot(std::chrono::milliseconds after)
{
    struct itimerspec timer {};
    timer.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
    timer.it_value.tv_nsec = static_cast<long>(after.count() % 1000 * 1000000);
    return timer;
}

// Linux's urandom, the kernel's generator: character device 1:9.
bool isKernelRandomDevice(const struct stat& status)
{
    return S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 && minor(status.st_rdev) == 9;
}

} // namespace

base::ErrorOr<void> deviceRandom(const char* path, uint8_t* buf, size_t count)
{
    // Whatever else is found at the path (a regular file a boot script left
    // there, a pipe, a link, another device) would make every salt the same,
    // or wait for ever: it is refused, without waiting on its open.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return base::sysError("open", path, errno);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !isKernelRandomDevice(status)) {
        close(fd);
        return base::errorf("open %s: not the kernel's random device", path);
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
    // A timer of the tool's own, with a signal no alarm sends: the process's
    // real-time timer and SIGALRM stay the caller's, who may have armed them
    // before exec to bound the run.
    const int signo = SIGRTMIN;
    struct sigaction warn {};
    struct sigaction previous {};
    warn.sa_handler = warnBlocked;
    // The reads retry on EINTR; restarting spares the source's other calls.
    warn.sa_flags = SA_RESTART;
    sigemptyset(&warn.sa_mask);
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signo;
    timer_t timer {};
    const struct itimerspec once = oneShot(warnAfter);
    // Without the timer there is no warning, but the bytes still come.
    const bool handled = sigaction(signo, &warn, &previous) == 0;
    const bool created = handled && timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
    if (created) {
        (void)timer_settime(timer, 0, &once, nullptr);
    }
    base::ErrorOr<void> result = source(buf, count);
    if (created) {
        timer_delete(timer);
    }
    if (handled) {
        sigaction(signo, &previous, nullptr);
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
