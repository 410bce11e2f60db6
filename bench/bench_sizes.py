"""Sizes of the stripped static binaries: each tool, the three together, the
multi-call binary that holds them, and for reference the floor every static
binary pays, a C program that prints one line, built by the same compiler with
the same flags. Sizes are for the record where no goal is set."""

import os

from benchlib import CROSS_TARGETS, bin_path, compile_c, row

TOOLS = ("sumwise", "pwsmith", "pipesplit")
KiB = 1024
# Goals for firmware images: the multi-call binary per target, each tool on MIPS.
MULTICALL_LIMIT = {"mipsel": 800 * KiB, "mips": 800 * KiB, "armhf": 520 * KiB, "armel": 700 * KiB}
TOOL_LIMIT = {"mipsel": 700 * KiB, "mips": 700 * KiB}
FLOOR_C = '#include <stdio.h>\nint main(void)\n{\n    puts("hello");\n    return 0;\n}\n'
# What CMakeLists.txt gives the tools' links.
FLOOR_FLAGS = ["-s", "-ffunction-sections", "-fdata-sections", "-Wl,--gc-sections", "-Wl,-z,noexecstack"]


def size_row(measure, size, limit):
    if size is None:
        row(measure, "not built", "-", "-", False)
    elif limit is None:
        row(measure, f"{size} B", "-", "-", None)
    else:
        row(measure, f"{size} B", f"< {limit} B", f"{limit / size:.2f}", size < limit)


def size_of(target, binary):
    path = bin_path(target, binary)
    return os.path.getsize(path) if os.path.exists(path) else None


def main():
    for target in CROSS_TARGETS:
        sizes = [size_of(target, tool) for tool in TOOLS]
        for tool, size in zip(TOOLS, sizes):
            size_row(f"{tool} size, {target} static stripped", size, TOOL_LIMIT.get(target))
        size_row(f"the three tools together, {target}", None if None in sizes else sum(sizes), None)
        size_row(f"embedded-tools (multi-call), {target}", size_of(target, "embedded-tools"),
                 MULTICALL_LIMIT[target])
        floor = compile_c("floor", FLOOR_C, FLOOR_FLAGS, target=target)
        size_row(f"static C floor (one puts), {target}", os.path.getsize(floor), None)


if __name__ == "__main__":
    main()
