"""sumwise's digests against what users would otherwise run, and its memory (bench_sizes.py has the sizes).

Throughput is the file's size over a run's own CPU time (user and system), which
on a shared two-core machine is far steadier than wall time; runs of ours and of
the peer alternate and the best of each counts. Inputs sit in the page cache.
- Host: each algorithm on a 256 MiB file against `openssl dgst`, which uses the
  processor's hash instructions where it has them; crc32 against zlib's crc32()
  in a small C program compiled here, which reads the file in 32 KiB pieces as
  sumwise does. Reading the file costs both the same kernel time, so the CRC
  itself is also timed in memory, sumwise's code against zlib's in one program
  built on the host build's digest library: there it must be three times as fast.
- MIPS and ARM under qemu: md5, sha1, sha256 and sha512 on a 32 MiB file against
  the static BusyBox applets of the same architecture under the same emulator;
  ARM on an ARMv8 core (the digests' instructions present) and on an ARMv7 one.
  BusyBox is unpacked from Debian's busybox-static package for that architecture
  (root only: the foreign architecture is added to dpkg first); without it the
  row says "peer unavailable".
- Memory: peak resident set of the host sumwise over a 1 GiB (sparse) file
  against an empty one; the file is streamed through one 32 KiB buffer.
BENCH_QUICK=1 shrinks the files and the repeats.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from benchlib import (CROSS_TARGETS, QUICK, ROOT, SCRATCH, best_cpu_seconds, bin_path, busybox, compile_c, emulator,  # noqa: E402
                      make_file, peak_rss_kib, row)

HOST_MIB = 32 if QUICK else 256
CROSS_MIB = 4 if QUICK else 32
MEMORY_MIB = 64 if QUICK else 1024
RUNS = 2 if QUICK else 5
HOST_ALGORITHMS = ("md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512224", "sha512256")
# openssl dgst's names where they differ from ours.
OPENSSL_NAMES = {"sha512224": "sha512-224", "sha512256": "sha512-256"}
# sumwise's crc32 must be this many times as fast as zlib's.
CRC32_GOAL = 3.0
# Emulated processors per target: (label, qemu -cpu).
CROSS_CPUS = {"mipsel": [("", None)], "mips": [("", None)], "armhf": [("ARMv8", "max"), ("ARMv7", "cortex-a15")],
              "armel": [("ARMv8", "max"), ("ARMv5", "pxa250")],
              "aarch64": [("Cortex-A53", "cortex-a53"), ("max", "max")]}
CROSS_ALGORITHMS = ("md5", "sha1", "sha256", "sha512")
# Peak memory may grow by the 32 KiB read buffer and a little more with the file.
MEMORY_ALLOWANCE_KIB = 64

ZLIB_CRC32_C = r"""
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zlib.h>

int main(int argc, char **argv)
{
    static unsigned char buf[32768];
    int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
    if (fd < 0)
        return 1;
    uLong crc = crc32(0, Z_NULL, 0);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        crc = crc32(crc, buf, (uInt)n);
    printf("%08lx  %s\n", crc, argv[1]);
    return n < 0;
}
"""


CRC32_IN_MEMORY_CPP = r"""
#include <time.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "digest/digest.hpp"

