"""Guest instructions per byte of sumwise's nine digests, and per hash of
pwsmith's bcrypt, on the emulated cores of the cross targets, beside peers.

Emulated time says little about a real board: qemu runs NEON and the ARMv8
hash instructions through helper calls many times slower than plain integer
instructions, and its speed moves with the load of the build machine. The
number of guest instructions is exact and, on the simple in-order cores of
routers, follows the board's time. They are counted by the project's qemu-user
plugin (insns_plugin.c), which the dynamic qemu-mipsel and qemu-arm (package
qemu-user) load; the static ones cannot.

- Per byte: (instructions of a run on an N-byte random file - instructions of
  a run on an empty file) / N, N = 4 MiB (1 MiB with BENCH_QUICK=1).
- Peers, built statically for each target from Debian's packages of that
  architecture, downloaded and unpacked into the build tree, never installed:
  BusyBox's applets (busybox-static), OpenSSL's libcrypto (libssl-dev) and, for
  crc32, zlib (zlib1g-dev) behind peer_digest.c; libxcrypt (libcrypt-dev)
  behind peer_bcrypt.c. Each row compares against the best peer on that core.
- Every counted digest is checked against Python's hashlib and zlib; every
  bcrypt hash is checked both ways (the peer re-derives ours from its salt,
  pwsmith matches the peer's).
- Start-up: the instructions of a whole run on the empty file, beside
  BusyBox's sha256sum on it; on the 24Kc under a goal.
- Cores: MIPS 24Kc (ours; the peers' static C library needs an FPU at
  start-up, so they run on the 24Kf, the same core with one), ARMv7 Cortex-A7
  with NEON and without it (the integer code), qemu's ARMv8 core in AArch32
  state, and in AArch64 state the Cortex-A53 (ARMv8.0 with the SHA-1, SHA-256
  and CRC32 instructions) and qemu's max core (with SHA-512's too). A row is
  "ok" when ours takes at most the best peer's count.
"""

import concurrent.futures
import hashlib
import os
import random
import shutil
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from benchlib import COMPILERS, QUICK, ROOT, SCRATCH, record, row, unpack_foreign_package  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# The builds measured: build/<target>/bin (BENCH_BUILD overrides build/).
BUILD = os.environ.get("BENCH_BUILD", os.path.join(ROOT, "build"))
WORK = os.path.join(SCRATCH, "insns")
SIZE = (1 if QUICK else 4) << 20
ALGORITHMS = ("crc32", "md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sha512224", "sha512256")
HASHLIB = {"sha512224": "sha512_224", "sha512256": "sha512_256"}
OPENSSL = {"sha512224": "sha512-224", "sha512256": "sha512-256"}
BUSYBOX = {"crc32": "crc32", "md5": "md5sum", "sha1": "sha1sum", "sha256": "sha256sum", "sha512": "sha512sum"}
TRIPLETS = {"mipsel": "mipsel-linux-gnu", "armhf": "arm-linux-gnueabihf", "aarch64": "aarch64-linux-gnu"}
PACKAGES = ("busybox-static", "libssl-dev", "zlib1g-dev", "libcrypt-dev")
QEMU = {"mipsel": "qemu-mipsel", "armhf": "qemu-arm", "aarch64": "qemu-aarch64"}
# (label, target, -cpu for ours, -cpu for the peers)
CORES = (
    ("MIPS 24Kc", "mipsel", "24Kc", "24Kf"),
    ("ARMv7 Cortex-A7", "armhf", "cortex-a7", "cortex-a7"),
    ("ARMv7 without NEON", "armhf", "cortex-a7,neon=off", "cortex-a7,neon=off"),
    ("ARMv8 AArch32", "armhf", "max", "max"),
    ("AArch64 Cortex-A53", "aarch64", "cortex-a53", "cortex-a53"),
    ("AArch64 max", "aarch64", "max", "max"),
)
PASSWORD, COST = "correct horse", 8
# Goal for a whole run of sumwise -a sha256 on an empty file (start-up, one
# line, exit) on the MIPS 24Kc: scripts start the tools once per file.
STARTUP_LIMIT = {"MIPS 24Kc": 25_000}
# The guests see the same small environment and relative file names in every
# run, so a run's fixed cost is the same on the empty and the full file.
GUEST_ENV = {"PATH": "/usr/bin:/bin"}


class Unavailable(Exception):
    pass


def plugin():
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, "insns_plugin.so")
    source = os.path.join(HERE, "insns_plugin.c")
    if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(source):
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", path, source], check=True)
    return path


