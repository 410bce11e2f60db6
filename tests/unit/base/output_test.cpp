// writeAll against a signal that lands while the write is blocked on a full
// pipe: whether the kernel reports part of the data written or nothing
// (EINTR), every byte arrives once and in order. The same on a pipe left
// non-blocking, where writeAll waits in poll instead, and the signal cuts
// the wait short.
#include "base/output.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> signalsSeen = 0; // lock-free, so the handler may touch it

void countSignal(int)
{
    signalsSeen++;
}

// Whether the thread sleeps in a system call whose first argument is fd: in
// writeAll's write, since nothing else the writer calls takes that descriptor.
bool sleepsInCallOn(pid_t tid, int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    long number = -1;
    unsigned long firstArgument = 0;
    const bool inCall = std::fscanf(f, "%ld %lx", &number, &firstArgument) == 2;
    std::fclose(f);
    return inCall && firstArgument == static_cast<unsigned long>(fd);
}

// Whether the thread sleeps in poll: the wait for room on a non-blocking pipe.
bool sleepsInPoll(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/wchan", static_cast<int>(tid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    char where[128] = {};
    const bool read = std::fgets(where, sizeof where, f) != nullptr;
    std::fclose(f);
    return read && std::strstr(where, "poll") != nullptr;
}

size_t bytesQueued(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

struct Case {
    const char* name;
    bool prefill; // a full pipe before writeAll starts: the signal finds nothing written
    bool nonBlocking; // the write end left non-blocking: writeAll waits in poll
};

TEST(WriteAll, ResumesAfterASignalInterruptsABlockedWrite)
{
    for (const Case c : {Case{"partial write", false, false}, Case{"EINTR", true, false},
                         Case{"non-blocking, partial write", false, true},
                         Case{"non-blocking, nothing written", true, true}}) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const size_t capacity = static_cast<size_t>(fcntl(fds[1], F_GETPIPE_SZ));
        if (c.nonBlocking) {
            ASSERT_EQ(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
        }
        std::string prefix(c.prefill ? capacity : 0, 'p');
        ASSERT_EQ(write(fds[1], prefix.data(), prefix.size()), static_cast<ssize_t>(prefix.size()));
        std::string data(4 * capacity, '\0');
        for (size_t i = 0; i < data.size(); i++) {
            data[i] = static_cast<char>('a' + i % 23);
        }

        struct sigaction action {};
        action.sa_handler = countSignal; // no SA_RESTART: the write is cut short
        ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
        signalsSeen = 0;

        const pid_t writerTid = gettid();
        const pthread_t writer = pthread_self();
        std::string received;
        bool sawBlocked = false;
        std::atomic<bool> writerDone = false; // a writeAll that never waits: no use waiting for it
        const auto blocked = [&] {
            return c.nonBlocking ? sleepsInPoll(writerTid) : sleepsInCallOn(writerTid, fds[1]);
        };
        std::thread reader([&] {
            // Signal only once the writer sleeps in write (left non-blocking,
            // in poll) with the pipe full (a minute at most, so that a failure
            // cannot hang the test), and drain the pipe only once the handler
            // has run: a pipe with room by then would let the write go on as
            // if nothing happened.
            for (int tries = 0; tries < 60000 && !sawBlocked && !writerDone; tries++) {
                sawBlocked = bytesQueued(fds[0]) == capacity && blocked();
                if (!sawBlocked) {
                    usleep(1000);
                }
            }
            pthread_kill(writer, SIGUSR1);
            while (signalsSeen == 0) {
                usleep(1000);
            }
            char buffer[8192];
            ssize_t n;
            while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
                received.append(buffer, static_cast<size_t>(n));
            }
        });
        const base::ErrorOr<void> written = base::writeAll(fds[1], data, "pipe");
        writerDone = true;
        close(fds[1]);
        reader.join();
        close(fds[0]);
        signal(SIGUSR1, SIG_DFL);

        EXPECT_TRUE(sawBlocked) << "the write was never seen blocked on the full pipe";
        EXPECT_FALSE(written.isError()) << written.error().message;
        EXPECT_EQ(signalsSeen, 1);
        EXPECT_TRUE(received == prefix + data) << "received " << received.size() << " bytes";
    }
}

TEST(WriteAll, NamesTheFailure)
{
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    const base::ErrorOr<void> written = base::writeAll(fd, "x\n", "the sink");
    close(fd);
    ASSERT_TRUE(written.isError());
    EXPECT_EQ(written.error().message, "write the sink: bad file descriptor");
    // Nothing to write is not a write: no failure even on a bad descriptor.
    EXPECT_FALSE(base::writeAll(fd, "", "the sink").isError());
}

} // namespace
