"""pwsmith's bcrypt against libcrypt's crypt_r with a "$2b$" setting of the same cost.

Both sides are small programs that compute one hash and exit, timed by their own
CPU time (user and system), which on a shared two-core machine is far steadier
than wall time; runs alternate between the two and the best of each counts.
The MIPS and ARM builds run at a lower cost under the emulator (high enough
that the emulator's start-up does not dominate), against the same
program linked statically for that architecture with the libcrypt.a of Debian's
libcrypt-dev for it, downloaded and unpacked into the build tree (root only: the
foreign architecture is added to dpkg first); without it the row says
"peer unavailable".
"""

import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from benchlib import (COMPILERS, CROSS_TARGETS, QUICK, SCRATCH, best_cpu_seconds, bin_path, emulator, row,  # noqa: E402
                      unpack_foreign_package)

HOST_COST = 10 if QUICK else 12
CROSS_COST = 9 if QUICK else 11
RUNS = 3 if QUICK else 7
CROSS_RUNS = 2 if QUICK else 3
ALLOWED_SLOWDOWN = 1.1

PEER_C = r"""
#include <crypt.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    static struct crypt_data data;
    const char *hash = argc == 3 ? crypt_r(argv[1], argv[2], &data) : NULL;
    if (hash == NULL || hash[0] != '$')
        return 1;
    puts(hash);
    return 0;
}
"""


def build_peer():
    src = os.path.join(SCRATCH, "crypt_peer.c")
    exe = os.path.join(SCRATCH, "crypt_peer")
    with open(src, "w") as f:
        f.write(PEER_C)
    subprocess.run(["cc", "-O2", "-o", exe, src, "-lcrypt"], check=True)
    return exe


def foreign_libcrypt(arch):
    """libcrypt.a of Debian's libcrypt-dev for arch, unpacked once; None if it cannot be had."""
    if arch == "mips":
        return None  # Debian has no big-endian MIPS port any more.
    root = os.path.join(SCRATCH, f"libcrypt-{arch}")
    found = glob.glob(os.path.join(root, "usr", "lib", "*", "libcrypt.a"))
    if found:
        return found[0]
    unpack_foreign_package("libcrypt-dev", arch, root)
    found = glob.glob(os.path.join(root, "usr", "lib", "*", "libcrypt.a"))
    return found[0] if found else None


def build_cross_peer(target):
    """The peer program, static, for a target; None without that target's libcrypt.a."""
    library = foreign_libcrypt(target)
    if library is None:
        return None
    src = os.path.join(SCRATCH, "crypt_peer.c")
    exe = os.path.join(SCRATCH, f"crypt_peer_{target}")
    with open(src, "w") as f:
        f.write(PEER_C)
    include = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(library))), "include")
    try:
        subprocess.run(COMPILERS[target] + ["-O2", "-I", include, "-o", exe, src, library], check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return exe


def host_row():
    ours_cmd = [bin_path("host", "pwsmith"), "hash", "password", str(HOST_COST)]
    peer_cmd = [build_peer(), "password", "$2b$%02d$abcdefghijklmnopqrstuu" % HOST_COST]
    ours, peer = best_cpu_seconds([ours_cmd, peer_cmd], RUNS)
    row(f"pwsmith hash, cost {HOST_COST}, host (vs crypt_r)", f"{ours:.3f} s", f"{peer:.3f} s",
        f"{peer / ours:.2f}", ours <= ALLOWED_SLOWDOWN * peer)


def cross_row(target):
    binary = bin_path(target, "pwsmith")
    if not os.path.exists(binary):
        return
    measure = f"pwsmith hash, cost {CROSS_COST}, {target} qemu (vs crypt_r)"
    peer = build_cross_peer(target)
    # Debian's MIPS libcrypt.a uses floating point, so the peer cannot run on
    # the FPU-less 24Kc the tools are tested on; both sides run on the 24Kf,
    # where ours (which needs no FPU) runs too, so the row compares like with like.
    qemu = emulator(target) + (["-cpu", "24Kf"] if target.startswith("mips") else [])
    ours_cmd = qemu + [binary, "hash", "password", str(CROSS_COST)]
    if peer is None:
        (best,) = best_cpu_seconds([ours_cmd], CROSS_RUNS)
        row(measure, f"{best:.3f} s", "peer unavailable", "-", None)
        return
    peer_cmd = qemu + [peer, "password", "$2b$%02d$abcdefghijklmnopqrstuu" % CROSS_COST]
    ours, peer_time = best_cpu_seconds([ours_cmd, peer_cmd], CROSS_RUNS)
    row(measure, f"{ours:.3f} s", f"{peer_time:.3f} s", f"{peer_time / ours:.2f}", ours <= peer_time)


def main():
    host_row()
    for target in CROSS_TARGETS:
        cross_row(target)


if __name__ == "__main__":
    main()
