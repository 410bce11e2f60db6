// CRC-32 with the IEEE 802.3 polynomial, bit-reflected (the CRC of zlib, gzip and PNG).
#include <array>

#include "platform/digest.hpp"
#include "platform/endian.hpp"

namespace platform {

namespace {

constexpr uint32_t reflectedPolynomial = 0xedb88320;
constexpr size_t sliceBytes = 16;

using SliceTables = std::array<std::array<uint32_t, 256>, sliceBytes>;

// tables[k][b] is the CRC register after byte b followed by k zero bytes,
// so sixteen input bytes fold into the register with sixteen independent
// lookups instead of sixteen dependent ones.
constexpr SliceTables makeSliceTables()
{
    SliceTables tables{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t crc = b;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ ((crc & 1) ? reflectedPolynomial : 0);
        }
        tables[0][b] = crc;
    }
    for (size_t k = 1; k < sliceBytes; k++) {
        for (size_t b = 0; b < 256; b++) {
            const uint32_t prev = tables[k - 1][b];
            tables[k][b] = (prev >> 8) ^ tables[0][prev & 0xff];
        }
    }
    return tables;
}

constexpr SliceTables tables = makeSliceTables();

constexpr uint32_t lookup(size_t table, uint32_t word, int shift)
{
    return tables[table][(word >> shift) & 0xff];
}

// Folds the four bytes of a little-endian word into lookups from the tables
// for byte distances first+3 down to first.
constexpr uint32_t foldWord(uint32_t word, size_t first)
{
    return lookup(first + 3, word, 0) ^ lookup(first + 2, word, 8) ^ lookup(first + 1, word, 16)
        ^ lookup(first, word, 24);
}

uint32_t update(uint32_t crc, const uint8_t* data, size_t count)
{
    while (count >= sliceBytes) {
        const uint32_t w0 = load32le(data) ^ crc;
        const uint32_t w1 = load32le(data + 4);
        const uint32_t w2 = load32le(data + 8);
        const uint32_t w3 = load32le(data + 12);
        crc = foldWord(w0, 12) ^ foldWord(w1, 8) ^ foldWord(w2, 4) ^ foldWord(w3, 0);
        data += sliceBytes;
        count -= sliceBytes;
    }
    for (size_t i = 0; i < count; i++) {
        crc = (crc >> 8) ^ tables[0][(crc ^ data[i]) & 0xff];
    }
    return crc;
}

class Crc32 final : public Digest {
public:
    void reset() override { crc = preset; }
    void write(const uint8_t* data, size_t count) override { crc = update(crc, data, count); }
    // Most significant byte first, so the digest text reads as the number.
    void sum(uint8_t* out) const override { store32be(out, crc ^ preset); }
    size_t size() const override { return 4; }

private:
    static constexpr uint32_t preset = 0xffffffff;
    uint32_t crc = preset;
};

} // namespace

std::unique_ptr<Digest> newCrc32()
{
    return std::make_unique<Crc32>();
}

} // namespace platform