def peers(target):
    """The peer programs of a target, {name: path}; raises Unavailable."""
    root = os.path.join(WORK, f"root-{target}")
    triplet = TRIPLETS[target]
    lib = os.path.join(root, "usr", "lib", triplet)
    if not os.path.exists(os.path.join(lib, "libcrypt.a")):
        shutil.rmtree(root, ignore_errors=True)
        for package in PACKAGES:
            if not unpack_foreign_package(package, target, root):
                raise Unavailable(f"{package}:{target} could not be unpacked (root and network needed)")
    programs = {"busybox": os.path.join(root, "bin", "busybox")}
    cc = COMPILERS[target] + ["-O2", f"-I{root}/usr/include", f"-I{root}/usr/include/{triplet}"]
    builds = {
        "openssl": (["peer_digest.c"], [f"{lib}/libcrypto.a", "-lpthread", "-ldl", "-latomic"], []),
        "zlib": (["peer_digest.c"], [f"{lib}/libz.a"], ["-DPEER_ZLIB"]),
        "libxcrypt": (["peer_bcrypt.c"], [f"{lib}/libcrypt.a"], []),
    }
    for name, (sources, libraries, defines) in builds.items():
        exe = os.path.join(WORK, f"peer-{name}-{target}")
        if not os.path.exists(exe):
            subprocess.run(cc + defines + ["-o", exe] + [os.path.join(HERE, s) for s in sources] + libraries,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        programs[name] = exe
    return programs


def count(target, cpu, argv):
    """(guest instructions, standard output) of one run under the plugin."""
    out = os.path.join(WORK, f"count-{os.getpid()}-{random.getrandbits(48):x}")
    proc = subprocess.run([QEMU[target], "-cpu", cpu, "-plugin", f"{plugin()},out={out}"] + argv,
                          capture_output=True, cwd=WORK, env=GUEST_ENV)
    try:
        with open(out) as f:
            instructions = int(f.read())
    finally:
        if os.path.exists(out):
            os.unlink(out)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} on {cpu}: status {proc.returncode}: {proc.stderr.decode()}")
    return instructions, proc.stdout.decode()


def digest_command(tool, target, algorithm, programs):
    """The argv that prints ALGORITHM's digest of a file appended to it, or None."""
    if tool == "ours":
        return [os.path.join(BUILD, target, "bin", "sumwise"), "-a", algorithm]
    if tool == "busybox":
        return [programs["busybox"], BUSYBOX[algorithm]] if algorithm in BUSYBOX else None
    if tool == "openssl" and algorithm != "crc32":
        return [programs["openssl"], OPENSSL.get(algorithm, algorithm)]
    if tool == "zlib" and algorithm == "crc32":
        return [programs["zlib"], "crc32"]
    return None