static double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// 64 MiB in 32 KiB writes, as sumwise reads; the best of several passes each.
int main()
{
    std::vector<unsigned char> data(64 << 20);
    unsigned state = 1;
    for (auto& b : data) {
        state = state * 1103515245 + 12345;
        b = static_cast<unsigned char>(state >> 16);
    }
    const size_t piece = 32768;
    double ours = 1e9, peer = 1e9;
    unsigned char sum[4] = {};
    uLong zlibCrc = 0;
    for (int pass = 0; pass < 5; pass++) {
        double t0 = cpuSeconds();
        auto crc = digest::newCrc32();
        for (size_t at = 0; at < data.size(); at += piece)
            crc->write(data.data() + at, piece);
        crc->sum(sum);
        double t1 = cpuSeconds();
        zlibCrc = crc32(0, Z_NULL, 0);
        for (size_t at = 0; at < data.size(); at += piece)
            zlibCrc = crc32(zlibCrc, data.data() + at, piece);
        double t2 = cpuSeconds();
        ours = t1 - t0 < ours ? t1 - t0 : ours;
        peer = t2 - t1 < peer ? t2 - t1 : peer;
    }
    const uLong oursCrc = (uLong(sum[0]) << 24) | (uLong(sum[1]) << 16) | (uLong(sum[2]) << 8) | sum[3];
    std::printf("%d %.6f %.6f\n", oursCrc == zlibCrc, ours, peer);
    return 0;
}
"""


def crc32_in_memory_row():
    """sumwise's CRC-32 code against zlib's crc32(), both in one process, on data in memory."""
    measure = "crc32 in memory, host 64 MiB, vs zlib crc32() x3"
    library = os.path.join(ROOT, "build", "host", "digest", "libdigest.a")
    base = os.path.join(ROOT, "build", "host", "base", "libbase.a")
    if not os.path.exists(library):
        row(measure, "not built", "-", "-", False)
        return
    src = os.path.join(SCRATCH, "crc32_in_memory.cpp")
    exe = os.path.join(SCRATCH, "crc32_in_memory")
    with open(src, "w") as f:
        f.write(CRC32_IN_MEMORY_CPP)
    subprocess.run(["g++", "-std=c++20", "-O2", "-I", ROOT, "-o", exe, src, library, base, "-lz"], check=True)
    same, ours, peer = subprocess.run([exe], stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    if same != "1":
        row(measure, "wrong digest", "-", "-", False)
        return
    ours, peer = float(ours), float(peer)
    ratio = peer / ours
    row(measure, f"{64 / ours:.0f} MiB/s", f"{64 / peer:.0f} MiB/s", f"{ratio:.2f}", ratio >= CRC32_GOAL)


def digest_of(cmd):
    out = subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout
    return out.split(b" ", 1)[0]


def throughput_row(measure, ours_cmd, peer_cmd, mib, goal=1.0):
    """One row: both sides must agree on the digest before their speeds count."""
    if digest_of(ours_cmd) != digest_of(peer_cmd):
        row(measure, "wrong digest", "-", "-", False)
        return
    ours, peer = best_cpu_seconds([ours_cmd, peer_cmd], RUNS)
    ratio = peer / ours
    row(measure, f"{mib / ours:.0f} MiB/s", f"{mib / peer:.0f} MiB/s", f"{ratio:.2f}", ratio >= goal)


def host_rows():
    sumwise = bin_path("host", "sumwise")
    if not os.path.exists(sumwise):
        row("sumwise, host", "not built", "-", "-", False)
        return
    path = make_file(f"sumwise-{HOST_MIB}m", HOST_MIB << 20)
    for alg in HOST_ALGORITHMS:
        # -r: the digest first, as sumwise prints it.
        throughput_row(f"sumwise {alg}, host {HOST_MIB} MiB, vs openssl dgst",
                       [sumwise, "-a", alg, path], ["openssl", "dgst", "-r", "-" + OPENSSL_NAMES.get(alg, alg), path],
                       HOST_MIB)
    zlib_crc32 = compile_c("zlib_crc32", ZLIB_CRC32_C, ["-lz"])
    throughput_row(f"sumwise crc32, host {HOST_MIB} MiB, vs zlib crc32()",
                   [sumwise, "-a", "crc32", path], [zlib_crc32, path], HOST_MIB)
    crc32_in_memory_row()


def cross_rows(target):
    sumwise = bin_path(target, "sumwise")
    if not os.path.exists(sumwise):
        row(f"sumwise, {target} under qemu", "not built", "-", "-", False)
        return
    peer = busybox(target)
    path = make_file(f"sumwise-{CROSS_MIB}m", CROSS_MIB << 20)
    for label, cpu in CROSS_CPUS[target]:
        qemu = emulator(target) + (["-cpu", cpu] if cpu else [])
        for alg in CROSS_ALGORITHMS:
            measure = f"sumwise {alg} {target} {label + ' ' if label else ''}qemu {CROSS_MIB} MiB vs BusyBox"
            if peer is None:
                row(measure, "-", "peer unavailable", "-", None)
                continue
            throughput_row(measure, qemu + [sumwise, "-a", alg, path], qemu + [peer, f"{alg}sum", path], CROSS_MIB)


def memory_row():
    sumwise = bin_path("host", "sumwise")
    if not os.path.exists(sumwise):
        return
    # Sparse files: reading costs no disk, and the sizes are what matter here.
    big = os.path.join(SCRATCH, f"sumwise-sparse-{MEMORY_MIB}m")
    with open(big, "wb") as f:
        f.truncate(MEMORY_MIB << 20)
    empty = os.path.join(SCRATCH, "sumwise-empty")
    open(empty, "wb").close()
    # The least of a few runs: the dynamic loader's pages vary by tens of KiB.
    with_file = min(peak_rss_kib([sumwise, big]) for _ in range(5))
    without = min(peak_rss_kib([sumwise, empty]) for _ in range(5))
    grown = with_file - without
    size = f"{MEMORY_MIB // 1024} GiB" if MEMORY_MIB >= 1024 else f"{MEMORY_MIB} MiB"
    row(f"sumwise peak RSS, {size} file vs empty file", f"{with_file} KiB", f"{without} KiB",
        f"{grown:+d}", grown <= MEMORY_ALLOWANCE_KIB)


def main():
    host_rows()
    for target in CROSS_TARGETS:
        cross_rows(target)
    memory_row()


if __name__ == "__main__":
    main()
