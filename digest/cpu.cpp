// The choice of path per digest family: asked of the processor once per process.
#include "digest/cpu.hpp"

#include <array>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__arm__)
#include <sys/auxv.h>
#endif

namespace digest {

namespace {

constexpr size_t familyCount = 5;

// Per family, whether its accelerated path can run here.
using Support = std::array<bool, familyCount>;

constexpr size_t index(Family family)
{
    return static_cast<size_t>(family);
}

Support detect()
{
    Support support{};
#if defined(__x86_64__)
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return support;
    }
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    const bool pclmul = (c & bit_PCLMUL) != 0;
    unsigned b7 = 0;
    if (__get_cpuid_count(7, 0, &a, &b7, &c, &d) == 0) {
        b7 = 0;
    }
    const bool sha = (b7 & bit_SHA) != 0;
    const bool bmi2 = (b7 & bit_BMI2) != 0;
    support[index(Family::crc32)] = pclmul && sse41;
    support[index(Family::sha1)] = sha && ssse3 && sse41;
    support[index(Family::sha256)] = sha && ssse3 && sse41;
    support[index(Family::sha512)] = bmi2;
#elif defined(__arm__)
    // The kernel's word for the ARMv8 instructions in AArch32 state.
    constexpr unsigned long hwcap2Sha1 = 1 << 2;
    constexpr unsigned long hwcap2Sha2 = 1 << 3;
    constexpr unsigned long hwcap2Crc32 = 1 << 4;
    const unsigned long hwcap2 = getauxval(AT_HWCAP2);
    support[index(Family::crc32)] = (hwcap2 & hwcap2Crc32) != 0;
    support[index(Family::sha1)] = (hwcap2 & hwcap2Sha1) != 0;
    support[index(Family::sha256)] = (hwcap2 & hwcap2Sha2) != 0;
#endif
    return support;
}

const Support& support()
{
    static const Support detected = detect();
    return detected;
}

// The path this build has for a family besides the portable one, if any.
Path acceleratedPath(Family family)
{
#if defined(__x86_64__)
    return family == Family::md5 ? Path::portable : Path::x86;
#elif defined(__arm__)
    return family == Family::md5 || family == Family::sha512 ? Path::portable : Path::armv8;
#else
    (void)family;
    return Path::portable;
#endif
}

} // namespace

bool canRun(Family family, Path path)
{
    if (path == Path::portable) {
        return true;
    }
    return path == acceleratedPath(family) && support()[index(family)];
}

Path chosenPath(Family family)
{
    const Path fast = acceleratedPath(family);
    return canRun(family, fast) ? fast : Path::portable;
}

std::string_view pathName(Path path)
{
    switch (path) {
    case Path::portable:
        return "portable";
    case Path::x86:
        return "x86";
    case Path::armv8:
        return "armv8";
    }
    return "unknown";
}

} // namespace digest
