// The random source: complete fills, the device fallback's messages, and the
// one-shot warning while a request blocks.
#include "platform/random.hpp"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The tests compare the captured text with this whole line, newline included, so a repeated or
// altered warning fails. It says 60 seconds even though the test that expects it passes a delay of
// 50 ms.
constexpr char blockedWarning[] = "random: blocked for 60 seconds waiting to read random data from the kernel\n";

// Sends everything written to standard error into a temporary file while it lives.
class StderrCapture {
public:
    // The initializers run in the order the fields are declared. The real standard error must be
    // duplicated here, before the body points descriptor 2 at the temporary file.
    StderrCapture() : file_(std::tmpfile()), saved_(dup(2))
    {
        dup2(fileno(file_), 2);
    }
    ~StderrCapture()
    {
        // Descriptor 2 goes back first, so it no longer refers to the temporary file when that is
        // closed.
        restore();
        std::fclose(file_);
    }
    // Ends the capture as well as returning what was caught: later output, such as a failed
    // expectation's message, reaches the real standard error again.
    std::string text()
    {
        restore();
        std::string out;
        // Descriptor 2 shared its file offset with file_, so the position stands after the last
        // captured byte and must go back to the start.
        std::rewind(file_);
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) {
            out.append(buf, n);
        }
        return out;
    }

private:
    // May run twice, from text() and then from the destructor; saved_ becomes -1 after the first
    // run, which makes the second do nothing.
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

platform::RandomSource sourceAnsweringAfter(std::chrono::milliseconds delay)
{
    // The delay is captured by value because the returned source outlives this function's
    // parameter.
    return [delay](uint8_t* buf, size_t count) -> platform::Err {
        std::this_thread::sleep_for(delay);
        for (size_t i = 0; i < count; i++) {
            // Counting from 1 keeps the first bytes nonzero, so a 16-byte request yields 1 to 16
            // and differs from the tests' zeroed buffers.
            buf[i] = static_cast<uint8_t>(i + 1);
        }
        return std::nullopt;
    };
}

TEST(WatchedRandom, WarnsOnceWhileTheSourceBlocksAndStillDelivers)
{
    uint8_t buf[16] = {};
    StderrCapture capture;
    // The source takes 400 ms against a 50 ms delay, long enough for a repeating warning to show
    // up several times.
    platform::Err err = platform::watchedRandom(sourceAnsweringAfter(400ms), buf, sizeof buf, 50ms);
    EXPECT_EQ(capture.text(), blockedWarning);
    EXPECT_FALSE(err);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[15], 16);
}

TEST(WatchedRandom, SilentWhenTheSourceAnswersInTime)
{
    uint8_t buf[16] = {};
    StderrCapture capture;
    const auto start = std::chrono::steady_clock::now();
    platform::Err err = platform::watchedRandom(sourceAnsweringAfter(20ms), buf, sizeof buf, 30s);
    // The watcher is cancelled at once: the call does not sit out the delay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(err);
    EXPECT_EQ(buf[15], 16);
}

TEST(WatchedRandom, PassesTheSourceFailureOnUnchanged)
{
    uint8_t buf[16];
    platform::RandomSource failing = [](uint8_t*, size_t) -> platform::Err { return platform::Error{"no entropy"}; };
    platform::Err err = platform::watchedRandom(failing, buf, sizeof buf, 30s);
    // Stops the test here if there is no error, since err is dereferenced next.
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "no entropy");
}

TEST(DeviceRandom, MessagesNameTheOperationAndPath)
{
    struct Case {
        const char* path;
        const char* message;
    };
    // Each path fails one stage later than the one before: the first cannot be opened, the
    // directory opens but cannot be read, and /dev/null reads but gives no bytes.
    const Case cases[] = {
        {"/nonexistent/urandom", "open /nonexistent/urandom: no such file or directory"},
        {"/", "read /: is a directory"},
        {"/dev/null", "read /dev/null: unexpected end of file"},
    };
    for (const Case& c : cases) {
        uint8_t buf[16];
        platform::Err err = platform::deviceRandom(c.path, buf, sizeof buf);
        ASSERT_TRUE(err) << c.path;
        EXPECT_EQ(err->message, c.message);
    }
}

// Every byte of the buffer must be written: a position still zero after four
// draws happens by chance with probability 2^-32, a position never written always.
TEST(SystemRandom, FillsTheWholeBuffer)
{
    const platform::RandomSource sources[] = {
        platform::kernelRandom,
        platform::readRandom,
        [](uint8_t* buf, size_t count) { return platform::deviceRandom("/dev/urandom", buf, count); },
    };
    for (const auto& source : sources) {
        uint8_t seen[16] = {};
        for (int draw = 0; draw < 4; draw++) {
            // Zeroed afresh for each draw, so bytes left from an earlier draw cannot pass for new
            // ones.
            uint8_t buf[16] = {};
            ASSERT_FALSE(source(buf, sizeof buf));
            for (size_t i = 0; i < sizeof buf; i++) {
                // A single random byte is zero once in 256 draws, so the draws are ORed together
                // and a position counts as written if one of them set a bit there.
                seen[i] |= buf[i];
            }
        }
        for (size_t i = 0; i < sizeof seen; i++) {
            EXPECT_NE(seen[i], 0) << "byte " << i;
        }
    }
}

} // namespace
