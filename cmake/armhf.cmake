# 32-bit ARMv7 hard-float, static, run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The tests run on an emulated ARMv8 core, which has the SHA-1, SHA-256 and
# CRC32 instructions and NEON, all of which the digests use when the kernel
# reports them; the digest tests and sumwise's black-box tests once more on an
# ARMv7 core with NEON (Cortex-A7) and on the same core without it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -cpu max)
set(TOOLS_EMULATOR "qemu-arm-static -cpu max")
set(TOOLS_DIGEST_PATH accelerated)
set(SECOND_CORE_NAME armv7)
set(SECOND_CORE_EMULATOR qemu-arm-static -cpu cortex-a7)
set(SECOND_CORE_DIGEST_PATH neon)
set(THIRD_CORE_NAME armv7-noneon)
set(THIRD_CORE_EMULATOR qemu-arm-static -cpu cortex-a7,neon=off)
set(THIRD_CORE_DIGEST_PATH portable)
set(THIRD_CORE_BLACKBOX "^test_sumwise_")
# The processor and float ABI, for every compile and link.
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
# This project's release binaries are static.
set(STATIC ON CACHE BOOL "Link the tools statically")
set(TARGET_NAME armhf)
# The C library: musl, Debian's musl-dev:armhf (-DLIBC=glibc for the cross compiler's glibc).
set(MUSL_TRIPLET arm-linux-musleabihf)
include(${CMAKE_CURRENT_LIST_DIR}/libc.cmake)
