#include "base/fatal.hpp"

#include <cstdio>
#include <unistd.h>

#include "base/output.hpp"

namespace base {

std::string fatalLine(time_t when, std::string_view message)
{
    // localtime_r need not read TZ by itself; tzset makes it.
    tzset();
    struct tm local {};
    char stamp[64];
    int stampBytes;
    if (localtime_r(&when, &local) != nullptr) {
        stampBytes = std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                                   static_cast<long long>(local.tm_year) + 1900, local.tm_mon + 1,
                                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    } else {
        // Only for a clock beyond what a broken-down time can hold.
        stampBytes = std::snprintf(stamp, sizeof stamp, "@%lld ", static_cast<long long>(when));
    }
    std::string line;
    line.reserve(static_cast<size_t>(stampBytes) + message.size() + 1);
    line.append(stamp, static_cast<size_t>(stampBytes)).append(message);
    if (message.empty() || message.back() != '\n') {
        line.push_back('\n');
    }
    return line;
}

void fatal(std::string_view message)
{
    writeErr(fatalLine(time(nullptr), message));
    _exit(1);
}

} // namespace base
