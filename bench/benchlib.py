"""Shared helpers for the benchmarks: the table row format, timing, peak memory."""

import glob
import json
import os
import resource
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
QUICK = os.environ.get("BENCH_QUICK") == "1"
SCRATCH = os.environ.get("BENCH_DIR", os.path.join(ROOT, "build", "bench"))
os.makedirs(SCRATCH, exist_ok=True)


def bin_path(target, tool):
    return os.path.join(ROOT, "build", target, "bin", tool)


# The static cross builds, each run under qemu-user.
CROSS_TARGETS = ("mipsel", "mips", "armhf", "armel", "aarch64")


def emulator(target):
    return {"mipsel": ["qemu-mipsel-static"], "mips": ["qemu-mips-static"],
            "armhf": ["qemu-arm-static"], "armel": ["qemu-arm-static"],
            "aarch64": ["qemu-aarch64-static"]}.get(target, [])


# Every script appends the numbers it measured here, one JSON object a line;
# bench/run empties it first and draws the charts from it at the end.
RESULTS = os.environ.get("BENCH_RESULTS", os.path.join(SCRATCH, "results.jsonl"))


def record(kind, value, **keys):
    """Keeps one measured number for the charts: its kind, what it is of (keys) and its value."""
    with open(RESULTS, "a") as f:
        f.write(json.dumps({"kind": kind, **keys, "value": value}, sort_keys=True) + "\n")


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


def cpu_seconds(cmd):
    """User plus system time of one run of cmd, output discarded; steadier than wall time."""
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed with status {proc.returncode}")
    return usage.ru_utime + usage.ru_stime


def best_cpu_seconds(cmds, runs):
    """The best CPU time of each command, over runs that alternate between them."""
    best = [None] * len(cmds)
    for _ in range(runs):
        for i, cmd in enumerate(cmds):
            t = cpu_seconds(cmd)
            best[i] = t if best[i] is None else min(best[i], t)
    return best


# Runs a command and writes its CPU microseconds and peak resident KiB to the file
# named first. A child forked by Python itself would report Python's size as its
# peak, since the kernel keeps the high-water mark across exec.
RUSAGE_C = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status;
    struct rusage u;
    if (wait4(pid, &status, 0, &u) != pid)
        return 1;
    FILE *f = fopen(argv[1], "w");
    if (f == NULL)
        return 1;
    fprintf(f, "%lld %ld\n", (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL
            + u.ru_utime.tv_usec + u.ru_stime.tv_usec, u.ru_maxrss);
    fclose(f);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
"""


COMPILERS = {"host": ["cc"], "mipsel": ["mipsel-linux-gnu-gcc", "-static", "-march=mips32r2"],
             "mips": ["mips-linux-gnu-gcc", "-static", "-march=mips32r2"],
             "armhf": ["arm-linux-gnueabihf-gcc", "-static", "-march=armv7-a",
                       "-mfpu=vfpv3-d16", "-mfloat-abi=hard"],
             "armel": ["arm-linux-gnueabi-gcc", "-static", "-march=armv5te", "-mfloat-abi=soft"],
             "aarch64": ["aarch64-linux-gnu-gcc", "-static", "-march=armv8-a"]}
# Debian's name of a target's architecture, where it differs.
DEBIAN_ARCH = {"aarch64": "arm64"}


def compile_c(name, source, extra_flags=(), target="host"):
    """Compiles a small C helper for a target into the scratch directory."""
    src = os.path.join(SCRATCH, f"{name}.c")
    exe = os.path.join(SCRATCH, name if target == "host" else f"{name}_{target}")
    with open(src, "w") as f:
        f.write(source)
    subprocess.run(COMPILERS[target] + ["-O2", "-D_FILE_OFFSET_BITS=64", "-o", exe, src] + list(extra_flags),
                   check=True)
    return exe


def run_measured(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL):
    """Runs cmd through the launcher: (CPU seconds, peak resident KiB, completed process)."""
    launcher = compile_c("rusage", RUSAGE_C)
    report = os.path.join(SCRATCH, "rusage.out")
    proc = subprocess.run([launcher, report] + list(cmd), stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
    with open(report) as f:
        cpu_us, peak_kib = f.read().split()
    return int(cpu_us) / 1e6, int(peak_kib), proc


def peak_rss_kib(cmd):
    """Peak resident set of one run of cmd, in KiB; its output is discarded."""
    return run_measured(cmd)[1]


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


def unpack_foreign_package(package, arch, root):
    """Unpacks Debian's package for another architecture into root, not installing it.

    Root only: the architecture is added to dpkg first. False if it cannot be had.
    """
    if os.geteuid() != 0:
        return False
    arch = DEBIAN_ARCH.get(arch, arch)
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    try:
        foreign = subprocess.run(["dpkg", "--print-foreign-architectures"], stdout=subprocess.PIPE,
                                 text=True, check=True).stdout.split()
        if arch not in foreign:
            subprocess.run(["dpkg", "--add-architecture", arch], check=True, **quiet)
            subprocess.run(["apt-get", "update", "-qq"], check=True, **quiet)
        download = tempfile.mkdtemp(dir=SCRATCH)
        # apt's sandbox user must be able to write the package there.
        os.chmod(download, 0o777)
        subprocess.run(["apt-get", "download", f"{package}:{arch}"], cwd=download, check=True, **quiet)
        debs = glob.glob(os.path.join(download, "*.deb"))
        for deb in debs:
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True, **quiet)
        shutil.rmtree(download, ignore_errors=True)
        return bool(debs)
    except (OSError, subprocess.CalledProcessError):
        return False


def busybox(target):
    """The static BusyBox of a target's architecture, unpacked once; None if it cannot be had."""
    # Debian has no big-endian MIPS port any more, so no BusyBox for mips.
    if target == "mips":
        return None
    arch = DEBIAN_ARCH.get(target, target)
    root = os.path.join(SCRATCH, f"busybox-{arch}")
    binary = os.path.join(root, "bin", "busybox")
    if os.path.exists(binary):
        return binary
    unpack_foreign_package("busybox-static", arch, root)
    return binary if os.path.exists(binary) else None
