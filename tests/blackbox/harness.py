"""Runs the real binaries of one build (host, or a cross build under qemu-user)."""

import ctypes
import errno
import functools
import os
import platform
import resource
import struct
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

BIN_DIR = os.environ.get("TOOLS_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/host/bin"))
# The emulator and its options, as one list; empty for the host build.
EMULATOR = shlex.split(os.environ.get("TOOLS_EMULATOR", ""))
TARGET = os.environ.get("TOOLS_TARGET", "host")
# Set when BIN_DIR holds links named after the tools to the multi-call binary.
MULTICALL = os.environ.get("TOOLS_MULTICALL") == "1"
# The link maps of the binaries in BIN_DIR (<binary>.map); the build writes
# them beside its bin directory; for binaries copied elsewhere, name the
# directory the maps were copied to.
MAP_DIR = os.environ.get("TOOLS_MAP_DIR") or os.path.join(BIN_DIR, "..", "maps")
NOBODY = 65534


def tool_path(tool):
    return os.path.abspath(os.path.join(BIN_DIR, tool))


def command(tool, args=()):
    """The argument vector that runs a tool, for tests that build their own pipelines."""
    return EMULATOR + [tool_path(tool)] + list(args)


def stack_size(size):
    """run() options that give the tool a stack of size bytes. Under qemu-user
    the guest's stack is the emulator's own setting (RLIMIT_STACK would bind
    the emulator, not the tool)."""
    if EMULATOR:
        return dict(env=dict(os.environ, QEMU_STACK_SIZE=str(size)))
    return dict(limits={resource.RLIMIT_STACK: size})


# What the probe below asks for: far more than a tool needs.
PROBE_GUEST_SPACE = 1 << 30
# The address space qemu-user gives a 32-bit guest.
GUEST_SPACE_32 = 1 << 32


