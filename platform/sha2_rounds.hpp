// The SHA-2 rounds (FIPS 180-4), written once for both word sizes:
// SHA-224/256 use 32-bit words and 64 rounds, SHA-384/512 64-bit words and 80.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/endian.hpp"

namespace platform {

// Functions describes one word size: Word, roundCount, the round constants
// `constants`, and the four functions bigSigma0/1 and smallSigma0/1.
template <class Functions>
struct Sha2Rounds {
    using Word = typename Functions::Word;
    using State = std::array<Word, 8>;
    static constexpr size_t roundCount = Functions::roundCount;
    // Sixteen rounds bring the working words and the schedule ring back to
    // the same roles, so a loop of sixteen unrolled rounds needs no moves.
    static constexpr size_t unrolledRounds = 16;

    // Round first + Slot. The eight working words rotate roles every round,
    // so the slot picks which array element plays a to h. The message
    // schedule is kept as a ring of its last sixteen words.
    template <size_t Slot>
    static void round(State& v, Word* w, size_t first)
    {
        const Word a = v[(8 - Slot % 8) % 8];
        const Word b = v[(9 - Slot % 8) % 8];
        const Word c = v[(10 - Slot % 8) % 8];
        Word& d = v[(11 - Slot % 8) % 8];
        const Word e = v[(12 - Slot % 8) % 8];
        const Word f = v[(13 - Slot % 8) % 8];
        const Word g = v[(14 - Slot % 8) % 8];
        Word& h = v[(15 - Slot % 8) % 8];
        if (first + Slot >= 16) {
            w[Slot % 16] += Functions::smallSigma1(w[(Slot + 14) % 16]) + w[(Slot + 9) % 16]
                + Functions::smallSigma0(w[(Slot + 1) % 16]);
        }
        const Word choose = g ^ (e & (f ^ g));
        // b ^ c is the previous round's a ^ b, so the compiler reuses it.
        const Word majority = b ^ ((a ^ b) & (b ^ c));
        const Word t1 = h + Functions::bigSigma1(e) + choose + Functions::constants[first + Slot] + w[Slot % 16];
        d += t1;
        h = t1 + Functions::bigSigma0(a) + majority;
    }
};

} // namespace platform
