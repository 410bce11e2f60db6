# Questions about the toolchain, answered by compiling a line or two, so the
# build keys nothing on a compiler's or a target's name. Each sets a variable
# the build reads:
#   TOOLCHAIN_ARM32             32-bit ARM (either float ABI)
#   TOOLCHAIN_ARM_SOFT_FLOAT    ... with the soft-float calling convention
#   TOOLCHAIN_AARCH64           64-bit ARM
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
#if !defined(__aarch64__)
#error not 64-bit ARM
#endif
int main(void) { return 0; }" TOOLCHAIN_AARCH64)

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

# Every standard header the tools include compiles against this C library
# (compiled only: a musl build links no C++ library, whose pieces the tools
# replace, see base/runtime*.cpp). With musl, the C++ headers configured for glibc get the wrapper of
# cmake/libstdcxx-on-musl, and a newer compiler's headers may ask it for more:
# that should stop the configure step with a message, not a build midway.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_source_compiles("
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
int main(int argc, char** argv)
{
    std::vector<std::string> words(argv, argv + argc);
    std::sort(words.begin(), words.end());
    return static_cast<int>(std::to_string(words.size()).size());
}" TOOLCHAIN_CXX_HEADERS)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
if(NOT TOOLCHAIN_CXX_HEADERS)
  message(FATAL_ERROR "The C++ headers of ${CMAKE_CXX_COMPILER} do not build against its C library here "
    "(with musl: cmake/libstdcxx-on-musl/bits/c++config.h adapts libstdc++'s headers configured for glibc "
    "and may need another name); the compiler's errors are in ${CMAKE_BINARY_DIR}/CMakeFiles/CMakeError.log")
endif()
