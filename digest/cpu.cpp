// The choice of path per digest family: asked of the processor once per process.
#include "digest/cpu.hpp"
#include "digest/accelerated.hpp"

#include <array>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__arm__) || defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace digest {

namespace {

constexpr size_t familyCount = 5;

// Per family, a bit for each path (by its number) the processor can run.
using Support = std::array<uint32_t, familyCount>;

constexpr size_t index(Family family)
{
    return static_cast<size_t>(family);
}

constexpr uint32_t bit(Path path)
{
    return uint32_t(1) << static_cast<unsigned>(path);
}

#if defined(__arm__)
// What the kernel's words say of an ARM core in AArch32 state.
Support supportOf(unsigned long hwcap, unsigned long hwcap2)
{
    constexpr unsigned long hwcap2Sha1 = 1 << 2;
    constexpr unsigned long hwcap2Sha2 = 1 << 3;
    constexpr unsigned long hwcap2Crc32 = 1 << 4;
    constexpr unsigned long hwcapNeon = 1 << 12;
    Support support{};
    const uint32_t neon = (hwcap & hwcapNeon) != 0 ? bit(Path::neon) : 0;
    // The integer code runs on every ARM core.
    const uint32_t arm = bit(Path::arm);
    support[index(Family::crc32)] = ((hwcap2 & hwcap2Crc32) != 0 ? bit(Path::armv8) : 0) | arm;
    support[index(Family::sha1)] = ((hwcap2 & hwcap2Sha1) != 0 ? bit(Path::armv8) : 0) | neon | arm;
    support[index(Family::sha256)] = ((hwcap2 & hwcap2Sha2) != 0 ? bit(Path::armv8) : 0) | neon | arm;
    support[index(Family::sha512)] = neon | arm;
    return support;
}
#elif defined(__aarch64__)
// What the kernel's word says of a 64-bit ARM core.
Support supportOf(unsigned long hwcap, unsigned long /*hwcap2*/)
{
    constexpr unsigned long hwcapSha1 = 1 << 5;
    constexpr unsigned long hwcapSha2 = 1 << 6;
    constexpr unsigned long hwcapCrc32 = 1 << 7;
    constexpr unsigned long hwcapSha512 = 1 << 21;
    Support support{};
    support[index(Family::crc32)] = (hwcap & hwcapCrc32) != 0 ? bit(Path::armv8) : 0;
    support[index(Family::sha1)] = (hwcap & hwcapSha1) != 0 ? bit(Path::armv8) : 0;
    support[index(Family::sha256)] = (hwcap & hwcapSha2) != 0 ? bit(Path::armv8) : 0;
    support[index(Family::sha512)] = (hwcap & hwcapSha512) != 0 ? bit(Path::armv8Sha512) : 0;
    return support;
}
#endif

#if defined(__x86_64__)
// What CPUID and XGETBV say of an x86-64 processor. The vector paths need the
// kernel to save their registers across task switches too (XCR0): the AVX
// paths the SSE and AVX state, the AVX-512 ones besides the opmask registers
// and both halves of the 512-bit ones.
Support supportOf(const X86Words& words)
{
    constexpr uint64_t xcr0Avx = (1 << 1) | (1 << 2);
    constexpr uint64_t xcr0Avx512 = xcr0Avx | (1 << 5) | (1 << 6) | (1 << 7);
    const bool osxsave = (words.leaf1Ecx & bit_OSXSAVE) != 0;
    const bool avxState = osxsave && (words.xcr0 & xcr0Avx) == xcr0Avx;
    const bool avx512State = osxsave && (words.xcr0 & xcr0Avx512) == xcr0Avx512;
    const bool ssse3 = (words.leaf1Ecx & bit_SSSE3) != 0;
    const bool sse41 = (words.leaf1Ecx & bit_SSE4_1) != 0;
    const bool pclmul = (words.leaf1Ecx & bit_PCLMUL) != 0;
    const bool sha = (words.leaf7Ebx & bit_SHA) != 0;
    const bool bmi = (words.leaf7Ebx & bit_BMI) != 0 && (words.leaf7Ebx & bit_BMI2) != 0;
    const bool avx2 = avxState && (words.leaf1Ecx & bit_AVX) != 0 && (words.leaf7Ebx & bit_AVX2) != 0;
    const bool avx512 = avx2 && avx512State && (words.leaf7Ebx & bit_AVX512F) != 0
        && (words.leaf7Ebx & bit_AVX512VL) != 0;
    const bool vpclmul = (words.leaf7Ecx & bit_VPCLMULQDQ) != 0;
    Support support{};
    support[index(Family::crc32)] = (pclmul && sse41 ? bit(Path::x86) : 0)
        | (pclmul && sse41 && avx512 && vpclmul ? bit(Path::x86Avx512) : 0);
    support[index(Family::sha1)] = sha && ssse3 && sse41 ? bit(Path::x86) : 0;
    support[index(Family::sha256)] = sha && ssse3 && sse41 ? bit(Path::x86) : 0;
    support[index(Family::sha512)] = (bmi && avx2 ? bit(Path::x86) : 0) | (bmi && avx512 ? bit(Path::x86Avx512) : 0);
    return support;
}

X86Words x86Words()
{
    X86Words words{};
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return words;
    }
    words.leaf1Ecx = c;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        words.leaf7Ebx = b;
        words.leaf7Ecx = c;
    }
    // XGETBV faults unless the kernel has enabled it (OSXSAVE).
    if ((words.leaf1Ecx & bit_OSXSAVE) != 0) {
        uint32_t low = 0;
        uint32_t high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.xcr0 = (uint64_t(high) << 32) | low;
    }
    return words;
}
#endif

