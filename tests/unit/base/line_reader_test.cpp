// The line reader: line ends, carriage returns, the exact length limits, buffer
// growth, reads that come in pieces and reads that fail.
#include "base/line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using base::LineReader;
using Stop = LineReader::Stop;

// An in-memory source that hands out at most chunkBytes per read and fails with
// failErrno once failAfterBytes have been read.
struct Source {
    std::string data;
    size_t chunkBytes = SIZE_MAX;
    size_t failAfterBytes = SIZE_MAX;
    int failErrno = EIO;
    size_t position = 0;
    std::vector<size_t> requests; // the capacity asked for by every read

    static ssize_t read(void* context, char* buffer, size_t capacity)
    {
        auto& self = *static_cast<Source*>(context);
        self.requests.push_back(capacity);
        if (self.position >= self.failAfterBytes) {
            errno = self.failErrno;
            return -1;
        }
        const size_t count = std::min({capacity, self.chunkBytes, self.data.size() - self.position,
                                       self.failAfterBytes - self.position});
        std::copy_n(self.data.data() + self.position, count, buffer);
        self.position += count;
        return static_cast<ssize_t>(count);
    }
};

struct Outcome {
    std::vector<std::string> lines;
    Stop stop = Stop::reading;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome)
{
    os << "stop " << static_cast<int>(outcome.stop) << ", " << outcome.lines.size() << " lines:";
    for (const auto& line : outcome.lines) {
        os << " [" << line.size() << " bytes]";
    }
    return os;
}

// Reads everything through next() and checks on the way that nextWithNewline()
// gives the same lines followed by one line feed, over an identical source.
Outcome readAll(const Source& prototype)
{
    Source plain = prototype;
    Source joined = prototype;
    LineReader plainReader(Source::read, &plain);
    LineReader joinedReader(Source::read, &joined);
    Outcome outcome;
    std::string_view line;
    std::string_view withNewline;
    while (plainReader.next(line)) {
        outcome.lines.emplace_back(line);
        EXPECT_TRUE(joinedReader.nextWithNewline(withNewline));
        EXPECT_EQ(withNewline, std::string(line) + "\n");
    }
    EXPECT_FALSE(joinedReader.nextWithNewline(withNewline));
    EXPECT_EQ(joinedReader.stopReason(), plainReader.stopReason());
    outcome.stop = plainReader.stopReason();
    // Once stopped, the reader stays stopped and reads no more.
    const size_t readCount = plain.requests.size();
    EXPECT_FALSE(plainReader.next(line));
    EXPECT_EQ(plain.requests.size(), readCount);
    return outcome;
}

std::string bytes(size_t count, char fill = 'x') { return std::string(count, fill); }

struct Case {
    const char* name;
    std::string input;
    Outcome expected;
};

std::vector<Case> cases()
{
    const auto end = Stop::endOfInput;
    const auto tooLong = Stop::lineTooLong;
    return {
        {"empty input", "", {{}, end}},
        {"final line without line feed", "a", {{"a"}, end}},
        {"no empty line after the last line feed", "a\n", {{"a"}, end}},
        {"carriage return before line feed dropped, final line kept", "a\r\nb", {{"a", "b"}, end}},
        {"only the last carriage return dropped", "a\r\r\n", {{"a\r"}, end}},
        {"carriage return inside a line kept", "a\rb\n", {{"a\rb"}, end}},
        {"empty lines delivered", "\n\n\r\n", {{"", "", ""}, end}},
        {"lone final carriage return is an empty line", "a\n\r", {{"a", ""}, end}},
        {"final carriage return dropped", "a\r", {{"a"}, end}},
        {"bytes are not decoded", std::string("\0\xff\xc3(\n", 5), {{std::string("\0\xff\xc3(", 4)}, end}},
        {"65535 bytes before a line feed", bytes(65535) + "\nz", {{bytes(65535), "z"}, end}},
        {"65536 bytes before a line feed", "a\n" + bytes(65536) + "\nz\n", {{"a"}, tooLong}},
        {"65534 bytes before a carriage return and line feed", bytes(65534) + "\r\n", {{bytes(65534)}, end}},
        {"65535 bytes before a carriage return and line feed", "a\n" + bytes(65535) + "\r\nz\n", {{"a"}, tooLong}},
        {"final line of 65535 bytes", bytes(65535), {{bytes(65535)}, end}},
        {"final line of 65536 bytes", "a\n" + bytes(65536), {{"a"}, tooLong}},
        {"final line of 65534 bytes and a carriage return", bytes(65534) + "\r", {{bytes(65534)}, end}},
        {"final line of 65535 bytes and a carriage return", bytes(65535) + "\r", {{}, tooLong}},
        {"limit counts from the line start, not the buffer start", "abc\n" + bytes(65535) + "\n",
         {{"abc", bytes(65535)}, end}},
        {"line over the limit ends everything after it", bytes(70000) + "\n" + "next\n", {{}, tooLong}},
    };
}

class LineReaderTable : public ::testing::TestWithParam<size_t> {};

