# Questions about the toolchain, answered by compiling a line or two, so the
# build keys nothing on a compiler's or a target's name. Each sets a variable
# the build reads:
#   TOOLCHAIN_ARM32             32-bit ARM (either float ABI)
#   TOOLCHAIN_ARM_SOFT_FLOAT    ... with the soft-float calling convention
#   TOOLCHAIN_GLIBC_MIPS_O32_FPU  glibc on MIPS O32 with a hard-float ABI: its
#                               start-up saves FP registers (base/fpu_free_setjmp.c)
#   TOOLCHAIN_LIBSTDCXX         the C++ library is GNU libstdc++ (base/runtime_libstdcxx.cpp)
#   TOOLCHAIN_LINK_MAP          the linker writes a map with a cross-reference table
include(CheckCSourceCompiles)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

check_c_source_compiles("
#if !defined(__arm__) || defined(__aarch64__)
#error not 32-bit ARM
#endif
int main(void) { return 0; }" TOOLCHAIN_ARM32)

check_c_source_compiles("
#if !defined(__arm__) || defined(__ARM_PCS_VFP)
#error not the soft-float calling convention
#endif
int main(void) { return 0; }" TOOLCHAIN_ARM_SOFT_FLOAT)

check_c_source_compiles("
#include <setjmp.h>
#if !defined(__GLIBC__) || !defined(__mips__) || _MIPS_SIM != _ABIO32 || !defined(__mips_hard_float)
#error not glibc on hard-float MIPS O32
#endif
int main(void) { return 0; }" TOOLCHAIN_GLIBC_MIPS_O32_FPU)

check_cxx_source_compiles("
#include <bits/functexcept.h>
#include <cstddef>
#if !defined(__GLIBCXX__)
#error not libstdc++
#endif
int main() { return 0; }" TOOLCHAIN_LIBSTDCXX)

check_linker_flag(CXX "-Wl,-Map=${CMAKE_BINARY_DIR}/probe.map,--cref" TOOLCHAIN_LINK_MAP)
