"""pipesplit against a minimal C loop with the same system calls, and tee -a for scale.

Input flows through a pipe from cat; standard output goes to /dev/null so that the
copier's own cost is what shows. Throughput is the input size over the copier's
own CPU time (user and system), the rate it sustains when neither side of the
pipe holds it back; on a shared two-core machine that is far steadier than wall
time. Also: the system calls per line and per read (strace), and peak memory on
small and large inputs.
"""

import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from benchlib import COMPILERS, CROSS_TARGETS, QUICK, SCRATCH, bin_path, compile_c, emulator, row, run_measured  # noqa: E402

# (label, shortest and longest line in bytes)
LINE_SHAPES = (("short", 30, 50), ("long", 3900, 4100))
# Input sizes in MiB for short and long lines. Each line costs two writes, so short
# lines are slow everywhere and very slow under the emulator; long lines are fast,
# and want enough input that the start-up of a dynamically linked C++ program
# (a few milliseconds) does not weigh in the ratio.
HOST_MIB = (8, 32) if QUICK else (64, 64)
CROSS_MIB = (1, 4) if QUICK else (8, 32)

# The peer: the copier's loop with nothing else. Same buffer rule (4096 bytes,
# doubling to 65536, unfinished line moved to the front before each read), one
# write of line and line feed to standard output, one to the appending file.
MINIMAL_LOOP_C = r"""
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void put(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= (size_t)w;
    }
}

int main(int argc, char **argv)
{
    int out = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0755);
    size_t cap = 4096, start = 0, end = 0;
    char *buf = malloc(cap + 1);
    for (;;) {
        char *nl = memchr(buf + start, '\n', end - start);
        if (nl == NULL) {
            memmove(buf, buf + start, end - start);
            end -= start;
            start = 0;
            if (end == cap) {
                if (cap == 65536)
                    return 1;
                cap *= 2;
                buf = realloc(buf, cap + 1);
            }
            ssize_t n = read(0, buf + end, cap - end);
            if (n <= 0)
                break;
            end += (size_t)n;
            continue;
        }
        size_t len = (size_t)(nl - (buf + start));
        if (len > 0 && nl[-1] == '\r')
            *--nl = '\n';
        put(1, buf + start, (size_t)(nl - (buf + start)) + 1);
        put(out, buf + start, (size_t)(nl - (buf + start)) + 1);
        start += len + 1;
    }
    if (end > start) {
        buf[end] = '\n';
        put(1, buf + start, end - start + 1);
        put(out, buf + start, end - start + 1);
    }
    close(out);
    return 0;
}
"""

def make_lines(name, size_bytes, low, high):
    """Printable lines of random lengths in [low, high], made once and reused."""
    path = os.path.join(SCRATCH, name)
    if not os.path.exists(path) or os.path.getsize(path) != size_bytes:
        rng = random.Random(7)
        alphabet = b"abcdefghijklmnopqrstuvwxyz0123456789 "
        pool = bytes(rng.choice(alphabet) for _ in range(1 << 16))
        with open(path, "wb") as f:
            left = size_bytes
            while left > 0:
                n = min(rng.randint(low, high), left - 1)
                at = rng.randrange(len(pool) - n)
                f.write(pool[at:at + n] + b"\n")
                left -= n + 1
    return path


def measure(cmd, input_path, out_path):
    """CPU seconds and peak KiB of cat input | cmd out_path > /dev/null, from no output file."""
    if os.path.exists(out_path):
        os.unlink(out_path)
    cat = subprocess.Popen(["cat", input_path], stdout=subprocess.PIPE)
    cpu, peak_kib, proc = run_measured(cmd + [out_path], stdin=cat.stdout)
    cat.stdout.close()
    cat.wait()
    if proc.returncode != 0:
        raise SystemExit(f"{cmd} failed: {proc.stderr!r}")
    return cpu, peak_kib


def best_cpu(commands, input_path, out_path, repeat):
    """Least CPU time of each command, the commands taking turns."""
    best = [None] * len(commands)
    for _ in range(repeat):
        for i, cmd in enumerate(commands):
            t = measure(cmd, input_path, out_path)[0]
            best[i] = t if best[i] is None else min(best[i], t)
    return best


