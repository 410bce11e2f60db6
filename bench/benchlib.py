"""Shared helpers for the benchmarks: the table row format, timing, peak memory."""

import os
import resource
import subprocess
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
QUICK = os.environ.get("BENCH_QUICK") == "1"
SCRATCH = os.environ.get("BENCH_DIR", os.path.join(ROOT, "build", "bench"))
os.makedirs(SCRATCH, exist_ok=True)


def bin_path(target, tool):
    return os.path.join(ROOT, "build", target, "bin", tool)


def emulator(target):
    return {"mipsel": ["qemu-mipsel-static"], "armhf": ["qemu-arm-static"]}.get(target, [])


def row(measure, ours, peer, ratio, ok):
    """ratio: higher is better for us; ok: True/False/None (None = for the record)."""
    verdict = {True: "yes", False: "NO", None: "-"}[ok]
    print(f"| {measure:<44} | {ours:>14} | {peer:>14} | {ratio:>7} | {verdict:<4} |", flush=True)


def best_time(cmd, repeat=3, **kw):
    """Best wall time of several runs of a command, output discarded."""
    best = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True, **kw)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best


def peak_rss_kib(cmd, **kw):
    """Peak resident set of one child run, in KiB (GNU time is not assumed)."""
    pid = os.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.execvp(cmd[0], cmd)
        finally:
            os._exit(127)
    _, _, usage = os.wait4(pid, 0)
    return usage.ru_maxrss


def make_file(name, size_bytes, seed=1):
    """A file of pseudo-random bytes, made once and reused; left in the page cache."""
    path = os.path.join(SCRATCH, name)
    if not os.path.exists(path) or os.path.getsize(path) != size_bytes:
        chunk = os.urandom(1 << 20)
        with open(path, "wb") as f:
            left = size_bytes
            while left > 0:
                n = min(left, len(chunk))
                f.write(chunk[:n])
                left -= n
    with open(path, "rb") as f:
        while f.read(1 << 22):
            pass
    return path
