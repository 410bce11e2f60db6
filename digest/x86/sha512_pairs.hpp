// The block loop both x86 SHA-384/512 paths share: blocks go two at a time,
// and the rounds of one pair run beside the schedule of the next, so that
// the vector and integer units work at once.
//
// The including file defines SHA512_INLINE with its own target, so that the
// loop is compiled for that path's instructions, and passes a Kernel with:
//   Schedule                          both blocks' schedules of a pair;
//   schedule(s, a, b)                 the whole schedules of blocks a and b;
//   pairRounds(v, current, next, a, b) the rounds of a pair while scheduling
//                                     blocks a and b into next;
//   loneRounds(v, current)            the rounds of block a of current alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace digest::accelerated {

namespace {

template <class Kernel>
SHA512_INLINE void hashPairs(uint64_t state[8], const uint8_t* blocks, size_t blockCount)
{
    using Schedule = typename Kernel::Schedule;
    constexpr size_t blockBytes = 128;
    uint64_t v[8];
    for (size_t i = 0; i < 8; i++) {
        v[i] = state[i];
    }
    Schedule schedules[2];
    Schedule* current = &schedules[0];
    Schedule* next = &schedules[1];
    const bool paired = blockCount >= 2;
    if (paired) {
        Kernel::schedule(*current, blocks, blocks + blockBytes);
    }
    for (; blockCount >= 2; blockCount -= 2, blocks += 2 * blockBytes) {
        // The next pair, or the lone block after the last pair; else a
        // schedule no one reads, cheaper than a second copy of the rounds.
        const uint8_t* nextA = blockCount >= 3 ? blocks + 2 * blockBytes : blocks;
        const uint8_t* nextB = blockCount >= 4 ? nextA + blockBytes : nextA;
        Kernel::pairRounds(v, *current, *next, nextA, nextB);
        Schedule* done = current;
        current = next;
        next = done;
    }
    if (blockCount == 1) {
        if (!paired) {
            // No pair went before to schedule it.
            Kernel::schedule(*current, blocks, blocks);
        }
        Kernel::loneRounds(v, *current);
    }
    for (size_t i = 0; i < 8; i++) {
        state[i] = v[i];
    }
}

} // namespace

} // namespace digest::accelerated
