// The line reader over a stream cut into random pieces, with a read failure
// injected at a chosen read. What it delivers must be exactly the lines of the
// bytes it was given, with the carriage-return and length rules applied.
#include "base/line_reader.hpp"

#include <cerrno>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

#include "fuzz/check.hpp"

namespace {

using base::LineReader;
using Stop = LineReader::Stop;

constexpr size_t maxLine = LineReader::maxLineBytes;

// The stream: the input's bytes, where 0xfe, n, b stands for the byte b repeated
// (n + 1) * 512 times, so that short inputs reach lines over the limit. One and
// a half times the longest line leaves room for lines before and after a long
// one, and keeps every allocation small enough to be cheap under ASan.
std::string expand(const std::string& packed)
{
    constexpr size_t maxStream = LineReader::maxLineBytes * 3 / 2;
    std::string out;
    for (size_t i = 0; i < packed.size() && out.size() < maxStream; i++) {
        if (static_cast<uint8_t>(packed[i]) == 0xfe && i + 2 < packed.size()) {
            out.append((static_cast<uint8_t>(packed[i + 1]) + 1u) * 512u, packed[i + 2]);
            i += 2;
        } else {
            out += packed[i];
        }
    }
    return out;
}

struct Source {
    std::string stream;
    fuzz::Pieces pieces;
    size_t maxPiece;
    unsigned failAtRead; // 1-based; 0 never fails
    int failErrno;
    unsigned reads = 0;
    size_t position = 0;
    bool finished = false; // a read returned 0 or failed

    static ssize_t read(void* context, char* buffer, size_t capacity)
    {
        auto& self = *static_cast<Source*>(context);
        FUZZ_CHECK(!self.finished); // nothing is read after the end or a failure
        FUZZ_CHECK(capacity > 0);
        self.reads++;
        if (self.reads == self.failAtRead) {
            self.finished = true;
            errno = self.failErrno;
            return -1;
        }
        size_t count = std::min(self.pieces.next(std::min(capacity, self.maxPiece)), self.stream.size() - self.position);
        if (count == 0) {
            self.finished = true;
            return 0;
        }
        self.stream.copy(buffer, count, self.position);
        self.position += count;
        return static_cast<ssize_t>(count);
    }
};

// The lines of bytes that were read, by the rules; also where the first line over
// the limit starts (npos when none). rawLongest is the longest line with its
// carriage return but without its line feed.
struct Model {
    std::vector<std::string> lines;
    size_t firstTooLong = std::string::npos;
    size_t rawLongest = 0;
};

Model split(const std::string& bytes)
{
    Model m;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool hasNewline = end != std::string::npos;
        if (!hasNewline) {
            end = bytes.size();
        }
        const size_t raw = end - start;
        m.rawLongest = std::max(m.rawLongest, raw);
        // With its line feed (or, for a final line, the room for one) it must fit.
        if (raw + 1 > maxLine) {
            m.firstTooLong = m.lines.size();
            break;
        }
        std::string line = bytes.substr(start, raw);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        m.lines.push_back(std::move(line));
        start = end + 1;
    }
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const unsigned failAtRead = input.ConsumeIntegralInRange<unsigned>(0, 40);
    const int failErrno = input.ConsumeBool() ? EIO : EISDIR;
    const bool withNewline = input.ConsumeBool();
    const fuzz::Pieces pieces(input.ConsumeIntegral<uint32_t>());
    const size_t maxPiece = size_t(1) << input.ConsumeIntegralInRange(0, 17); // 1 byte to over the largest buffer
    Source source{expand(input.ConsumeRemainingBytesAsString()), pieces, maxPiece, failAtRead, failErrno};

    LineReader reader(Source::read, &source);
    std::vector<std::string> got;
    std::string_view line;
    while (withNewline ? reader.nextWithNewline(line) : reader.next(line)) {
        if (withNewline) {
            FUZZ_CHECK(!line.empty() && line.back() == '\n');
            line.remove_suffix(1);
        }
        got.emplace_back(line);
    }
    FUZZ_CHECK(!(withNewline ? reader.nextWithNewline(line) : reader.next(line))); // stays stopped

    const Model want = split(source.stream.substr(0, source.position));
    const Stop stop = reader.stopReason();
    if (want.firstTooLong != std::string::npos) {
        // Stopped at the long line: everything before it, nothing of it or after.
        FUZZ_CHECK(stop == Stop::lineTooLong);
        FUZZ_CHECK(got == want.lines);
    } else {
        // Every byte read came back: the lines joined with line feeds are the input
        // less the dropped carriage returns.
        FUZZ_CHECK(stop != Stop::lineTooLong);
        FUZZ_CHECK(got == want.lines);
        FUZZ_CHECK(source.finished);
        const bool failed = source.reads == source.failAtRead;
        FUZZ_CHECK(stop == (failed ? Stop::readError : Stop::endOfInput));
        if (failed) {
            FUZZ_CHECK(reader.readErrno() == failErrno);
        }
    }

    // The buffer doubles from 4,096 bytes, and only for a line that did not fit.
    const size_t buffer = reader.bufferBytes();
    FUZZ_CHECK(buffer >= LineReader::initialBufferBytes && buffer <= maxLine && (buffer & (buffer - 1)) == 0);
    FUZZ_CHECK(buffer == LineReader::initialBufferBytes || want.rawLongest >= buffer / 2);
    return 0;
}
