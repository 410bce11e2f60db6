"""Sizes of the stripped static binaries: each tool, the three together, the
multi-call binary that holds them, and for reference the floor every static
binary pays, a C program that prints one line, built by the same build (its
compiler, C library and flags: the target size-floor). Rows with a goal say
whether it is met; the others are for the record."""

import os
import subprocess

from benchlib import CROSS_TARGETS, ROOT, bin_path, record, row

TOOLS = ("sumwise", "pwsmith", "pipesplit")
KiB = 1024
# Goals for firmware images: the multi-call binary per target, and on MIPS
# the three tools together, for a board that installs them separately.
MULTICALL_LIMIT = {"mipsel": 160 * KiB, "mips": 160 * KiB, "armhf": 116 * KiB, "armel": 156 * KiB, "aarch64": 136 * KiB}
TOOLS_LIMIT = {"mipsel": 280 * KiB, "mips": 280 * KiB}


def size_row(measure, size, limit, target, binary):
    if size is not None:
        record("size", size, target=target, binary=binary, **({} if limit is None else {"limit": limit}))
    if size is None:
        row(measure, "not built", "-", "-", False)
    elif limit is None:
        row(measure, f"{size} B", "-", "-", None)
    else:
        row(measure, f"{size} B", f"< {limit} B", f"{limit / size:.2f}", size < limit)


def size_of(target, binary):
    path = bin_path(target, binary)
    return os.path.getsize(path) if os.path.exists(path) else None


def floor_size(target):
    build = os.path.join(ROOT, "build", target)
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        return None
    subprocess.run(["cmake", "--build", build, "--target", "size-floor"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.getsize(os.path.join(build, "bench", "size-floor"))


def main():
    for target in CROSS_TARGETS:
        sizes = [size_of(target, tool) for tool in TOOLS]
        for tool, size in zip(TOOLS, sizes):
            size_row(f"{tool} size, {target} static stripped", size, None, target, tool)
        size_row(f"the three tools together, {target}", None if None in sizes else sum(sizes),
                 TOOLS_LIMIT.get(target), target, "together")
        size_row(f"embedded-tools (multi-call), {target}", size_of(target, "embedded-tools"),
                 MULTICALL_LIMIT[target], target, "embedded-tools")
        size_row(f"static C floor (one puts), {target}", floor_size(target), None, target, "floor")


if __name__ == "__main__":
    main()
