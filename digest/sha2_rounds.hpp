// The SHA-2 rounds (FIPS 180-4), written once for both word sizes:
// SHA-224/256 use 32-bit words and 64 rounds, SHA-384/512 64-bit words and 80.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/endian.hpp"

namespace digest {

// Functions describes one word size: Word, roundCount, the round constants
// `constants`, and the four functions bigSigma0/1 and smallSigma0/1.
template <class Functions>
struct Sha2Rounds {
    using Word = typename Functions::Word;
    using State = std::array<Word, 8>;
    static constexpr size_t roundCount = Functions::roundCount;

    // Where a word fits a register, sixteen rounds are unrolled: that brings
    // the working words and a sixteen-word schedule ring back to the same
    // roles, so no words are moved. Where a word takes two registers (SHA-512
    // on 32-bit machines) the working words alone fill the register file, and
    // an unrolled body spills on every round; there one rolled round works
    // through a schedule expanded in full beforehand.
    static constexpr bool rolled = sizeof(Word) > sizeof(size_t);
    static constexpr size_t unrolledRounds = rolled ? 1 : 16;
    static constexpr size_t scheduleWords = rolled ? roundCount : 16;

    static Word choose(Word e, Word f, Word g) { return g ^ (e & (f ^ g)); }

    // b ^ c is the previous round's a ^ b, which the compiler reuses.
    static Word majority(Word a, Word b, Word c) { return b ^ ((a ^ b) & (b ^ c)); }

    // Round first + Slot on the working words v and the schedule w.
    template <size_t Slot>
    static void round(State& v, Word* w, size_t first)
    {
        if constexpr (rolled) {
            rolledRound(v, w, first);
        } else {
            unrolledRound<Slot>(v, w, first);
        }
    }

    // The working words rotate roles every round, so the slot picks which
    // element plays a to h. The schedule is a ring of its last sixteen words.
    template <size_t Slot>
    static void unrolledRound(State& v, Word* w, size_t first)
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
            w[Slot] += Functions::smallSigma1(w[(Slot + 14) % 16]) + w[(Slot + 9) % 16]
                + Functions::smallSigma0(w[(Slot + 1) % 16]);
        }
        const Word t1 = h + Functions::bigSigma1(e) + choose(e, f, g) + Functions::constants[first + Slot] + w[Slot];
        d += t1;
        h = t1 + Functions::bigSigma0(a) + majority(a, b, c);
    }

    static void rolledRound(State& v, Word* w, size_t round)
    {
        // The block's first round runs apart from the loop, so this test
        // costs nothing in the other rounds.
        if (round == 0) {
            for (size_t t = 16; t < roundCount; t++) {
                w[t] = Functions::smallSigma1(w[t - 2]) + w[t - 7] + Functions::smallSigma0(w[t - 15]) + w[t - 16];
            }
        }
        const auto [a, b, c, d, e, f, g, h] = v;
        const Word t1 = h + Functions::bigSigma1(e) + choose(e, f, g) + Functions::constants[round] + w[round];
        v = {t1 + Functions::bigSigma0(a) + majority(a, b, c), a, b, c, d + t1, e, f, g};
    }
};

} // namespace digest
