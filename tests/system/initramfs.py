"""The full-system guests' initramfs: BusyBox, the tools, the helper, /init and
the expected outputs, computed here on the host with hashlib and zlib.

Written as a newc cpio archive directly, so that neither root nor a cpio
program is needed; every entry belongs to root and is dated 0, so the archive
depends on its inputs only."""

import calendar
import hashlib
import pathlib
import zlib

FOX = b"The quick brown fox jumps over the lazy dog\n"
# 2040-01-01 00:00:00 UTC: past the 32-bit time_t, and on a minute boundary so
# that the time stamp's minute is known.
LATE = calendar.timegm((2040, 1, 1, 0, 0, 0))
LATE_STAMP = "2040/01/01 00:00"

# Open flags as /proc/PID/fdinfo shows them: the arch's own bit values.
# fdinfo adds O_CLOEXEC from the descriptor's flag; O_CREAT is not kept.
# AArch64 has 32-bit ARM's values, and its kernel adds O_LARGEFILE to every
# open itself, as 64-bit kernels do.
O_FLAGS = {
    "mipsel": dict(WRONLY=0o1, APPEND=0x8, LARGEFILE=0x2000, CLOEXEC=0x80000),
    "armhf": dict(WRONLY=0o1, APPEND=0o2000, LARGEFILE=0o400000, CLOEXEC=0o2000000),
    "aarch64": dict(WRONLY=0o1, APPEND=0o2000, LARGEFILE=0o400000, CLOEXEC=0o2000000),
}


def digest(alg, data):
    if alg == "crc32":
        return "%08x" % zlib.crc32(data)
    if alg in ("sha512224", "sha512256"):
        return hashlib.new("sha512_" + alg[6:], data).hexdigest()
    return hashlib.new(alg, data).hexdigest()


ALGORITHMS = "crc32 md5 sha1 sha224 sha256 sha384 sha512 sha512224 sha512256".split()


def crc32_zeros(n):
    crc, chunk = 0, bytes(1 << 24)
    while n:
        k = min(n, len(chunk))
        crc = zlib.crc32(chunk[:k] if k < len(chunk) else chunk, crc)
        n -= k
    return "%08x" % crc


def expected(arch):
    f = O_FLAGS[arch]
    files = {"/data/fox": FOX, "/data/long": b"a" * 65536 + b"\n"}
    for alg in ALGORITHMS:
        files["/expect/digest." + alg] = ("%s  /data/fox\n" % digest(alg, FOX)).encode()
    files["/expect/fifo.sha256"] = ("%s  ff\n" % digest("sha256", b"abc")).encode()
    files["/expect/walk.sha256"] = ("%s  w/a\n" % digest("sha256", b"walk\n")).encode()
    files["/expect/late.sha256"] = ("%s  t/x\n%s  t/y\n" % (
        digest("sha256", b"x\n"), digest("sha256", b"y\n"))).encode()
    env = {
        "FLAGS_APPEND": "0%o" % (f["WRONLY"] | f["APPEND"] | f["LARGEFILE"] | f["CLOEXEC"]),
        "FLAGS_READ": "0%o" % (f["LARGEFILE"] | f["CLOEXEC"]),
        "LATE": str(LATE),
        "LATE_STAMP": LATE_STAMP,
        "LONGNAME": "n" * 300,
        "CRC32_4G1": crc32_zeros((4 << 30) + 1),
    }
    files["/expect/env"] = "".join("%s='%s'\n" % kv for kv in env.items()).encode()
    return files


def newc(entries):
    """entries: (path without leading slash, mode, data bytes or symlink target)."""
    out = bytearray()

    def put(ino, name, mode, data):
        name_b = name.encode() + b"\0"
        fields = (ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_b), 0)
        out.extend(b"070701" + b"".join(b"%08X" % v for v in fields))
        out.extend(name_b)
        out.extend(b"\0" * (-len(out) % 4))
        out.extend(data)
        out.extend(b"\0" * (-len(out) % 4))

    for ino, (name, mode, data) in enumerate(entries, 1):
        put(ino, name, mode, data)
    put(0, "TRAILER!!!", 0, b"")
    return bytes(out)


def build(out, arch, busybox, tools, sysh, init, swaps=None):
    """tools: {name: path}; swaps: {name: shell command} put in place of a tool."""
    dirs = ["bin", "data", "expect", "proc", "sys", "tmp", "dev"]
    entries = [(d, 0o40755, b"") for d in dirs]
    entries.append(("bin/busybox", 0o100755, pathlib.Path(busybox).read_bytes()))
    entries.append(("bin/sh", 0o120777, b"busybox"))
    entries.append(("bin/sysh", 0o100755, pathlib.Path(sysh).read_bytes()))
    for name, path in sorted(tools.items()):
        if swaps and name in swaps:
            data = ('#!/bin/sh\nexec %s "$@"\n' % swaps[name]).encode()
        else:
            data = pathlib.Path(path).read_bytes()
        entries.append(("bin/" + name, 0o100755, data))
    entries.append(("init", 0o100755, pathlib.Path(init).read_bytes()))
    for path, data in sorted(expected(arch).items()):
        entries.append((path.lstrip("/"), 0o100644, data))
    pathlib.Path(out).write_bytes(newc(entries))
