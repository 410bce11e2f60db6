#include "base/fatal.hpp"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <unistd.h>

#include "base/output.hpp"

namespace base {

namespace {

// value in decimal, zero-filled to width characters counting a minus sign, at
// out; the end of what it wrote. No printf: musl's saves floating-point
// registers, which ends the tool on a MIPS core without an FPU.
char* putNumber(char* out, long long value, ptrdiff_t width)
{
    char digits[24];
    const char* first = digits;
    const char* const last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    if (value < 0) {
        *out++ = *first++;
        --width;
    }
    for (ptrdiff_t pad = width - (last - first); pad > 0; --pad) {
        *out++ = '0';
    }
    std::memcpy(out, first, static_cast<size_t>(last - first));
    return out + (last - first);
}

// "YYYY/MM/DD HH:MM:SS " for when, into stamp; its length.
size_t formatStamp(time_t when, char (&stamp)[64])
{
    // localtime_r need not read TZ by itself; tzset makes it.
    tzset();
    struct tm local {};
    char* out = stamp;
    if (localtime_r(&when, &local) != nullptr) {
        struct Field {
            long long value;
            ptrdiff_t width;
            char after;
        };
        const Field fields[] = {
            {static_cast<long long>(local.tm_year) + 1900, 4, '/'},
            {local.tm_mon + 1, 2, '/'},
            {local.tm_mday, 2, ' '},
            {local.tm_hour, 2, ':'},
            {local.tm_min, 2, ':'},
            {local.tm_sec, 2, ' '},
        };
        for (const Field& field : fields) {
            out = putNumber(out, field.value, field.width);
            *out++ = field.after;
        }
    } else {
        // Only for a clock beyond what a broken-down time can hold.
        *out++ = '@';
        out = putNumber(out, static_cast<long long>(when), 1);
        *out++ = ' ';
    }
    return static_cast<size_t>(out - stamp);
}

bool needsLineFeed(std::string_view message)
{
    return message.empty() || message.back() != '\n';
}

} // namespace

std::string fatalLine(time_t when, std::string_view message)
{
    char stamp[64];
    const size_t stampBytes = formatStamp(when, stamp);
    std::string line;
    line.reserve(stampBytes + message.size() + 1);
    line.append(stamp, stampBytes).append(message);
    if (needsLineFeed(message)) {
        line.push_back('\n');
    }
    return line;
}

std::string_view fatalLineInto(char (&buffer)[256], std::string_view message)
{
    char stamp[64];
    const size_t stampBytes = formatStamp(time(nullptr), stamp);
    std::memcpy(buffer, stamp, stampBytes);
    message = message.substr(0, sizeof buffer - stampBytes - 1);
    std::memcpy(buffer + stampBytes, message.data(), message.size());
    size_t length = stampBytes + message.size();
    if (needsLineFeed(message)) {
        buffer[length++] = '\n';
    }
    return {buffer, length};
}

void fatal(std::string_view message)
{
    writeErr(fatalLine(time(nullptr), message));
    _exit(1);
}

} // namespace base
