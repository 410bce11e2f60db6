// What the Merkle-Damgard digests (MD5, SHA-1, SHA-2) share: collecting bytes
// into whole blocks, the final padding and length, and the digest object itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "digest/cpu.hpp"
#include "digest/digest.hpp"
#include "base/endian.hpp"

namespace digest {

// MD5 stores its words and the message length little-endian, the SHA family big-endian.
enum class ByteOrder { littleEndian, bigEndian };

// compress(const uint8_t* blocks, size_t blockCount) runs whole blocks through
// the caller's state; passing many blocks at once keeps that state in registers.
template <size_t BlockBytes, size_t LengthBytes, ByteOrder order>
class BlockBuffer {
public:
    void reset()
    {
        pendingBytes = 0;
        totalBytes = 0;
    }

    template <class Compress>
    void write(const uint8_t* data, size_t count, Compress&& compress)
    {
        totalBytes += count;
        if (pendingBytes > 0) {
            size_t take = BlockBytes - pendingBytes;
            if (take > count) {
                take = count;
            }
            std::memcpy(pending.data() + pendingBytes, data, take);
            pendingBytes += take;
            data += take;
            count -= take;
            if (pendingBytes < BlockBytes) {
                return;
            }
            compress(pending.data(), 1);
            pendingBytes = 0;
        }
        const size_t wholeBlocks = count / BlockBytes;
        if (wholeBlocks > 0) {
            compress(data, wholeBlocks);
            data += wholeBlocks * BlockBytes;
            count -= wholeBlocks * BlockBytes;
        }
        if (count > 0) {
            std::memcpy(pending.data(), data, count);
            pendingBytes = count;
        }
    }

    // Pads a copy of the pending bytes (0x80, zeros, the length in bits) and
    // compresses the one or two final blocks; the buffer itself is untouched.
    template <class Compress>
    void finish(Compress&& compress) const
    {
        std::array<uint8_t, 2 * BlockBytes> tail;
        std::memcpy(tail.data(), pending.data(), pendingBytes);
        tail[pendingBytes] = 0x80;
        const size_t tailBytes = pendingBytes + 1 + LengthBytes <= BlockBytes ? BlockBytes : 2 * BlockBytes;
        // Zeros up to the length only: the bytes after the tail are never read.
        std::memset(tail.data() + pendingBytes + 1, 0, tailBytes - LengthBytes - pendingBytes - 1);
        const uint64_t lowBits = totalBytes << 3;
        uint8_t* length = tail.data() + tailBytes - LengthBytes;
        if constexpr (order == ByteOrder::littleEndian) {
            static_assert(LengthBytes == 8);
            base::store64le(length, lowBits);
        } else {
            static_assert(LengthBytes == 8 || LengthBytes == 16);
            if constexpr (LengthBytes == 16) {
                // The bit count's bits above the low 64.
                base::store64be(length, totalBytes >> 61);
                length += 8;
            }
            base::store64be(length, lowBits);
        }
        compress(tail.data(), tailBytes / BlockBytes);
    }

private:
    std::array<uint8_t, BlockBytes> pending{};
    size_t pendingBytes = 0;
    uint64_t totalBytes = 0;
};

// Words of a block and of the digest, in the algorithm's byte order.
template <ByteOrder order, class Word>
constexpr Word loadWord(const uint8_t* p)
{
    if constexpr (sizeof(Word) == 8) {
        static_assert(order == ByteOrder::bigEndian);
        return base::load64be(p);
    } else if constexpr (order == ByteOrder::bigEndian) {
        return base::load32be(p);
    } else {
        return base::load32le(p);
    }
}

template <ByteOrder order, class Word>
constexpr void storeWord(uint8_t* p, Word word)
{
    if constexpr (sizeof(Word) == 8) {
        static_assert(order == ByteOrder::bigEndian);
        base::store64be(p, word);
    } else if constexpr (order == ByteOrder::bigEndian) {
        base::store32be(p, word);
    } else {
        base::store32le(p, word);
    }
}

// One digest object for an algorithm described by Algorithm:
//   Word, State (std::array of Word), lengthBytes, order, roundCount,
//   unrolledRounds (a divisor of roundCount), scheduleWords (16 or more), and
//   template <size_t Slot> static void round(State& v, Word* w, size_t first),
//   which runs round first + Slot on the working words v; w holds the
//   block's sixteen words and room for scheduleWords in all, which the
//   rounds may use for their message schedule.
// A block is sixteen words. Variants of one algorithm differ only in initial
// state and digest length; the digest is the leading digestBytes of the final
// state's words stored in the algorithm's byte order.
template <class Algorithm>
class BlockDigest final : public Digest {
public:
    using Word = typename Algorithm::Word;
    using State = typename Algorithm::State;
    static constexpr size_t blockBytes = 16 * sizeof(Word);

