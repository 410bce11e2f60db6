# 32-bit ARMv5TE, soft-float EABI, static, run under qemu-user: the baseline
# every 32-bit ARM board runs, ARM926 and XScale to ARMv8.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Everything runs on an XScale (pxa250): ARMv5TE without VFP, which faults on
# any VFP, NEON, ARMv6 or later instruction (qemu's arm926 would execute VFP).
# The digest tests and sumwise's black-box tests run again on an ARMv8 core,
# where the ARMv8 digest paths are chosen, and the whole black-box suite on an
# ARMv6 core (arm1176).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -cpu pxa250)
set(TOOLS_EMULATOR "qemu-arm-static -cpu pxa250")
set(TOOLS_DIGEST_PATH portable)
set(SECOND_CORE_NAME armv8)
set(SECOND_CORE_EMULATOR qemu-arm-static -cpu max)
set(SECOND_CORE_DIGEST_PATH accelerated)
set(THIRD_CORE_NAME armv6)
set(THIRD_CORE_EMULATOR qemu-arm-static -cpu arm1176)
# The processor and float ABI, for every compile and link.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft")
# This project's release binaries are static.
set(STATIC ON CACHE BOOL "Link the tools statically")
set(TARGET_NAME armel)
# The C library: musl, Debian's musl-dev:armel (-DLIBC=glibc for the cross compiler's glibc).
set(MUSL_TRIPLET arm-linux-musleabi)
include(${CMAKE_CURRENT_LIST_DIR}/libc.cmake)
