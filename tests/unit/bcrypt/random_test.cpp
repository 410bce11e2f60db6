// The random source: complete fills, the device fallback's messages, and the
// one-shot warning while a request blocks.
#include "bcrypt/random.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr char blockedWarning[] = "random: blocked for 60 seconds waiting to read random data from the kernel\n";

// Sends everything written to standard error into a temporary file while it lives.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()), saved_(dup(2))
    {
        dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file_);
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
            out.append(buf, n);
        }
        return out;
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    FILE* file_;
    int saved_;
};

bcrypt::RandomSource answeringSource(const std::function<void()>& wait)
{
    return [wait](uint8_t* buf, size_t count) -> base::ErrorOr<void> {
        wait();
        for (size_t i = 0; i < count; i++) {
            buf[i] = static_cast<uint8_t>(i + 1);
        }
        return {};
    };
}

// A source that answers once something has happened: nothing here depends on
// how long the machine takes to get there. A failure ends the wait after
// giveUpAfter, and the test fails on what did not happen.
constexpr auto giveUpAfter = 5min;
// A delay that no run of these tests comes near: the warning must not have
// come by then.
constexpr auto never = std::chrono::duration_cast<std::chrono::milliseconds>(20min);

bcrypt::RandomSource sourceAnsweringOnce(const std::function<bool()>& happened)
{
    return answeringSource([happened] {
        const auto deadline = std::chrono::steady_clock::now() + giveUpAfter;
        while (!happened() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
    });
}

bcrypt::RandomSource sourceAnsweringAfter(std::chrono::milliseconds delay)
{
    return answeringSource([delay] { std::this_thread::sleep_for(delay); });
}

// The bytes written to standard error so far (a file while captured).
off_t stderrSize()
{
    struct stat status {};
    return fstat(2, &status) == 0 ? status.st_size : -1;
}

TEST(WatchedRandom, WarnsOnceWhileTheSourceBlocksAndStillDelivers)
{
    uint8_t buf[16] = {};
    StderrCapture capture;
    // The source blocks until the warning is out, then four times as long as
    // the warning took to come: long enough for a timer that repeats to warn
    // again, however slow the machine.
    const auto warnAfter = 50ms;
    const auto waitForWarning = sourceAnsweringOnce([] { return stderrSize() > 0; });
    const bcrypt::RandomSource source = [&](uint8_t* out, size_t count) {
        const auto start = std::chrono::steady_clock::now();
        base::ErrorOr<void> result = waitForWarning(out, count);
        std::this_thread::sleep_for(4 * (std::chrono::steady_clock::now() - start));
        return result;
    };
    base::ErrorOr<void> result = bcrypt::watchedRandom(source, buf, sizeof buf, warnAfter);
    EXPECT_EQ(capture.text(), blockedWarning);
    EXPECT_FALSE(result.isError());
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[15], 16);
}

TEST(WatchedRandom, SilentWhenTheSourceAnswersInTime)
{
    uint8_t buf[16] = {};
    StderrCapture capture;
    const auto start = std::chrono::steady_clock::now();
    base::ErrorOr<void> result = bcrypt::watchedRandom(sourceAnsweringAfter(20ms), buf, sizeof buf, never);
    // The watcher is cancelled at once: the call does not sit out the delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, never / 2);
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(result.isError());
    EXPECT_EQ(buf[15], 16);
}

TEST(WatchedRandom, PassesTheSourceFailureOnUnchanged)
{
    uint8_t buf[16];
    bcrypt::RandomSource failing = [](uint8_t*, size_t) -> base::ErrorOr<void> { return base::Error{"no entropy"}; };
    base::ErrorOr<void> result = bcrypt::watchedRandom(failing, buf, sizeof buf, never);
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error().message, "no entropy");
}

volatile sig_atomic_t callerAlarms = 0;

// A caller that bounds the run with an alarm armed before exec keeps it: the
// warning's timer is another one, and the caller's alarm still comes while
// the source blocks.
TEST(WatchedRandom, LeavesTheCallersTimerAlone)
{
    struct sigaction count {};
    struct sigaction previous {};
    count.sa_handler = [](int) { callerAlarms = callerAlarms + 1; };
    sigemptyset(&count.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &count, &previous), 0);
    struct itimerval callers {};
    callers.it_value.tv_usec = 100000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &callers, nullptr), 0);
    uint8_t buf[16] = {};
    StderrCapture capture;
    base::ErrorOr<void> result = bcrypt::watchedRandom(sourceAnsweringOnce([] { return callerAlarms > 0; }), buf,
                                                       sizeof buf, never);
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(result.isError());
    EXPECT_EQ(callerAlarms, 1);

    callers.it_value.tv_sec = 3600;
    callers.it_value.tv_usec = 0;
    ASSERT_EQ(setitimer(ITIMER_REAL, &callers, nullptr), 0);
    ASSERT_FALSE(bcrypt::watchedRandom(sourceAnsweringAfter(0ms), buf, sizeof buf, never).isError());
    struct itimerval left {};
    const struct itimerval off {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &off, &left), 0);
    EXPECT_GT(left.it_value.tv_sec, 1800) << "the caller's timer was disarmed";
    sigaction(SIGALRM, &previous, nullptr);
}

TEST(DeviceRandom, MessagesNameTheOperationAndPath)
{
    struct Case {
        const char* path;
        const char* message;
    };
    // Only the kernel's generator is read: anything else would give every
    // salt the same bytes, or none.
    char file[] = "/tmp/random_test_XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not random at all", 17), 17);
    close(fd);
    const std::string link = std::string(file) + ".link";
    ASSERT_EQ(symlink("/dev/urandom", link.c_str()), 0);
    const std::string fileMessage = std::string("open ") + file + ": not the kernel's random device";
    const std::string linkMessage = "open " + link + ": too many levels of symbolic links";
    const Case cases[] = {
        {"/nonexistent/urandom", "open /nonexistent/urandom: no such file or directory"},
        {"/", "open /: not the kernel's random device"},
        {"/dev/null", "open /dev/null: not the kernel's random device"},
        {"/dev/zero", "open /dev/zero: not the kernel's random device"},
        {file, fileMessage.c_str()},
        {link.c_str(), linkMessage.c_str()},
    };
    for (const Case& c : cases) {
        uint8_t buf[16];
        base::ErrorOr<void> result = bcrypt::deviceRandom(c.path, buf, sizeof buf);
        ASSERT_TRUE(result.isError()) << c.path;
        EXPECT_EQ(result.error().message, c.message);
    }
    unlink(link.c_str());
    unlink(file);
}

// Every byte of the buffer must be written: a position still zero after four
// draws happens by chance with probability 2^-32, a position never written always.
TEST(SystemRandom, FillsTheWholeBuffer)
{
    const bcrypt::RandomSource sources[] = {
        bcrypt::kernelRandom,
        bcrypt::readRandom,
        [](uint8_t* buf, size_t count) { return bcrypt::deviceRandom("/dev/urandom", buf, count); },
    };
    for (const auto& source : sources) {
        uint8_t seen[16] = {};
        for (int draw = 0; draw < 4; draw++) {
            uint8_t buf[16] = {};
            ASSERT_FALSE(source(buf, sizeof buf).isError());
            for (size_t i = 0; i < sizeof buf; i++) {
                seen[i] |= buf[i];
            }
        }
        for (size_t i = 0; i < sizeof seen; i++) {
            EXPECT_NE(seen[i], 0) << "byte " << i;
        }
    }
}

} // namespace
