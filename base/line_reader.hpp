// A buffered reader that splits a byte stream into lines, with bounded memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <sys/types.h>

namespace base {

// Lines end at a line feed, which is not part of the line; one carriage return
// right before it is dropped, and so is one at the end of a final line without a
// line feed. An empty line between two line feeds is delivered; an input ending
// in a line feed has no empty line after it. Bytes are never decoded.
//
// A line with its carriage return and line feed must fit in maxLineBytes:
// at most 65,535 bytes before a bare line feed, 65,534 before a carriage return
// and line feed, 65,535 for a final line. At a longer line the reader stops and
// delivers nothing of it or after it. A read failure ends the input as its end
// would, after what was read before it has been delivered.
class LineReader {
public:
    // A read function like read(2): bytes read, 0 at end, -1 with errno set on failure.
    using ReadFn = ssize_t (*)(void* context, char* buffer, size_t capacity);

    static constexpr size_t initialBufferBytes = 4096;
    static constexpr size_t maxLineBytes = 65536;

    explicit LineReader(int fd);            // reads the descriptor (retrying EINTR, waiting out EAGAIN)
    LineReader(ReadFn read, void* context); // for tests and other sources
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line, without its line feed and the dropped carriage return; valid until
    // the next call. False once the reader has stopped.
    bool next(std::string_view& line);

    // The same line followed by exactly one line feed, as one contiguous span
    // (the reader overwrites the byte after the line in its own buffer), so a
    // caller can hand a line and its end to write(2) without copying.
    bool nextWithNewline(std::string_view& lineAndNewline);

    enum class Stop { reading, endOfInput, lineTooLong, readError };
    Stop stopReason() const { return stop_; }
    int readErrno() const { return readErrno_; } // the errno of the failed read, when stopReason() is readError

    // Current buffer size in bytes (without the spare byte): for tests of the growth rule.
    size_t bufferBytes() const { return capacity_; }

private:
    bool fill();

    ReadFn read_;
    void* context_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = initialBufferBytes;
    size_t start_ = 0; // first byte not yet delivered
    size_t end_ = 0;   // one past the last byte read
    size_t scanned_ = 0; // bytes from start_ already known to hold no line feed
    bool inputEnded_ = false;
    Stop stop_ = Stop::reading;
    int readErrno_ = 0;
};

} // namespace base