// Every case must come out the same whether the source returns all it can,
// a prime-sized piece or one byte per read.
TEST_P(LineReaderTable, LinesAndStopReasonForEveryReadSize)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Source source;
        source.data = c.input;
        source.chunkBytes = GetParam();
        EXPECT_EQ(readAll(source), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(ReadSizes, LineReaderTable, ::testing::Values(SIZE_MAX, 4093, 1),
                         [](const auto& info) {
                             return info.param == SIZE_MAX ? std::string("AllAvailable")
                                                           : "Chunk" + std::to_string(info.param);
                         });

// Many lines of lengths across the buffer sizes, mixed line ends: the lines come
// back as they were made, however the reads split the input.
TEST(LineReader, ManyLinesAcrossBufferBoundaries)
{
    Source source;
    Outcome expected{{}, Stop::endOfInput};
    uint32_t state = 12345;
    for (int i = 0; i < 300; ++i) {
        state = state * 1103515245u + 12345u;
        const size_t length = (state >> 8) % 9000;
        std::string line(length, static_cast<char>('a' + i % 26));
        source.data += line + ((state & 1) != 0 ? "\r\n" : "\n");
        expected.lines.push_back(line);
    }
    source.data += "tail";
    expected.lines.push_back("tail");
    for (size_t chunk : {SIZE_MAX, size_t{1000}, size_t{1}}) {
        source.chunkBytes = chunk;
        EXPECT_EQ(readAll(source), expected) << "chunk " << chunk;
    }
}

TEST(LineReader, ReadFailureDeliversWhatCameBefore)
{
    struct FailCase {
        const char* name;
        std::string input;
        size_t failAfterBytes;
        std::vector<std::string> lines;
    };
    const FailCase failCases[] = {
        {"at once", "a\nb\n", 0, {}},
        {"after whole lines", "a\nb\nc\n", 4, {"a", "b"}},
        {"inside a line: its piece is delivered", "a\nbc\nd\n", 3, {"a", "b"}},
        {"after a carriage return: dropped as at the end", "a\r\nb\r\n", 5, {"a", "b"}},
    };
    for (const FailCase& c : failCases) {
        for (size_t chunk : {SIZE_MAX, size_t{1}}) {
            SCOPED_TRACE(c.name);
            Source source;
            source.data = c.input;
            source.chunkBytes = chunk;
            source.failAfterBytes = c.failAfterBytes;
            source.failErrno = EIO;
            EXPECT_EQ(readAll(source), (Outcome{c.lines, Stop::readError}));
            LineReader reader(Source::read, &source);
            std::string_view line;
            while (reader.next(line)) {
            }
            EXPECT_EQ(reader.readErrno(), EIO);
        }
    }
}

// The buffer starts at 4096 bytes and doubles only when a line with its line
// feed does not fit, never past 65536.
TEST(LineReader, BufferGrowsByDoublingToTheLimit)
{
    const std::pair<size_t, size_t> lineBytesToBuffer[] = {
        {0, 4096}, {4095, 4096}, {4096, 8192}, {8191, 8192}, {8192, 16384}, {32768, 65536}, {65535, 65536},
    };
    for (auto [lineBytes, bufferBytes] : lineBytesToBuffer) {
        Source source;
        source.data = bytes(lineBytes) + "\n" + bytes(lineBytes) + "\n";
        LineReader reader(Source::read, &source);
        EXPECT_EQ(reader.bufferBytes(), 4096u);
        std::string_view line;
        while (reader.next(line)) {
        }
        EXPECT_EQ(reader.stopReason(), Stop::endOfInput);
        EXPECT_EQ(reader.bufferBytes(), bufferBytes) << "line of " << lineBytes;
    }
    Source overlong;
    overlong.data = bytes(200000);
    LineReader reader(Source::read, &overlong);
    std::string_view line;
    EXPECT_FALSE(reader.next(line));
    EXPECT_EQ(reader.bufferBytes(), 65536u);
}

// Short lines: every read asks for the whole buffer but for the unfinished line
// carried over, never for a sliver at its end.
TEST(LineReader, ReadsAskForTheFreeBuffer)
{
    Source source;
    for (int i = 0; i < 5000; ++i) {
        source.data += bytes(static_cast<size_t>(i % 40)) + "\n";
    }
    source.chunkBytes = 1000;
    LineReader reader(Source::read, &source);
    std::string_view line;
    while (reader.next(line)) {
    }
    ASSERT_GT(source.requests.size(), 100u);
    for (size_t request : source.requests) {
        EXPECT_GE(request, 4096u - 40u);
    }
}

// The descriptor form reads a real pipe, and a real read failure (a directory)
// stops it with the system's error number.
TEST(LineReader, ReadsADescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = "one\r\ntwo\n\nthree";
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    LineReader reader(fds[0]);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
    }
    close(fds[0]);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three"}));
    EXPECT_EQ(reader.stopReason(), Stop::endOfInput);

    const int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    LineReader dirReader(dir);
    EXPECT_FALSE(dirReader.next(line));
    close(dir);
    EXPECT_EQ(dirReader.stopReason(), Stop::readError);
    EXPECT_EQ(dirReader.readErrno(), EISDIR);
}

} // namespace
