// CRC-32 with the IEEE 802.3 polynomial, bit-reflected (the CRC of zlib, gzip and PNG).
#include <array>

#include "digest/accelerated.hpp"
#include "digest/cpu.hpp"
#include "digest/digest.hpp"
#include "base/endian.hpp"

namespace digest {

namespace {

constexpr uint32_t reflectedPolynomial = 0xedb88320;
constexpr size_t sliceBytes = 16;

using SliceTables = std::array<std::array<uint32_t, 256>, sliceBytes>;

// tables[k][b] is the CRC register after byte b followed by k zero bytes,
// so sixteen input bytes fold into the register with sixteen independent
// lookups instead of sixteen dependent ones. Built at run time, once, by
// the first CRC-32 digest made (buildTables), not stored: as constants they
// and streamSkip were 20 KiB of every binary that holds the digests, read by
// few of its runs.
SliceTables tables;

inline uint32_t lookup(size_t table, uint32_t word, int shift)
{
    return tables[table][(word >> shift) & 0xff];
}

// Folds the four bytes of a little-endian word into lookups from the tables
// for byte distances first+3 down to first.
inline uint32_t foldWord(uint32_t word, size_t first)
{
    return lookup(first + 3, word, 0) ^ lookup(first + 2, word, 8) ^ lookup(first + 1, word, 16)
        ^ lookup(first, word, 24);
}

inline uint32_t foldSlice(uint32_t crc, const uint8_t* data)
{
    return foldWord(base::load32le(data) ^ crc, 12) ^ foldWord(base::load32le(data + 4), 8) ^ foldWord(base::load32le(data + 8), 4)
        ^ foldWord(base::load32le(data + 12), 0);
}

// Long inputs run as two interleaved chains over the two halves of each
// unit, so twice the lookups are in flight; the halves are joined by
// carrying the first half's register across streamBytes zero bytes.
constexpr size_t streamBytes = 2048;

// What streamBytes zero bytes do to the register, a linear map, as four
// tables indexed by the register's bytes. Built with the slicing tables.
using ByteMap = std::array<std::array<uint32_t, 256>, 4>;

ByteMap streamSkip;

inline uint32_t skipStream(uint32_t crc)
{
    return streamSkip[0][crc & 0xff] ^ streamSkip[1][(crc >> 8) & 0xff] ^ streamSkip[2][(crc >> 16) & 0xff]
        ^ streamSkip[3][crc >> 24];
}

uint32_t zeroBit(uint32_t crc)
{
    return (crc >> 1) ^ ((crc & 1) ? reflectedPolynomial : 0);
}

inline uint32_t zeroByte(uint32_t crc)
{
    return (crc >> 8) ^ tables[0][crc & 0xff];
}

// Every table here is a linear map of a byte: given the images of the eight
// bits (entries 1, 2, 4, ..., 128), the rest are their sums. One XOR an
// entry, where running the register over each entry costs eight steps.
// Out of line: called for twenty tables, its loop unrolled.
[[gnu::noinline]] void fillFromBits(std::array<uint32_t, 256>& table)
{
    table[0] = 0;
    for (size_t high = 2; high < 256; high *= 2) {
        const uint32_t top = table[high];
#pragma GCC unroll 4
        for (size_t low = 1; low < high; low++) {
            table[high + low] = top ^ table[low];
        }
    }
}

bool tablesBuilt = false;

void buildTables()
{
    if (tablesBuilt) {
        return;
    }
    for (size_t bit = 0; bit < 8; bit++) {
        uint32_t crc = uint32_t(1) << bit;
        for (int step = 0; step < 8; step++) {
            crc = zeroBit(crc);
        }
        tables[0][size_t(1) << bit] = crc;
    }
    fillFromBits(tables[0]);
    for (size_t k = 1; k < sliceBytes; k++) {
        for (size_t bit = 0; bit < 8; bit++) {
            tables[k][size_t(1) << bit] = zeroByte(tables[k - 1][size_t(1) << bit]);
        }
        fillFromBits(tables[k]);
    }
    // The register's top bit (x to the power 0) carried across the zero
    // bytes, sixteen at a time; each lower bit is one more zero bit ahead of
    // it, so its image is one more bit step of the one above.
    uint32_t image = uint32_t(1) << 31;
    for (size_t i = 0; i < streamBytes; i += sliceBytes) {
        image = foldWord(image, 12);
    }
    for (int bit = 31; bit >= 0; bit--) {
        streamSkip[size_t(bit) / 8][size_t(1) << (bit % 8)] = image;
        image = zeroBit(image);
    }
    for (auto& table : streamSkip) {
        fillFromBits(table);
    }
    tablesBuilt = true;
}

} // namespace

uint32_t accelerated::crc32Portable(uint32_t crc, const uint8_t* data, size_t count)
{
    while (count >= 2 * streamBytes) {
        uint32_t first = crc;
        uint32_t second = 0;
        for (size_t i = 0; i < streamBytes; i += sliceBytes) {
            first = foldSlice(first, data + i);
            second = foldSlice(second, data + streamBytes + i);
        }
        // The register is linear in its start value and the data, so the
        // second half's chain, started from zero, only lacks the first's
        // register carried across it.
        crc = skipStream(first) ^ second;
        data += 2 * streamBytes;
        count -= 2 * streamBytes;
    }
    while (count >= sliceBytes) {
        crc = foldSlice(crc, data);
        data += sliceBytes;
        count -= sliceBytes;
    }
    for (size_t i = 0; i < count; i++) {
        crc = zeroByte(crc ^ data[i]);
    }
    return crc;
}

namespace {

#if defined(__arm__)
// The integer code of every ARM core: 16-byte units from a word boundary on,
// the bytes before and after it by the portable code.
uint32_t crc32Arm(uint32_t crc, const uint8_t* data, size_t count)
{
    const size_t head = (0 - reinterpret_cast<uintptr_t>(data)) & 3;
    if (count < head + 16) {
        return accelerated::crc32Portable(crc, data, count);
    }
    crc = accelerated::crc32Portable(crc, data, head);
    data += head;
    count -= head;
    crc = accelerated::crc32ArmUnits(crc, data, count / 16, tables[0].data());
    return accelerated::crc32Portable(crc, data + (count & ~size_t(15)), count & 15);
}
#endif

using Update = uint32_t (*)(uint32_t crc, const uint8_t* data, size_t count);

class Crc32 final : public Digest {
public:
    explicit Crc32(Update update) : update(update) {}
    void reset() override { crc = preset; }
    void write(const uint8_t* data, size_t count) override { crc = update(crc, data, count); }
    // Most significant byte first, so the digest text reads as the number.
    void sum(uint8_t* out) const override { base::store32be(out, crc ^ preset); }
    size_t size() const override { return 4; }

private:
    static constexpr uint32_t preset = 0xffffffff;
    const Update update;
    uint32_t crc = preset;
};

Update updateOn(Path path)
{
#if defined(__x86_64__)
    if (path == Path::x86) {
        return accelerated::crc32X86;
    }
    if (path == Path::x86Avx512) {
        return accelerated::crc32X86Wide;
    }
#elif defined(__arm__)
    if (path == Path::armv8) {
        return accelerated::crc32Armv8;
    }
    if (path == Path::arm) {
        return crc32Arm;
    }
#elif defined(__aarch64__)
    if (path == Path::armv8) {
        return accelerated::crc32Armv8;
    }
#endif
    (void)path;
    return accelerated::crc32Portable;
}

} // namespace

std::unique_ptr<Digest> newCrc32On(Path path)
{
    if (!canRun(Family::crc32, path)) {
        return nullptr;
    }
    // The CRC32 instructions need no tables; every other path runs the
    // portable code on some bytes, and ARM's integer path reads them itself.
    if (path != Path::armv8) {
        buildTables();
    }
    return std::make_unique<Crc32>(updateOn(path));
}

std::unique_ptr<Digest> newCrc32()
{
    return newCrc32On(chosenPath(Family::crc32));
}

} // namespace digest