Support detect()
{
    Support support{};
#if defined(__x86_64__)
    support = supportOf(x86Words());
#elif defined(__arm__) || defined(__aarch64__)
    support = supportOf(getauxval(AT_HWCAP), getauxval(AT_HWCAP2));
#elif defined(DIGEST_MIPS_SHA1)
    support[index(Family::sha1)] = bit(Path::mips);
#endif
    return support;
}

const Support& support()
{
    static const Support detected = detect();
    return detected;
}

// The paths this build has for a family besides the portable one, fastest first.
constexpr std::array<Path, 3> fastPaths(Family family)
{
#if defined(__x86_64__)
    if (family == Family::crc32 || family == Family::sha512) {
        return {Path::x86Avx512, Path::x86, Path::portable};
    }
    return {family == Family::md5 ? Path::portable : Path::x86, Path::portable, Path::portable};
#elif defined(__arm__)
    switch (family) {
    case Family::crc32:
        return {Path::armv8, Path::arm, Path::portable};
    case Family::sha1:
    case Family::sha256:
        return {Path::armv8, Path::neon, Path::arm};
    case Family::sha512:
        return {Path::neon, Path::arm, Path::portable};
    case Family::md5:
        break;
    }
    return {Path::portable, Path::portable, Path::portable};
#elif defined(__aarch64__)
    // Without the instructions the portable code: on AArch64 it has the
    // 64-bit registers and folded rotations the integer code needs.
    switch (family) {
    case Family::crc32:
    case Family::sha1:
    case Family::sha256:
        return {Path::armv8, Path::portable, Path::portable};
    case Family::sha512:
        return {Path::armv8Sha512, Path::portable, Path::portable};
    case Family::md5:
        break;
    }
    return {Path::portable, Path::portable, Path::portable};
#elif defined(DIGEST_MIPS_SHA1)
    return {family == Family::sha1 ? Path::mips : Path::portable, Path::portable, Path::portable};
#else
    (void)family;
    return {Path::portable, Path::portable, Path::portable};
#endif
}

bool runs(const Support& support, Family family, Path path)
{
    return path == Path::portable || (support[index(family)] & bit(path)) != 0;
}

Path choose(const Support& support, Family family)
{
    for (Path path : fastPaths(family)) {
        if (runs(support, family, path)) {
            return path;
        }
    }
    return Path::portable;
}

} // namespace

bool canRun(Family family, Path path)
{
    return runs(support(), family, path);
}

Path chosenPath(Family family)
{
    return choose(support(), family);
}

#if defined(__x86_64__)
Path chosenPathFor(Family family, const X86Words& words)
{
    return choose(supportOf(words), family);
}
#elif defined(__arm__) || defined(__aarch64__)
Path chosenPathFor(Family family, unsigned long hwcap, unsigned long hwcap2)
{
    return choose(supportOf(hwcap, hwcap2), family);
}
#endif

std::string_view pathName(Path path)
{
    switch (path) {
    case Path::portable:
        return "portable";
    case Path::x86:
        return "x86";
    case Path::x86Avx512:
        return "x86-avx512";
    case Path::armv8:
        return "armv8";
    case Path::neon:
        return "neon";
    case Path::arm:
        return "arm";
    case Path::mips:
        return "mips";
    case Path::armv8Sha512:
        return "armv8-sha512";
    }
    return "unknown";
}

} // namespace digest
