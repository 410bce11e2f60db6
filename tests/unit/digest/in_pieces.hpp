// A digest of data written in pieces of random lengths, for the digest tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "digest/digest.hpp"

namespace testing_support {

// Pieces from empty up to a few blocks, and now and then one of up to
// longPiece bytes so the long-input paths run too.
inline std::vector<uint8_t> digestInPieces(const digest::Algorithm& alg, digest::Path path,
    const std::vector<uint8_t>& data, std::mt19937& rng, size_t longPiece)
{
    auto digest = alg.makeOn(path);
    size_t done = 0;
    while (done < data.size()) {
        const size_t limit = rng() % 8 == 0 ? longPiece : 300;
        const size_t piece = std::min<size_t>(data.size() - done, rng() % (limit + 1));
        digest->write(data.data() + done, piece);
        done += piece;
    }
    std::vector<uint8_t> out(digest->size());
    digest->sum(out.data());
    return out;
}

} // namespace testing_support
