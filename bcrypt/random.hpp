// Cryptographically strong random bytes from the kernel, with a warning when it keeps us waiting.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace bcrypt {

// Tells GCC that buf holds count bytes, so the fortified C library checks
// each read into it against that size.
#if defined(__GNUC__) && !defined(__clang__)
#define WRITES_COUNT_BYTES(buf, count) [[gnu::access(write_only, buf, count)]]
#else
#define WRITES_COUNT_BYTES(buf, count)
#endif

// Fills all count bytes, or fails with a message.
using RandomSource = std::function<base::ErrorOr<void>(uint8_t* buf, size_t count)>;

// The kernel's generator through getrandom without flags, which waits until the
// generator is ready; when that call fails (a kernel without it), the device
// /dev/urandom. Reads repeat until all count bytes are in hand.
WRITES_COUNT_BYTES(1, 2) base::ErrorOr<void> kernelRandom(uint8_t* buf, size_t count);

// Reads count bytes from the device at path, then closes it; only from the
// kernel's generator (character device 1:9), never through a link. The
// messages are "open PATH: ..." (also "open PATH: not the kernel's random
// device") and "read PATH: ...".
WRITES_COUNT_BYTES(2, 3) base::ErrorOr<void> deviceRandom(const char* path, uint8_t* buf, size_t count);

// Runs source; if it has not returned after warnAfter, writes one warning line
// to standard error and goes on waiting. The text always names the one minute
// that readRandom waits. The warning comes by a POSIX timer of its own and
// the first real-time signal (SIGRTMIN), whose handler is taken while source
// runs; the process's real-time timer and SIGALRM are left alone.
base::ErrorOr<void> watchedRandom(const RandomSource& source, uint8_t* buf, size_t count, std::chrono::milliseconds warnAfter);

// What the tools use: kernelRandom, watched for a minute on the process's first request.
base::ErrorOr<void> readRandom(uint8_t* buf, size_t count);

} // namespace bcrypt
