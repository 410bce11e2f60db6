# Big-endian MIPS32r2, static, run under qemu-user: the byte order of most
# MIPS routers (the 24Kc/74Kc families).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_C_COMPILER mips-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mips-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/mips-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# As for little-endian MIPS: the tools on a core without an FPU (24Kc), the
# unit-test runner, whose framework uses floating point, on the 24Kf.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips-static -cpu 24Kf)
set(TOOLS_EMULATOR "qemu-mips-static -cpu 24Kc")
# The digest paths every MIPS32r2 core takes (the unit tests check them).
set(TOOLS_DIGEST_PATH portable)
# The processor and float ABI, for every compile and link.
set(CMAKE_C_FLAGS_INIT "-march=mips32r2")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2")
# This project's release binaries are static.
set(STATIC ON CACHE BOOL "Link the tools statically")
set(TARGET_NAME mips)
# The C library: musl (-DLIBC=glibc for the cross compiler's glibc). Debian
# has no big-endian MIPS port and so no musl package for it: scripts/build-musl
# builds Debian's musl source package into build/musl.
set(MUSL_TRIPLET mips-linux-musl)
if(NOT MUSL_SYSROOT)
  set(MUSL_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/musl)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/libc.cmake)
