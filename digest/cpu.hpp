// Which path each digest family takes in this process, chosen once from what
// the processor reports (CPUID on x86-64, the kernel's AT_HWCAP and AT_HWCAP2 on ARM).
#pragma once

#include <string_view>

#include "digest/digest.hpp"

namespace digest {

// Whether this build has that path for the family and the processor runs it.
bool canRun(Family family, Path path);

// The fastest path that canRun, resolved at the first call and kept.
Path chosenPath(Family family);

std::string_view pathName(Path path);

#if defined(__arm__) || defined(__aarch64__)
// The path chosenPath takes on a core whose kernel reports these words
// (AT_HWCAP, AT_HWCAP2): the choice for cores no emulator offers.
Path chosenPathFor(Family family, unsigned long hwcap, unsigned long hwcap2);
#endif

} // namespace digest
