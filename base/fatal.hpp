// The time-stamped fatal message: one line on standard error, then exit status 1.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace base {

// "YYYY/MM/DD HH:MM:SS message", in local time (TZ, else the system's zone file),
// ending in exactly one line feed: one is added only when the message lacks it.
std::string fatalLine(time_t when, std::string_view message);

// fatalLine for the current time, made in buffer without allocating: for when
// memory has run out. A message too long for the buffer is cut.
std::string_view fatalLineInto(char (&buffer)[256], std::string_view message);

// Writes fatalLine for the current time in one write and ends the process with
// status 1 at once: no destructors, no atexit handlers, no stream flushing.
[[noreturn]] void fatal(std::string_view message);

} // namespace base
