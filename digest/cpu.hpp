// Which path each digest family takes in this process, chosen once from what
// the processor reports (CPUID and XGETBV on x86-64, the kernel's AT_HWCAP and AT_HWCAP2 on ARM).
#pragma once

#include <cstdint>
#include <string_view>

#include "digest/digest.hpp"

namespace digest {

// Whether this build has that path for the family and the processor runs it.
bool canRun(Family family, Path path);

// The fastest path that canRun, resolved at the first call and kept.
Path chosenPath(Family family);

std::string_view pathName(Path path);

#if defined(__x86_64__)
// What an x86-64 processor reports: the feature bits of CPUID leaf 1 (ECX)
// and leaf 7 (EBX, ECX), and which register state the kernel saves (XCR0,
// read by XGETBV; zero where the kernel has not enabled it).
struct X86Words {
    uint32_t leaf1Ecx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint64_t xcr0 = 0;
};

// The path chosenPath takes on a processor reporting these words: the
// choice for processors the test machine is not.
Path chosenPathFor(Family family, const X86Words& words);
#elif defined(__arm__) || defined(__aarch64__)
// The path chosenPath takes on a core whose kernel reports these words
// (AT_HWCAP, AT_HWCAP2): the choice for cores no emulator offers.
Path chosenPathFor(Family family, unsigned long hwcap, unsigned long hwcap2);
#endif

} // namespace digest
