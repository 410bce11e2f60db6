#include "bcrypt/random.hpp"

#include "base/format.hpp"
#include "base/output.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

namespace bcrypt {

namespace {

constexpr char urandomPath[] = "/dev/urandom";
constexpr std::string_view blockedWarning =
    "random: blocked for 60 seconds waiting to read random data from the kernel\n";

// Shared between the reader and the watcher thread; lives on the reader's stack
// until the watcher has been joined.
struct Watch {
    std::chrono::milliseconds warnAfter;
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
};

void* watchRequest(void* arg)
{
    auto& watch = *static_cast<Watch*>(arg);
    bool timedOut;
    {
        std::unique_lock lock(watch.mutex);
        timedOut = !watch.answered.wait_for(lock, watch.warnAfter, [&] { return watch.done; });
    }
    if (timedOut) {
        base::writeErr(blockedWarning);
    }
    return nullptr;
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
    Watch watch{warnAfter, {}, {}, false};
    pthread_t watcher;
    // Without a thread there is no warning, but the bytes still come.
    if (pthread_create(&watcher, nullptr, watchRequest, &watch) != 0) {
        return source(buf, count);
    }
    base::ErrorOr<void> result = source(buf, count);
    {
        std::lock_guard lock(watch.mutex);
        watch.done = true;
    }
    watch.answered.notify_one();
    pthread_join(watcher, nullptr);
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
