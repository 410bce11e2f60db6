// Cryptographically strong random bytes from the kernel, with a warning when it keeps us waiting.
#pragma once

#include "platform/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Fills all count bytes, or fails with a message.
using RandomSource = std::function<Err(uint8_t* buf, size_t count)>;

// The kernel's generator through getrandom without flags, which waits until the
// generator is ready; when that call fails (a kernel without it), the device
// /dev/urandom. Reads repeat until all count bytes are in hand.
Err kernelRandom(uint8_t* buf, size_t count);

// Reads count bytes from the device at path, then closes it. The messages are
// "open PATH: ..." and "read PATH: ...".
Err deviceRandom(const char* path, uint8_t* buf, size_t count);

// Runs source; if it has not returned after warnAfter, writes one warning line
// to standard error and goes on waiting. The text always names the one minute
// that readRandom waits.
Err watchedRandom(const RandomSource& source, uint8_t* buf, size_t count, std::chrono::milliseconds warnAfter);

// What the tools use: kernelRandom, watched for a minute on the process's first request.
Err readRandom(uint8_t* buf, size_t count);

} // namespace platform