def main():
    os.makedirs(WORK, exist_ok=True)
    if shutil.which("qemu-arm") is None or shutil.which("qemu-mipsel") is None:
        row("instructions per byte", "-", "-", "-", None)
        print("  (needs the dynamic qemu-arm and qemu-mipsel: package qemu-user)")
        return 0
    data = random.Random(20).randbytes(SIZE)
    with open(os.path.join(WORK, "data"), "wb") as f:
        f.write(data)
    open(os.path.join(WORK, "empty"), "wb").close()
    expect = {}
    for algorithm in ALGORITHMS:
        for name, content in (("data", data), ("empty", b"")):
            expect[algorithm, name] = (f"{zlib.crc32(content):08x}" if algorithm == "crc32" else
                                       hashlib.new(HASHLIB.get(algorithm, algorithm), content).hexdigest())

    built = [core for core in CORES if os.path.exists(os.path.join(BUILD, core[1], "bin", "sumwise"))]
    for core in CORES:
        if core not in built:
            row(f"instructions per byte, {core[0]}", "not built", "-", "-", None)
    programs, missing = {}, {}
    for target in sorted({core[1] for core in built}):
        try:
            programs[target] = peers(target)
        except (Unavailable, subprocess.CalledProcessError) as e:
            missing[target] = str(e)
    pool = concurrent.futures.ThreadPoolExecutor(2)

    def digest(target, cpu, argv, algorithm, name):
        instructions, out = count(target, cpu, argv + [name])
        got = out.split()[0] if out else ""
        if got != expect[algorithm, name]:
            raise RuntimeError(f"{' '.join(argv)} on {cpu} printed {got!r} for {name}")
        return instructions

    runs = {}
    for label, target, ours_cpu, peer_cpu in built:
        for algorithm in ALGORITHMS:
            for tool in ("ours", "busybox", "openssl", "zlib"):
                if tool != "ours" and target not in programs:
                    continue
                argv = digest_command(tool, target, algorithm, programs.get(target))
                if argv is None:
                    continue
                cpu = ours_cpu if tool == "ours" else peer_cpu
                for name in ("data", "empty"):
                    runs[label, algorithm, tool, name] = pool.submit(digest, target, cpu, argv, algorithm, name)
    hashes = {}
    for label, target, ours_cpu, peer_cpu in built:
        hashes[label, "ours"] = pool.submit(count, target, ours_cpu,
                                            [os.path.join(BUILD, target, "bin", "pwsmith"), "hash", PASSWORD,
                                             str(COST)])
        if target in programs:
            salt = "".join(random.choice("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                           for _ in range(21)) + "."
            hashes[label, "libxcrypt"] = pool.submit(count, target, peer_cpu,
                                                     [programs[target]["libxcrypt"], PASSWORD,
                                                      f"$2b${COST:02d}${salt}"])

    status = 0
    for label, target, ours_cpu, peer_cpu in built:
        for algorithm in ALGORITHMS:
            per_byte = {}
            for tool in ("ours", "busybox", "openssl", "zlib"):
                if (label, algorithm, tool, "data") in runs:
                    full = runs[label, algorithm, tool, "data"].result()
                    empty = runs[label, algorithm, tool, "empty"].result()
                    per_byte[tool] = (full - empty) / SIZE
                    record("insns_per_byte", per_byte[tool], core=label, algorithm=algorithm, tool=tool)
            measure = f"insns/byte {algorithm}, {label}"
            ours = per_byte.pop("ours")
            if not per_byte:
                row(measure, f"{ours:.2f}", "unavailable", "-", None)
                continue
            best = min(per_byte, key=per_byte.get)
            ok = ours <= per_byte[best]
            status |= 0 if ok else 1
            row(measure, f"{ours:.2f}", f"{per_byte[best]:.2f} {best}", f"{per_byte[best] / ours:.2f}", ok)
        # sumwise's whole run on the empty file beside BusyBox's; ok: under the goal.
        startup = runs[label, "sha256", "ours", "empty"].result()
        record("startup_insns", startup, core=label, tool="ours")
        limit = STARTUP_LIMIT.get(label)
        measure = f"start-up insns{f' (< {limit:,})' if limit else ''}, {label}"
        peer = runs.get((label, "sha256", "busybox", "empty"))
        peer = peer.result() if peer else None
        if peer:
            record("startup_insns", peer, core=label, tool="busybox")
        ok = None if limit is None else startup < limit
        status |= 0 if ok in (None, True) else 1
        row(measure, f"{startup:,}", f"{peer:,} busybox" if peer else "unavailable",
            f"{peer / startup:.2f}" if peer else "-", ok)
        ours_count, ours_hash = hashes[label, "ours"].result()
        measure = f"insns/hash bcrypt cost {COST}, {label}"
        if (label, "libxcrypt") not in hashes:
            row(measure, f"{ours_count:,}", "unavailable", "-", None)
            continue
        peer_count, peer_hash = hashes[label, "libxcrypt"].result()
        ours_hash, peer_hash = ours_hash.strip(), peer_hash.strip()
        again = count(target, peer_cpu, [programs[target]["libxcrypt"], PASSWORD, ours_hash])[1].strip()
        match = count(target, ours_cpu, [os.path.join(BUILD, target, "bin", "pwsmith"), "match", PASSWORD,
                                         peer_hash])[1].strip()
        if again != ours_hash or match != "yes":
            raise RuntimeError(f"bcrypt hashes disagree on {label}: {ours_hash} / {peer_hash}")
        record("insns_per_hash", ours_count, core=label, tool="ours", cost=COST)
        record("insns_per_hash", peer_count, core=label, tool="libxcrypt", cost=COST)
        ok = ours_count < peer_count
        status |= 0 if ok else 1
        row(measure, f"{ours_count / 1e6:.1f}M", f"{peer_count / 1e6:.1f}M libxcrypt",
            f"{peer_count / ours_count:.2f}", ok)
    for target, reason in missing.items():
        print(f"  peers for {target} unavailable: {reason}")
    return status


if __name__ == "__main__":
    sys.exit(main())