@functools.lru_cache(maxsize=None)
def guest_space_reservable(binary):
    """Whether the emulator runs binary in a guest address space of a size
    given (qemu-user's -R). qemu-user for 32-bit ARM cannot: it maps a page at
    the top of the whole 4 GiB and aborts."""
    probe = subprocess.run(EMULATOR + ["-R", str(PROBE_GUEST_SPACE), binary, "--help"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                           preexec_fn=lambda: set_limits({resource.RLIMIT_CORE: 0}))
    return probe.returncode >= 0


def guest_space(binary, size):
    """Emulator options and environment that leave the guest size bytes of
    address space and the emulator's own memory outside them: the reserved
    guest space (-R), or where that cannot be had (see above), the 4 GiB of a
    32-bit guest filled by its stack but for size bytes."""
    if guest_space_reservable(binary):
        return ["-R", str(size)], {}
    return [], {"QEMU_STACK_SIZE": str(max(GUEST_SPACE_32 - size, 1 << 16))}


def is_64_bit(binary):
    """Whether binary is a 64-bit ELF file."""
    with open(binary, "rb") as f:
        return f.read(5)[4] == 2


def set_limits(limits):
    for which, value in (limits or {}).items():
        resource.setrlimit(which, (value, value))


_libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS = 0x20000
MS_REC, MS_PRIVATE = 0x4000, 1 << 18
AUDIT_ARCH_X86_64, GETRANDOM_X86_64 = 0xC000003E, 318


@functools.lru_cache(maxsize=None)
def own_dev_unavailable():
    """Why a child cannot be given a /dev of its own here, or None: it takes
    root and a mount namespace; denying getrandom takes an x86-64 host (the
    emulator's system calls are the host's)."""
    if os.geteuid() != 0:
        return "a private /dev needs root"
    if platform.machine() != "x86_64":
        return "the getrandom filter knows x86-64's call numbers only"
    if subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        return "no mount namespaces here"
    return None


def _deny_getrandom():
    """A seccomp filter: getrandom fails with ENOSYS, as on kernels before 3.17."""
    ld_arch, ld_nr = (0x20, 0, 0, 4), (0x20, 0, 0, 0)
    code = [ld_arch, (0x15, 0, 3, AUDIT_ARCH_X86_64), ld_nr, (0x15, 0, 1, GETRANDOM_X86_64),
            (0x06, 0, 0, 0x00050000 | errno.ENOSYS), (0x06, 0, 0, 0x7FFF0000)]
    filters = ctypes.create_string_buffer(b"".join(struct.pack("HBBI", *c) for c in code))
    prog = struct.pack("@HP", len(code), ctypes.addressof(filters))
    if _libc.prctl(38, 1, 0, 0, 0) != 0 or _libc.prctl(22, 2, ctypes.c_char_p(prog), 0, 0) != 0:
        os._exit(125)


def with_own_dev(files=None, devices=None, no_getrandom=False):
    """A preexec function: the child gets a mount namespace whose /dev is an
    empty tmpfs holding just files ({name: bytes}, a link target as str, or None
    for a named pipe) and devices ({name: (major, minor)}); no_getrandom denies
    it getrandom. Check own_dev_unavailable() first."""
    def preexec():
        if (_libc.unshare(CLONE_NEWNS) != 0
                or _libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0
                or _libc.mount(b"dev", b"/dev", b"tmpfs", 0, b"size=64k") != 0):
            os._exit(125)
        for name, data in (files or {}).items():
            if data is None:
                os.mkfifo("/dev/" + name)
            elif isinstance(data, str):
                os.symlink(data, "/dev/" + name)
            else:
                with open("/dev/" + name, "wb") as f:
                    f.write(data)
        for name, (major, minor) in (devices or {}).items():
            os.mknod("/dev/" + name, 0o666 | stat.S_IFCHR, os.makedev(major, minor))
        if no_getrandom:
            _deny_getrandom()
    return preexec


def run(tool, args=(), stdin=b"", cwd=None, env=None, unprivileged=False, umask=None,
        timeout=300, stdout=subprocess.PIPE, argv0=None, memory_limit=None, limits=None, preexec=None):
    """Runs a tool and returns the CompletedProcess with bytes stdout and stderr.

    unprivileged: run as nobody, since root ignores file permissions.
    argv0: the program name as invoked, in place of the binary's path.
    memory_limit: a cap in bytes on the tool's memory: natively RLIMIT_DATA
      (its heap and private mappings); under the emulator the size of the
      guest's address space (guest_space), since the emulator's own memory,
      which varies with the machine's load, must be no part of the cap.
    limits: other resource limits, {resource.RLIMIT_...: value}.
    preexec: called in the child last, before the exec.
    """
    argv = [tool_path(tool)] + list(args)
    executable = None
    if argv0 is not None:
        if EMULATOR:
            argv = ["-0", argv0] + argv
        else:
            executable, argv[0] = argv[0], argv0
    emulator = EMULATOR
    if memory_limit is not None:
        if EMULATOR:
            options, variables = guest_space(tool_path(tool), memory_limit)
            emulator = EMULATOR + options
            env = {**(os.environ if env is None else env), **variables}
        else:
            limits = {**(limits or {}), resource.RLIMIT_DATA: memory_limit}
    cmd = emulator + argv
    if unprivileged and os.geteuid() == 0:
        assert executable is None, "argv0 and unprivileged do not combine"
        cmd = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"] + cmd

    def child():
        if umask is not None:
            os.umask(umask)
        set_limits(limits)
        if preexec:
            preexec()
    return subprocess.run(cmd, executable=executable, input=stdin, stdout=stdout,
                          stderr=subprocess.PIPE, cwd=cwd,
                          env=dict(os.environ) if env is None else env, timeout=timeout,
                          preexec_fn=child if umask is not None or limits or preexec else None)


class ToolTest(unittest.TestCase):
    """Base class: a fresh scratch directory, readable by the unprivileged user."""

    tool = None

    def setUp(self):
        # A tool missing from the build is a failure, never a skip.
        if self.tool:
            self.assertTrue(os.path.exists(tool_path(self.tool)), f"{self.tool} was not built")
        self.dir = tempfile.mkdtemp(prefix="bb-")
        os.chmod(self.dir, 0o777)

    def tearDown(self):
        # Give back permissions a test took away so the tree can be removed.
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                try:
                    os.chmod(os.path.join(root, d), 0o777)
                except OSError:
                    pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_file(self, rel, data=b"", mode=None):
        p = self.path(rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(p, mode)
        return p

    def run_tool(self, *args, **kw):
        kw.setdefault("cwd", self.dir)
        return run(self.tool, args, **kw)

    def assertRun(self, result, stdout=b"", stderr=b"", status=0):
        self.assertEqual((result.stdout, result.stderr, result.returncode), (stdout, stderr, status))
