// Every path this build has and this processor runs gives the portable code's
// digest, on random inputs written in random pieces; and the selector takes
// the path the processor is known to have (EXPECT_DIGEST_PATH, set by the
// test registration for an emulated processor).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "digest/cpu.hpp"
#include "digest/digest.hpp"
#include "digest/in_pieces.hpp"
#include "test_support.hpp"

namespace {

using digest::Algorithm;
using digest::Family;
using digest::Path;
using Bytes = std::vector<uint8_t>;

Bytes digestAtOnce(const Algorithm& alg, Path path, const Bytes& data)
{
    auto digest = alg.makeOn(path);
    digest->write(data.data(), data.size());
    Bytes out(digest->size());
    digest->sum(out.data());
    return out;
}

// Lengths around the block sizes (64 and 128) and the CRC folds (16, 64),
// then random ones up to a few KiB.
std::vector<size_t> lengths(std::mt19937& rng)
{
    std::vector<size_t> all;
    for (size_t block : {16, 64, 128, 256, 1024}) {
        for (size_t n = block - 9; n <= block + 9; n++) {
            all.push_back(n);
        }
    }
    all.push_back(0);
    for (int i = 0; i < 60; i++) {
        all.push_back(rng() % 6000);
    }
    return all;
}

TEST(DigestPaths, EveryRunnablePathMatchesThePortableCode)
{
    SEEDED_RNG(rng);
    const std::vector<size_t> sizes = lengths(rng);
    for (const Algorithm& alg : digest::algorithms) {
        for (Path path : digest::paths) {
            if (path == Path::portable || !digest::canRun(alg.family, path)) {
                continue;
            }
            for (size_t length : sizes) {
                Bytes data(length);
                for (auto& b : data) {
                    b = static_cast<uint8_t>(rng());
                }
                const Bytes expected = digestAtOnce(alg, Path::portable, data);
                ASSERT_EQ(digestAtOnce(alg, path, data), expected)
                    << alg.name << " on " << digest::pathName(path) << ", length " << length;
                ASSERT_EQ(testing_support::digestInPieces(alg, path, data, rng, 5000), expected)
                    << alg.name << " on " << digest::pathName(path) << " in pieces, length " << length;
            }
        }
    }
}

// The loop above passes over the paths this processor lacks without a word;
// the wide SHA-512 path says so, and gets many block counts of its own: it
// works on blocks in pairs, and schedules the next pair, or a lone block,
// during the rounds of the current one.
TEST(DigestPaths, Sha512OnAvx512MatchesThePortableCode)
{
#if defined(__x86_64__)
    if (!digest::canRun(Family::sha512, Path::x86Avx512)) {
        GTEST_SKIP() << "the processor, or its kernel, lacks AVX-512F and AVX-512VL";
    }
    SEEDED_RNG(rng);
    for (const Algorithm& alg : digest::algorithms) {
        if (alg.family != Family::sha512) {
            continue;
        }
        for (size_t blocks = 0; blocks <= 12; blocks++) {
            for (size_t extra : {size_t(0), size_t(1), size_t(111), size_t(112), size_t(127)}) {
                Bytes data(blocks * 128 + extra);
                for (auto& b : data) {
                    b = static_cast<uint8_t>(rng());
                }
                const Bytes expected = digestAtOnce(alg, Path::portable, data);
                ASSERT_EQ(digestAtOnce(alg, Path::x86Avx512, data), expected) << alg.name << ", length " << data.size();
                ASSERT_EQ(testing_support::digestInPieces(alg, Path::x86Avx512, data, rng, 700), expected)
                    << alg.name << " in pieces, length " << data.size();
            }
        }
    }
#else
    GTEST_SKIP() << "AVX-512 is an x86-64 path";
#endif
}

TEST(DigestPaths, OnlyRunnablePathsAreHandedOut)
{
    for (const Algorithm& alg : digest::algorithms) {
        EXPECT_TRUE(digest::canRun(alg.family, digest::chosenPath(alg.family))) << alg.name;
        for (Path path : digest::paths) {
            EXPECT_EQ(alg.makeOn(path) != nullptr, digest::canRun(alg.family, path))
                << alg.name << " on " << digest::pathName(path);
        }
    }
}

// Under an emulated processor the registration says what it has:
// "accelerated" (an ARMv8 core: its SHA-1, SHA-256 and CRC32 instructions,
// and on 32-bit ARM NEON), "accelerated-sha512" (a 64-bit ARM core with the
// SHA-512 instructions too), "neon" (an ARMv7 core with NEON) or "portable"
// (neither; on 32-bit ARM all but MD5 still take the integer code every ARM
// core runs, and on MIPS SHA-1 the code every MIPS32r2 core runs).
TEST(DigestPaths, SelectorTakesThePathTheProcessorHas)
{
    const char* expected = std::getenv("EXPECT_DIGEST_PATH");
    if (expected == nullptr || *expected == '\0') {
        GTEST_SKIP() << "EXPECT_DIGEST_PATH is set only for emulated processors";
    }
    struct Core {
        std::string_view name;
        Path crc32, md5, sha1, sha256, sha512;
    };
    constexpr Core cores[] = {
#if defined(__aarch64__)
        {"accelerated", Path::armv8, Path::portable, Path::armv8, Path::armv8, Path::portable},
        {"accelerated-sha512", Path::armv8, Path::portable, Path::armv8, Path::armv8, Path::armv8Sha512},
#else
        {"accelerated", Path::armv8, Path::portable, Path::armv8, Path::armv8, Path::neon},
#endif
        {"neon", Path::arm, Path::portable, Path::neon, Path::neon, Path::neon},
#if defined(__arm__)
        {"portable", Path::arm, Path::portable, Path::arm, Path::arm, Path::arm},
#elif defined(__mips__)
        {"portable", Path::portable, Path::portable, Path::mips, Path::portable, Path::portable},
#else
        {"portable", Path::portable, Path::portable, Path::portable, Path::portable, Path::portable},
#endif
    };
    const Core* core = nullptr;
    for (const Core& c : cores) {
        if (c.name == expected) {
            core = &c;
        }
    }
    ASSERT_NE(core, nullptr) << expected;
    const std::pair<Family, Path> want[] = {{Family::crc32, core->crc32}, {Family::md5, core->md5},
        {Family::sha1, core->sha1}, {Family::sha256, core->sha256}, {Family::sha512, core->sha512}};
    for (const auto& [family, path] : want) {
        EXPECT_EQ(digest::pathName(digest::chosenPath(family)), digest::pathName(path))
            << "family " << static_cast<int>(family);
    }
}

#if defined(__x86_64__)
// The choice on processors the test machine is not, from what CPUID and
// XGETBV report: each vector path needs its instructions and the kernel's
// saving of its registers.
TEST(DigestPaths, ChoiceFollowsTheProcessorsWords)
{
    struct Case {
        const char* processor;
        digest::X86Words words;
        Path crc32, md5, sha1, sha256, sha512;
    };
    constexpr uint32_t sse = bit_SSSE3 | bit_SSE4_1 | bit_PCLMUL;
    constexpr uint32_t avx = sse | bit_OSXSAVE | bit_AVX;
    constexpr uint32_t bmi = bit_BMI | bit_BMI2;
    constexpr uint32_t avx512 = bit_AVX2 | bmi | bit_AVX512F | bit_AVX512VL;
    // XCR0: x87 and SSE state, AVX's upper halves, then the opmask registers
    // and the two parts of the 512-bit state.
    constexpr uint64_t sseState = 0x3, avxState = 0x7, avx512State = 0xe7;
    constexpr Path portable = Path::portable, x86 = Path::x86, wide = Path::x86Avx512;
    const Case cases[] = {
        {"no extensions", {}, portable, portable, portable, portable, portable},
        {"SSE4.1 and PCLMULQDQ (Westmere)", {sse, 0, 0, sseState}, x86, portable, portable, portable, portable},
        {"AVX2 and BMI2 without SHA (Haswell)", {avx, bit_AVX2 | bmi, 0, avxState}, x86, portable, portable, portable,
            x86},
        {"AVX2 without BMI2", {avx, bit_AVX2 | bit_BMI, 0, avxState}, x86, portable, portable, portable, portable},
        {"AVX2, kernel saving no AVX state", {avx, bit_AVX2 | bmi, 0, sseState}, x86, portable, portable, portable,
            portable},
        {"AVX2, XGETBV not enabled", {sse | bit_AVX, bit_AVX2 | bmi, 0, 0}, x86, portable, portable, portable, portable},
        {"SHA extensions and AVX2 (Zen 1)", {avx, bit_AVX2 | bmi | bit_SHA, 0, avxState}, x86, portable, x86, x86, x86},
        {"AVX-512F/VL without VPCLMULQDQ or SHA (Skylake-SP)", {avx, avx512, 0, avx512State}, x86, portable, portable,
            portable, wide},
        {"AVX-512F without VL (Knights Landing)", {avx, bit_AVX2 | bmi | bit_AVX512F, 0, avx512State}, x86, portable,
            portable, portable, x86},
        {"AVX-512 with VPCLMULQDQ and SHA (Zen 4)", {avx, avx512 | bit_SHA, bit_VPCLMULQDQ, avx512State}, wide,
            portable, x86, x86, wide},
        {"AVX-512, kernel saving no 512-bit state", {avx, avx512 | bit_SHA, bit_VPCLMULQDQ, avxState}, x86, portable,
            x86, x86, x86},
        {"AVX-512, kernel saving no opmask registers", {avx, avx512 | bit_SHA, bit_VPCLMULQDQ, avx512State & ~0x20ull},
            x86, portable, x86, x86, x86},
        {"AVX-512, kernel saving no upper sixteen registers",
            {avx, avx512 | bit_SHA, bit_VPCLMULQDQ, avx512State & ~0x80ull}, x86, portable, x86, x86, x86},
    };
    for (const Case& c : cases) {
        const std::pair<Family, Path> want[] = {{Family::crc32, c.crc32}, {Family::md5, c.md5},
            {Family::sha1, c.sha1}, {Family::sha256, c.sha256}, {Family::sha512, c.sha512}};
        for (const auto& [family, path] : want) {
            EXPECT_EQ(digest::pathName(digest::chosenPathFor(family, c.words)), digest::pathName(path))
                << c.processor << ", family " << static_cast<int>(family);
        }
    }
}
#endif

#if defined(__aarch64__) || defined(__arm__)
// The choice on cores no emulator offers, from the words their kernels report
// (AT_HWCAP, AT_HWCAP2): the Raspberry Pi 3 and 4 have no crypto instructions,
// some cores have CRC32 alone.
TEST(DigestPaths, ChoiceFollowsTheKernelsWords)
{
    struct Case {
        const char* core;
        unsigned long hwcap, hwcap2;
        Path crc32, md5, sha1, sha256, sha512;
    };
#if defined(__aarch64__)
    constexpr unsigned long asimd = 1 << 1, pmull = 1 << 4, sha1 = 1 << 5, sha2 = 1 << 6, crc32 = 1 << 7,
                            sha512 = 1 << 21;
    const Case cases[] = {
        {"no extensions (Cortex-A72 of a Pi 4)", asimd, 0, Path::portable, Path::portable, Path::portable,
            Path::portable, Path::portable},
        {"CRC32 alone", asimd | crc32, 0, Path::armv8, Path::portable, Path::portable, Path::portable, Path::portable},
        {"ARMv8.0 crypto (Cortex-A53)", asimd | pmull | sha1 | sha2 | crc32, 0, Path::armv8, Path::portable,
            Path::armv8, Path::armv8, Path::portable},
        {"SHA-512 too", asimd | pmull | sha1 | sha2 | crc32 | sha512, 0, Path::armv8, Path::portable, Path::armv8,
            Path::armv8, Path::armv8Sha512},
    };
#else
    constexpr unsigned long neon = 1 << 12, sha1 = 1 << 2, sha2 = 1 << 3, crc32 = 1 << 4;
    const Case cases[] = {
        {"ARMv5TE", 0, 0, Path::arm, Path::portable, Path::arm, Path::arm, Path::arm},
        {"ARMv7 with NEON", neon, 0, Path::arm, Path::portable, Path::neon, Path::neon, Path::neon},
        {"ARMv8 without crypto (Pi 3 in 32-bit state)", neon, crc32, Path::armv8, Path::portable, Path::neon,
            Path::neon, Path::neon},
        {"ARMv8 with crypto", neon, sha1 | sha2 | crc32, Path::armv8, Path::portable, Path::armv8, Path::armv8,
            Path::neon},
    };
#endif
    for (const Case& c : cases) {
        const std::pair<Family, Path> want[] = {{Family::crc32, c.crc32}, {Family::md5, c.md5},
            {Family::sha1, c.sha1}, {Family::sha256, c.sha256}, {Family::sha512, c.sha512}};
        for (const auto& [family, path] : want) {
            EXPECT_EQ(digest::pathName(digest::chosenPathFor(family, c.hwcap, c.hwcap2)), digest::pathName(path))
                << c.core << ", family " << static_cast<int>(family);
        }
    }
}
#endif

} // namespace
