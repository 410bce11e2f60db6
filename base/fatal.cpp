#include "base/fatal.hpp"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/output.hpp"

namespace base {

namespace {

// "YYYY/MM/DD HH:MM:SS " for when, into stamp; its length.
size_t formatStamp(time_t when, char (&stamp)[64])
{
    // localtime_r need not read TZ by itself; tzset makes it.
    tzset();
    struct tm local {};
    int bytes;
    if (localtime_r(&when, &local) != nullptr) {
        bytes = std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                              static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec);
    } else {
        // Only for a clock beyond what a broken-down time can hold.
        bytes = std::snprintf(stamp, sizeof stamp, "@%lld ", static_cast<long long>(when));
    }
    return static_cast<size_t>(bytes);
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
