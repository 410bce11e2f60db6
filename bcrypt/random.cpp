#include "bcrypt/random.hpp"

#include "base/format.hpp"
#include "base/output.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// The warning's timer is a POSIX timer of the tool's own, set up by the
// kernel's calls directly: the C library's timer_create brings its thread
// machinery (12 KB on MIPS) into a static binary for timers that start
// threads. -1 when there is none; then there is no warning.
int createTimer(int signo)
{
    struct sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = signo;
    int id = -1;
    return syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &id) == 0 ? id : -1;
}

// One shot after the given time: the call of the kernel's native word size
// (32-bit time on the 32-bit targets, plenty for a minute, and all that old
// kernels have), else the 64-bit one of kernels built without 32-bit time.
bool armTimer(int id, std::chrono::milliseconds after)
{
    const long long seconds = after.count() / 1000;
    const long long nanoseconds = after.count() % 1000 * 1000000;
    const long once[4] = {0, 0, static_cast<long>(seconds), static_cast<long>(nanoseconds)};
#if defined(SYS_timer_settime32)
    const long native = SYS_timer_settime32;
#else
    const long native = SYS_timer_settime;
#endif
    if (syscall(native, id, 0, once, nullptr) == 0) {
        return true;
    }
#if defined(SYS_timer_settime64) // 32-bit targets only
    const long long once64[4] = {0, 0, seconds, nanoseconds};
    return errno == ENOSYS && syscall(SYS_timer_settime64, id, 0, once64, nullptr) == 0;
#else
    return false;
#endif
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
    // Without the timer there is no warning, but the bytes still come.
    const bool handled = sigaction(signo, &warn, &previous) == 0;
    const int timer = handled ? createTimer(signo) : -1;
    if (timer >= 0) {
        (void)armTimer(timer, warnAfter);
    }
    base::ErrorOr<void> result = source(buf, count);
    if (timer >= 0) {
        syscall(SYS_timer_delete, timer);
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
