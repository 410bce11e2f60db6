// What the fuzz targets share: a property check that stops the run with a message,
// and a source of piece sizes that lets one input choose how a stream is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// libFuzzer saves the input that made a check fail, so the failure can be replayed.
#define FUZZ_CHECK(condition)                                                                       \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                           \
        }                                                                                           \
    } while (0)

namespace fuzz {

// The pieces between separators: n separators give n + 1 pieces, empty ones included.
inline std::vector<std::string_view> splitAt(std::string_view text, char separator)
{
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    out.push_back(text.substr(start));
    return out;
}

// Piece sizes from 1 to limit, drawn from a seed the input provides.
class Pieces {
public:
    explicit Pieces(uint32_t seed) : state_(seed | 1) {}

    size_t next(size_t limit)
    {
        // xorshift32: cheap, and the same seed always cuts the same way.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Small pieces are the interesting ones: most stay under 128 bytes.
        const size_t span = (state_ & 0x300) == 0 ? limit : (limit < 128 ? limit : 128);
        return 1 + (state_ >> 10) % span;
    }

private:
    uint32_t state_;
};

} // namespace fuzz