def syscalls(cmd, input_path, out_path):
    """Counts of write and read calls, and the read requests' sizes, under strace."""
    if os.path.exists(out_path):
        os.unlink(out_path)
    log = os.path.join(SCRATCH, "pipesplit.strace")
    with open(input_path, "rb") as data, open(os.devnull, "wb") as null:
        subprocess.run(["sh", "-c", 'cat | "$@"', "sh", "strace", "-o", log, "-e", "trace=read,write"]
                       + cmd + [out_path], stdin=data, stdout=null, check=True)
    with open(log, "rb") as f:
        text = f.read()
    writes = len(re.findall(rb"^write\(", text, re.M))
    requests = [int(n) for n in re.findall(rb"^read\(0, .*, (\d+)\) = [1-9]", text, re.M)]
    got = [int(n) for n in re.findall(rb"^read\(0, .*\) = (\d+)", text, re.M)]
    return writes, requests, got


def mib_per_s(size_bytes, cpu_seconds):
    return f"{size_bytes / cpu_seconds / (1 << 20):.1f} MiB/s"


def throughput_rows(target, sizes_mib):
    """sizes_mib: input size for short and for long lines."""
    ours = emulator(target) + [bin_path(target, "pipesplit")]
    peer = emulator(target) + [compile_c("minimal_loop", MINIMAL_LOOP_C, target=target)]
    out = os.path.join(SCRATCH, "pipesplit.out")
    for (label, low, high), size_mib in zip(LINE_SHAPES, sizes_mib):
        size = size_mib << 20
        path = make_lines(f"lines_{low}_{high}_{size_mib}m", size, low, high)
        commands = [ours, peer] + ([["tee", "-a"]] if target == "host" else [])
        ours_t, peer_t, *tee_t = best_cpu(commands, path, out, 3)
        ratio = peer_t / ours_t
        row(f"{target} {label} lines {size_mib} MiB: CPU vs C loop", mib_per_s(size, ours_t),
            mib_per_s(size, peer_t), f"{ratio:.2f}", ratio >= 0.9)
        if tee_t:
            row(f"{target} {label} lines: CPU vs tee -a (scale)", mib_per_s(size, ours_t),
                mib_per_s(size, tee_t[0]), f"{tee_t[0] / ours_t:.2f}", None)


def syscall_rows(ours, out):
    for label, low, high in LINE_SHAPES:
        path = make_lines(f"lines_{low}_{high}_4m", 4 << 20, low, high)
        with open(path, "rb") as f:
            lines = f.read().count(b"\n")
        writes, requests, got = syscalls(ours, path, out)
        row(f"strace {label} lines: writes per line", f"{writes / lines:.3f}", "2", "-", writes == 2 * lines)
        # A read asks for all the buffer but the unfinished line carried over;
        # 4096 bytes are the whole of the starting buffer.
        mean_got = sum(got) / len(got)
        row(f"strace {label} lines: bytes/read (least ask)", f"{mean_got:.0f} ({min(requests)})",
            "4096", f"{mean_got / 4096:.2f}", min(requests) >= 4096 - high - 1)


def memory_rows(ours, out):
    for (label, low, high), size_mib in zip(LINE_SHAPES, HOST_MIB):
        small = make_lines(f"lines_{low}_{high}_1m", 1 << 20, low, high)
        large = make_lines(f"lines_{low}_{high}_{size_mib}m", size_mib << 20, low, high)
        # The least of a few runs: the loader's own pages vary from run to run, by
        # up to about 100 KiB either way, so growth is judged against twice the
        # line buffer's bound.
        small_kib = min(measure(ours, small, out)[1] for _ in range(3))
        large_kib = min(measure(ours, large, out)[1] for _ in range(3))
        row(f"peak RSS {label} lines {size_mib} MiB vs 1 MiB", f"{large_kib} KiB", f"{small_kib} KiB",
            f"{small_kib / large_kib:.2f}", large_kib - small_kib <= 128)


def main():
    if not os.path.exists(bin_path("host", "pipesplit")):
        print("bench_pipesplit: host pipesplit not built", file=sys.stderr)
        return 1
    throughput_rows("host", HOST_MIB)
    for target in CROSS_TARGETS:
        if os.path.exists(bin_path(target, "pipesplit")) and shutil.which(COMPILERS[target][0]):
            throughput_rows(target, CROSS_MIB)
    ours = [bin_path("host", "pipesplit")]
    out = os.path.join(SCRATCH, "pipesplit.out")
    if shutil.which("strace"):
        syscall_rows(ours, out)
    memory_rows(ours, out)
    if os.path.exists(out):
        os.unlink(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
