#include "base/line_reader.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace base {

namespace {

// Another process may have left the descriptor non-blocking (the flag belongs
// to the open file, which is shared): an empty pipe is then waited for, as a
// blocking read would, instead of ending the input.
ssize_t readDescriptor(void* context, char* buffer, size_t capacity)
{
    const int fd = *static_cast<const int*>(context);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, capacity);
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return n;
        }
        struct pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
            return -1;
        }
    }
}

// The buffer holds one byte more than its line capacity, so that a final line
// that fills it can still be followed by a line feed in place.
std::unique_ptr<char[]> allocateBuffer(size_t capacity)
{
    return std::unique_ptr<char[]>(new char[capacity + 1]);
}

} // namespace

LineReader::LineReader(int fd)
    : read_(readDescriptor), context_(&fd_), fd_(fd), buffer_(allocateBuffer(initialBufferBytes))
{
}

LineReader::LineReader(ReadFn read, void* context)
    : read_(read), context_(context), buffer_(allocateBuffer(initialBufferBytes))
{
}

LineReader::~LineReader() = default;

bool LineReader::next(std::string_view& line)
{
    for (;;) {
        if (stop_ != Stop::reading) {
            return false;
        }
        char* const base = buffer_.get();
        const size_t pending = end_ - start_;
        const auto* newline = static_cast<const char*>(
            std::memchr(base + start_ + scanned_, '\n', pending - scanned_));
        if (newline != nullptr) {
            size_t length = static_cast<size_t>(newline - (base + start_));
            const size_t lineStart = start_;
            start_ += length + 1;
            scanned_ = 0;
            if (length > 0 && base[lineStart + length - 1] == '\r') {
                --length;
            }
            line = std::string_view(base + lineStart, length);
            return true;
        }
        scanned_ = pending;
        if (inputEnded_) {
            if (pending == 0) {
                stop_ = readErrno_ != 0 ? Stop::readError : Stop::endOfInput;
                return false;
            }
            // The final line, without a line feed: always shorter than the
            // buffer, since a full buffer is never read into.
            size_t length = pending;
            const size_t lineStart = start_;
            start_ = end_;
            scanned_ = 0;
            if (base[lineStart + length - 1] == '\r') {
                --length;
            }
            line = std::string_view(base + lineStart, length);
            return true;
        }
        if (!fill()) {
            stop_ = Stop::lineTooLong;
            return false;
        }
    }
}

bool LineReader::nextWithNewline(std::string_view& lineAndNewline)
{
    std::string_view line;
    if (!next(line)) {
        return false;
    }
    // The byte after the line is its line feed, its dropped carriage return,
    // or the spare byte past the end of the data: all ours to overwrite.
    char* const first = buffer_.get() + (line.data() - buffer_.get());
    first[line.size()] = '\n';
    lineAndNewline = std::string_view(first, line.size() + 1);
    return true;
}

// Makes room and reads once. False when the unfinished line already fills the
// largest buffer, that is, when the line is over the limit.
bool LineReader::fill()
{
    const size_t pending = end_ - start_;
    if (start_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + start_, pending);
        start_ = 0;
        end_ = pending;
    }
    if (end_ == capacity_) {
        if (capacity_ >= maxLineBytes) {
            return false;
        }
        auto larger = allocateBuffer(capacity_ * 2);
        std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ *= 2;
    }
    const ssize_t n = read_(context_, buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
        end_ += static_cast<size_t>(n);
    } else {
        inputEnded_ = true;
        if (n < 0) {
            readErrno_ = errno != 0 ? errno : EIO;
        }
    }
    return true;
}

} // namespace base
