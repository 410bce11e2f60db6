# 64-bit ARM (AArch64, ARMv8.0-A), static, run under qemu-user: the routers
# and boards of the Cortex-A53 generation on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Everything runs on a Cortex-A53: ARMv8.0 with the SHA-1, SHA-256, CRC32 and
# carry-less multiply instructions, which the digests use when the kernel
# reports them. The digest tests and sumwise's black-box tests run again on
# qemu's newest core (max), which also has the SHA-512 instructions.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -cpu cortex-a53)
set(TOOLS_EMULATOR "qemu-aarch64-static -cpu cortex-a53")
set(TOOLS_DIGEST_PATH accelerated)
set(SECOND_CORE_NAME max)
set(SECOND_CORE_EMULATOR qemu-aarch64-static -cpu max)
set(SECOND_CORE_DIGEST_PATH accelerated-sha512)
# The processor, for every compile and link: the first 64-bit ARM generation.
set(CMAKE_C_FLAGS_INIT "-march=armv8-a")
set(CMAKE_CXX_FLAGS_INIT "-march=armv8-a")
# This project's release binaries are static.
set(STATIC ON CACHE BOOL "Link the tools statically")
set(TARGET_NAME aarch64)
# The C library: musl, Debian's musl-dev:arm64 (-DLIBC=glibc for the cross compiler's glibc).
set(MUSL_TRIPLET aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/libc.cmake)
