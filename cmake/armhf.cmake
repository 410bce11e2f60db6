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
# CRC32 instructions the digests use when the kernel reports them, and the
# digest tests once more on an ARMv7 core, which has none of them.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -cpu max)
set(TOOLS_EMULATOR "qemu-arm-static -cpu max")
set(TOOLS_DIGEST_PATH accelerated)
set(SECOND_CORE_NAME armv7)
set(SECOND_CORE_EMULATOR qemu-arm-static -cpu cortex-a15)
set(SECOND_CORE_DIGEST_PATH portable)
set(TARGET_ARCH_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(TARGET_NAME armhf)
