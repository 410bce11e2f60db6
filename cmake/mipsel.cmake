# Little-endian MIPS32r2, static, run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Router cores have no FPU, and their kernels often no FP emulator: the tools
# are run on a core without one (24Kc), where any FP instruction ends them by
# SIGILL. The unit-test runner is not held to that (its framework uses floating
# point), so it runs on the same core with an FPU (24Kf).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel-static -cpu 24Kf)
set(TOOLS_EMULATOR "qemu-mipsel-static -cpu 24Kc")
# The digest paths every MIPS32r2 core takes (the unit tests check them).
set(TOOLS_DIGEST_PATH portable)
# The processor and float ABI, for every compile and link.
set(CMAKE_C_FLAGS_INIT "-march=mips32r2")
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2")
# This project's release binaries are static.
set(STATIC ON CACHE BOOL "Link the tools statically")
set(TARGET_NAME mipsel)
# The C library: musl, Debian's musl-dev:mipsel (-DLIBC=glibc for the cross compiler's glibc).
set(MUSL_TRIPLET mipsel-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/libc.cmake)