    // Runs whole blocks through a state; the portable rounds below unless
    // the processor has instructions for them.
    using Compress = void (*)(State& state, const uint8_t* blocks, size_t blockCount);

    BlockDigest(const State& initialState, size_t digestBytes, Compress compress = portableCompress)
        : initialState(initialState), state(initialState), digestBytes(digestBytes), compress(compress)
    {
    }

    // With the rounds' own optimisation options: inlined code is compiled
    // with those of the function it lands in.
    [[gnu::optimize("no-schedule-insns")]] static void portableCompress(
        State& state, const uint8_t* blocks, size_t blockCount)
    {
        rounds(state, blocks, blockCount, std::make_index_sequence<Algorithm::unrolledRounds>());
    }

    void reset() override
    {
        state = initialState;
        buffer.reset();
    }

    void write(const uint8_t* data, size_t count) override
    {
        buffer.write(data, count, [this](const uint8_t* blocks, size_t n) { compress(state, blocks, n); });
    }

    void sum(uint8_t* out) const override
    {
        State last = state;
        buffer.finish([this, &last](const uint8_t* blocks, size_t n) { compress(last, blocks, n); });
        std::array<uint8_t, sizeof(State)> bytes;
        for (size_t i = 0; i < last.size(); i++) {
            storeWord<Algorithm::order>(bytes.data() + i * sizeof(Word), last[i]);
        }
        std::memcpy(out, bytes.data(), digestBytes);
    }

    size_t size() const override { return digestBytes; }

    // The rounds are expanded here, in the function that owns the working
    // words, so that with their constant indices they stay in registers.
    // Scheduling before register allocation (on by default for MIPS and ARM,
    // not for x86-64) stretches the live ranges of the working words until
    // they spill on every round, which costs far more than it gains.
    // Always inlined, so that a caller compiled for more instructions than
    // the build's baseline gets these rounds compiled for them too.
    template <size_t... Slots>
    [[gnu::optimize("no-schedule-insns"), gnu::always_inline]] static inline void rounds(
        State& state, const uint8_t* blocks, size_t blockCount, std::index_sequence<Slots...>)
    {
        for (size_t n = 0; n < blockCount; n++, blocks += blockBytes) {
            Word w[Algorithm::scheduleWords];
            for (size_t i = 0; i < 16; i++) {
                w[i] = loadWord<Algorithm::order, Word>(blocks + i * sizeof(Word));
            }
            State v = state;
            // The first group apart, so that a round can tell by `first`
            // alone, at compile time, whether it starts the block.
            (Algorithm::template round<Slots>(v, w, 0), ...);
            for (size_t first = sizeof...(Slots); first < Algorithm::roundCount; first += sizeof...(Slots)) {
                (Algorithm::template round<Slots>(v, w, first), ...);
            }
            for (size_t i = 0; i < v.size(); i++) {
                state[i] += v[i];
            }
        }
    }

private:
    const State initialState;
    State state;
    const size_t digestBytes;
    const Compress compress;
    BlockBuffer<blockBytes, Algorithm::lengthBytes, Algorithm::order> buffer;
};

// A digest on `path`, or null where it cannot run here. `compress` is the
// family's block function on that path in this build (null: the portable one).
template <class Algorithm>
std::unique_ptr<Digest> newBlockDigest(Family family, Path path, const typename Algorithm::State& initialState,
    size_t digestBytes, typename BlockDigest<Algorithm>::Compress compress)
{
    if (!canRun(family, path)) {
        return nullptr;
    }
    return std::make_unique<BlockDigest<Algorithm>>(
        initialState, digestBytes, compress == nullptr ? BlockDigest<Algorithm>::portableCompress : compress);
}

} // namespace digest
