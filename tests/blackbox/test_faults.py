"""Faults from outside, for all three tools: a full disk, input/output errors,
closed and broken standard streams, streams left non-blocking by another
process, and trees too big or too deep for shortcuts.

Each run below has a known outcome on healthy streams. A full or closed
standard error changes nothing else (a failure there cannot be reported). A
failed write to standard output stops nothing either, but the run ends by saying
so and with a failure status, since its result was lost. A stream whose reader
is gone ends the process by SIGPIPE at its first write, even when the tool was
started with SIGPIPE ignored.
"""

import ctypes
import errno
import fcntl
import os
import re
import resource
import signal
import subprocess
import time
from collections import namedtuple

from harness import ToolTest, command, own_dev_unavailable, set_limits, stack_size, with_own_dev
from sumwise_common import list_line

STAMP = rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "
HASH = b"$2a$04$abcdefghijklmnopqrstuughE8Ev8uGFaUgY2cNEySvxngrb/Jzdm"  # "password" at cost 4
OUT_FILE = "copy.txt"  # pipesplit's output file, in the scratch directory
LONG_LINE = b"x" * 65536 + b"\n"
EIO_PATH = "/proc/self/mem"  # reading at offset 0 fails with EIO

# A run with its outcome on healthy streams. out and err are bytes or a pattern
# for the whole stream; out_first is what reaches standard output before the first
# write to standard error, err_first the converse; copy is what pipesplit's file
# ends up holding. lost gives standard error and the status when every write to
# standard output fails with the error described, or None when nothing changes.
Run = namedtuple("Run", "name tool args stdin out err status out_first err_first copy lost",
                 defaults=(b"", b"", None, None))

LOST = b"write standard output: %s\n"


def lost_with(err_before, status, err_after=b""):
    """The outcome of a run whose standard output failed: the failure reported
    between what the run writes before it and after it."""
    return lambda desc: (err_before + LOST % desc + err_after, status)


def stamped(message):
    return re.compile(STAMP + re.escape(message))

SUMWISE_ERR = b"can't hash dl: read dl: is a directory\n"
VERIFY_NOLIST = b"can't check nolist: open nolist: no such file or directory\n"
VERIFY_WARNING = b"WARNING: 2 computer checksums did NOT match"
VERIFY_ERR = VERIFY_NOLIST + VERIFY_WARNING
USAGE = re.compile(rb"Usage: pwsmith .*\n\n", re.S)

RUNS = [
    Run("sumwise listing", "sumwise", ["a", "dl", "b"], b"",
        list_line("sha256", b"A", b"a") + list_line("sha256", b"B", b"b"), SUMWISE_ERR, 4,
        out_first=list_line("sha256", b"A", b"a"), lost=lost_with(SUMWISE_ERR, 4)),
    Run("sumwise verify", "sumwise", ["-c", "list", "nolist"], b"",
        b"a: OK\nb: FAILED\n", VERIFY_ERR, 4, out_first=b"a: OK\nb: FAILED\n",
        lost=lost_with(VERIFY_NOLIST, 4, VERIFY_WARNING)),
    Run("sumwise clean listing", "sumwise", ["a"], b"", list_line("sha256", b"A", b"a"), b"", 0,
        lost=lost_with(b"", 4)),
    Run("pwsmith cost", "pwsmith", ["cost", HASH.decode()], b"", b"4\n", b"", 0, lost=lost_with(b"", 2)),
    Run("pwsmith match", "pwsmith", ["match", "password", HASH.decode()], b"", b"yes\n", b"", 0,
        lost=lost_with(b"", 0)),
    Run("pwsmith no match", "pwsmith", ["match", "Password", HASH.decode()], b"", b"no\n", b"", 1,
        lost=lost_with(b"", 1)),
    Run("pwsmith hash", "pwsmith", ["hash", "pw", "4"], b"", re.compile(rb"\$2a\$04\$[./A-Za-z0-9]{53}\n"), b"", 0,
        lost=lost_with(b"", 2)),
    Run("pwsmith cost failure", "pwsmith", ["cost", "$3a$04$"], b"",
        b"", b"bcrypt: hashedSecret too short to be a bcrypted password\n", 2),
    Run("pwsmith usage", "pwsmith", ["help"], b"", b"", USAGE, 2),
    Run("pipesplit copy", "pipesplit", [OUT_FILE], b"one\r\ntwo\nthree", b"one\ntwo\nthree\n", b"", 0,
        copy=b"one\ntwo\nthree\n", lost=lambda desc: (stamped(LOST % desc), 1)),
    Run("pipesplit fatal", "pipesplit", [OUT_FILE], b"one\n" + LONG_LINE + b"two\n", b"one\n",
        re.compile(STAMP + b"input line too long\n"), 1, out_first=b"one\n", copy=b"one\n"),
]

UNSEEN = object()  # a stream that the test cannot read


class Faults(ToolTest):
    def setUp(self):
        super().setUp()
        self.write_file("a", b"A")
        self.write_file("b", b"B")
        os.mkdir(self.path("d"))
        os.symlink("d", self.path("dl"))
        self.write_file("list", list_line("sha256", b"A", b"a") + b"0" * 64 + b"  b\n")

    def start(self, run, stdout=subprocess.PIPE, stderr=subprocess.PIPE, close=(), ignore_sigpipe=False,
              limits=None, bare_dev=False):
        """Runs one case with the given standard streams; closes the descriptors in close
        in the child and sets its resource limits; bare_dev: a /dev of its own with
        nothing in it, not even /dev/null. Returns (stdout, stderr, status),
        UNSEEN for a stream not piped to us."""
        def preexec():
            for fd in close:
                os.close(fd)
            if bare_dev:
                with_own_dev()()
            if ignore_sigpipe:
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)
            set_limits(limits)
        if os.path.lexists(self.path(OUT_FILE)):
            os.remove(self.path(OUT_FILE))
        proc = subprocess.Popen(command(run.tool, run.args), stdin=subprocess.PIPE, stdout=stdout,
                                stderr=stderr, cwd=self.dir, preexec_fn=preexec)
        out, err = proc.communicate(run.stdin, timeout=300)
        return (UNSEEN if out is None else out, UNSEEN if err is None else err, proc.returncode)

    def assertStream(self, want, got, what):
        if got is UNSEEN:
            return
        if isinstance(want, re.Pattern):
            self.assertTrue(want.fullmatch(got), f"{what}: {got!r} does not match {want.pattern!r}")
        else:
            self.assertEqual(got, want, what)

    def assertOutcome(self, run, result, out, err, status, copy):
        self.assertStream(out, result[0], "standard output")
        self.assertStream(err, result[1], "standard error")
        self.assertEqual(result[2], status, "exit status")
        if copy is not None:
            with open(self.path(OUT_FILE), "rb") as f:
                self.assertEqual(f.read(), copy, "output file")

    def each_run(self, tools=("sumwise", "pwsmith", "pipesplit")):
        for run in RUNS:
            if run.tool in tools:
                with self.subTest(run=run.name):
                    yield run

    def test_healthy_streams(self):
        """The outcomes that the faults below are measured against."""
        for run in self.each_run():
            self.assertOutcome(run, self.start(run), run.out, run.err, run.status, run.copy)

    def test_standard_error_failures_change_nothing_else(self):
        """A full disk or a closed descriptor on standard error: standard output,
        the output file and the status are as on healthy streams."""
        with open("/dev/full", "wb") as full:
            faults = {
                "stderr full": dict(stderr=full),
                "stderr closed": dict(stderr=subprocess.DEVNULL, close=(2,)),
            }
            for fault, streams in faults.items():
                for run in self.each_run():
                    with self.subTest(fault=fault):
                        self.assertOutcome(run, self.start(run, **streams), run.out, UNSEEN, run.status, run.copy)

    def test_lost_standard_output_is_reported(self):
        """Every write to standard output fails: the run still does all its work
        (pipesplit's file gets every line), then says what was lost, and fails."""
        with open("/dev/full", "wb") as full:
            self.check_lost_standard_output({
                "stdout full": (dict(stdout=full), b"no space left on device"),
                "stdout closed": (dict(stdout=subprocess.DEVNULL, close=(1,)), b"bad file descriptor"),
                "both closed": (dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close=(1, 2)),
                                b"bad file descriptor"),
            })

    def test_closed_standard_output_without_dev_null(self):
        """A closed standard output stays closed to the files the tool opens,
        also where there is no /dev/null to hold it with (a chroot, an
        early-boot /dev): pipesplit's file gets each line once, not twice."""
        reason = own_dev_unavailable()
        if reason:
            self.skipTest(reason)
        self.check_lost_standard_output({
            "stdout closed": (dict(stdout=subprocess.DEVNULL, close=(1,), bare_dev=True), b"bad file descriptor"),
        })

    def check_lost_standard_output(self, faults):
        for fault, (streams, desc) in faults.items():
            for run in self.each_run():
                with self.subTest(fault=fault):
                    err, status = run.lost(desc) if run.lost else (run.err, run.status)
                    if "stderr" in streams:
                        err = UNSEEN
                    self.assertOutcome(run, self.start(run, **streams), UNSEEN, err, status, run.copy)

    def test_writes_past_the_file_size_limit_fail_as_on_a_full_disk(self):
        """Under ulimit -f 0, standard output a file: each write fails with
        "file too large" instead of ending the process by SIGXFSZ, and the run
        ends as when standard output is a full disk; pipesplit's file gets
        nothing either."""
        for run in self.each_run():
            with open(self.path("stdout"), "wb") as out:
                result = self.start(run, stdout=out, limits={resource.RLIMIT_FSIZE: 0})
            err, status = run.lost(b"file too large") if run.lost else (run.err, run.status)
            self.assertOutcome(run, result, UNSEEN, err, status, None if run.copy is None else b"")
            self.assertEqual(os.path.getsize(self.path("stdout")), 0)

    def test_lost_lines_of_the_output_file_are_reported(self):
        """pipesplit's file fails every write: standard output still gets every
        line, then the first failure is reported; an overlong line that ended
        the copy is what gets reported, as without the fault."""
        for run in self.each_run(tools=("pipesplit",)):
            result = self.start(run._replace(args=["/dev/full"]))
            err, status = run.err, run.status
            if run.status == 0:
                err, status = stamped(b"write /dev/full: no space left on device\n"), 1
            self.assertOutcome(run, result, run.out, err, status, None)

    def test_broken_pipe_ends_the_process(self):
        """The first write to a stream whose reader is gone ends the process by
        SIGPIPE; what went to the other stream before it stays; pipesplit's file
        does not get the line in hand."""
        for stream in ("stdout", "stderr"):
            for ignored in (False, True):
                for run in self.each_run():
                    with self.subTest(stream=stream, started_with_sigpipe_ignored=ignored):
                        r, w = os.pipe()
                        os.close(r)
                        try:
                            result = self.start(run, ignore_sigpipe=ignored, **{stream: w})
                        finally:
                            os.close(w)
                        writes = run.out if stream == "stdout" else run.err
                        if writes == b"":
                            # Nothing is written there, so nothing breaks.
                            self.assertOutcome(run, result, run.out, run.err, run.status, run.copy)
                        elif stream == "stdout":
                            self.assertOutcome(run, result, UNSEEN, run.err_first, -signal.SIGPIPE,
                                               None if run.copy is None else b"")
                        else:
                            self.assertOutcome(run, result, run.out_first, UNSEEN, -signal.SIGPIPE, run.copy)


class InputOutputErrors(ToolTest):
    """A file whose reading fails with EIO, being hashed or read as a checksum list."""

    tool = "sumwise"

    def setUp(self):
        super().setUp()
        try:
            fd = os.open(EIO_PATH, os.O_RDONLY)
            try:
                os.pread(fd, 1, 0)
                self.skipTest(f"{EIO_PATH} reads at offset 0 on this kernel")
            except OSError as e:
                if e.errno != errno.EIO:
                    self.skipTest(f"{EIO_PATH} fails with {e.strerror}, not EIO")
            finally:
                os.close(fd)
        except OSError as e:
            self.skipTest(f"{EIO_PATH} cannot be opened: {e.strerror}")

    def test_read_error(self):
        read_error = b"read " + EIO_PATH.encode() + b": input/output error"
        self.write_file("a", b"A")
        self.write_file("list", list_line("sha256", b"A", b"a") + b"0" * 64 + b"  " + EIO_PATH.encode() +
                        b"\n" + list_line("sha256", b"A", b"a"))
        cases = [
            # arguments, stdout, stderr
            (["a", EIO_PATH, "a"], list_line("sha256", b"A", b"a") * 2,
             b"can't hash " + EIO_PATH.encode() + b": " + read_error + b"\n"),
            (["-c", "list"], b"a: OK\n",
             b"can't check line 2 of list: can't hash " + EIO_PATH.encode() + b": " + read_error +
             b"\nWARNING: 1 computer checksum did NOT match"),
            (["-c", EIO_PATH, "list"], b"a: OK\n",
             b"can't check " + EIO_PATH.encode() + b": " + read_error + b"\n"
             b"can't check line 2 of list: can't hash " + EIO_PATH.encode() + b": " + read_error +
             b"\nWARNING: 2 computer checksums did NOT match"),
        ]
        for args, out, err in cases:
            with self.subTest(args=args):
                self.assertRun(self.run_tool(*args), out, err, 4)


class BigTrees(ToolTest):
    """Trees that a walker with a recursion limit, or one that holds more than one
    name list per level, would mishandle: listed in walk order and verified."""

    tool = "sumwise"

    def expected(self, root):
        """The list lines by the walk rules: names sorted by bytes in each directory,
        a directory's entries right after it."""
        lines = []

        def visit(rel):
            for name in sorted(os.listdir(os.path.join(self.dir, rel).encode())):
                path = rel.encode() + b"/" + name
                full = os.path.join(self.dir.encode(), path)
                if os.path.isdir(full):
                    visit(path.decode())
                else:
                    with open(full, "rb") as f:
                        lines.append(list_line("sha256", f.read(), path))
        visit(root)
        return b"".join(lines)

    def check_tree(self, root):
        listing = self.run_tool(root)
        self.assertEqual((listing.stderr, listing.returncode), (b"", 0))
        self.assertEqual(listing.stdout, self.expected(root))
        self.write_file("list", listing.stdout)
        verified = self.run_tool("-c", "list")
        oks = b"".join(line.split(b"  ", 1)[1][:-1] + b": OK\n" for line in listing.stdout.splitlines(True))
        self.assertRun(verified, oks, b"", 0)

    def test_ten_thousand_entries(self):
        os.mkdir(self.path("wide"))
        for i in range(10000):
            with open(self.path("wide", f"f{(i * 7919) % 10000:05d}"), "wb") as f:
                f.write(b"%d\n" % i)
        self.check_tree("wide")

    def test_deep_tree_on_a_small_stack(self):
        """2,040 levels, a path of 4,086 bytes (within PATH_MAX), walked on a
        256 KiB stack: the walk's memory does not grow on the stack. The file
        after the deepest one shows the walk climbing back out."""
        try:
            fd = os.open(self.dir, os.O_RDONLY)
            for name in ["deep"] + ["a"] * 2040:
                os.mkdir(name, dir_fd=fd)
                below = os.open(name, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = below
            leaf = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(leaf, b"leaf")
            os.close(leaf)
            os.close(fd)
            self.write_file("deep/z", b"z")
            leaf_path = b"deep" + b"/a" * 2040 + b"/f"
            self.assertEqual(len(leaf_path), 4086)
            want = list_line("sha256", b"leaf", leaf_path) + list_line("sha256", b"z", b"deep/z")
            self.assertRun(self.run_tool("deep", **stack_size(256 << 10)), want, b"", 0)
        finally:
            # Removed here: the scratch directory's clean-up recurses in Python.
            subprocess.run(["rm", "-rf", self.path("deep")], check=True)

    def test_two_hundred_levels(self):
        # Every level holds a file and the next level, so each name list has two entries.
        path = self.path("deep")
        for level in range(200):
            path = os.path.join(path, f"n{level:03d}")
            os.makedirs(path)
            with open(os.path.join(path, "f"), "wb") as f:
                f.write(b"%d\n" % level)
        self.check_tree("deep")
        self.assertEqual(len(self.run_tool("deep").stdout.splitlines()), 200)


SMALLEST_PIPE = 4096  # a page: the least a pipe's buffer can be made


def full_nonblocking_pipe():
    """A pipe as small as it goes, already full, its write end non-blocking: a
    child handed that end shares the flag (it belongs to the open file), and its
    first write fails with EAGAIN unless it waits. Returns both ends and the
    bytes already in it."""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, SMALLEST_PIPE)
    os.set_blocking(w, False)
    filler = b"p" * fcntl.fcntl(w, fcntl.F_GETPIPE_SZ)
    assert os.write(w, filler) == len(filler)
    return r, w, filler


def input_pipe(data):
    """A pipe that already holds all of data, its write end closed: the child
    never has to wait for input."""
    r, w = os.pipe()
    if len(data) > fcntl.fcntl(w, fcntl.F_GETPIPE_SZ):
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, len(data))
    assert os.write(w, data) == len(data)
    os.close(w)
    return r


def read_all(fd):
    chunks = []
    while chunk := os.read(fd, 65536):
        chunks.append(chunk)
    return b"".join(chunks)


def waits_in_poll(proc):
    """True once the process sleeps in poll, waiting for room: with its input all
    there, nothing else puts it to sleep. False if it ends first."""
    deadline = time.monotonic() + 120
    while proc.poll() is None and time.monotonic() < deadline:
        try:
            with open(f"/proc/{proc.pid}/wchan") as f:
                where = f.read()
            with open(f"/proc/{proc.pid}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            break
        # A kernel that hides where a task sleeps shows "0": then sleeping is enough.
        if state == b"S" and ("poll" in where or where == "0"):
            return True
        time.sleep(0.01)
    return False


def duplicate_from(pid, fd):
    """pid's descriptor fd as one of ours, on the same open file (pidfd_getfd)."""
    libc = ctypes.CDLL(None, use_errno=True)
    pidfd = os.pidfd_open(pid)
    try:
        dup = libc.syscall(438, pidfd, fd, 0)  # pidfd_getfd: the same number on every architecture
        if dup < 0:
            raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))
        return dup
    finally:
        os.close(pidfd)


def descriptor_of(pid, path):
    """The number of pid's descriptor open on path, or None."""
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}") == path:
                return int(name)
        except FileNotFoundError:
            pass
    return None


PIPESPLIT_LINES = b"".join(b"%05d" % i + b"x" * 9994 + b"\n" for i in range(30))  # 30 lines of 10,000 bytes

# A run whose output to stream (1 or 2) does not fit the pipe: its outcome when
# the tool waits for room; copy is what pipesplit's file then holds.
Flood = namedtuple("Flood", "name tool args stdin stream out status copy", defaults=(None,))


class NonBlockingStreams(ToolTest):
    """Another process sharing a standard stream has left it non-blocking, and
    the pipe behind it is full: the tool waits for room as on a blocking pipe,
    and every line arrives whole and once (a line longer than the pipe in
    pieces, each written when there is room). A reader that leaves while the
    tool waits ends it by SIGPIPE, as on a blocking pipe."""

    def setUp(self):
        super().setUp()
        self.files = [b"f%04d" % i for i in range(1500)]
        for i, name in enumerate(self.files):
            self.write_file(name.decode(), b"%d\n" % i)

    def floods(self):
        listing = b"".join(list_line("sha256", b"%d\n" % i, name) for i, name in enumerate(self.files))
        return [
            Flood("pipesplit lines", "pipesplit", [OUT_FILE], PIPESPLIT_LINES, 1, PIPESPLIT_LINES, 0,
                  PIPESPLIT_LINES),
            Flood("sumwise 1,500 files", "sumwise", [n.decode() for n in self.files], b"", 1, listing, 0),
            Flood("pwsmith hash", "pwsmith", ["hash", "pw", "4"], b"", 1,
                  re.compile(rb"\$2a\$04\$[./A-Za-z0-9]{53}\n"), 0),
            Flood("sumwise message", "sumwise", [], b"", 2, b"no input files specified\n", 1),
            Flood("pwsmith usage", "pwsmith", ["help"], b"", 2, USAGE, 2),
            Flood("pipesplit message", "pipesplit", [], b"",
                  2, stamped(b"missing operand: the path of the output file\n"), 1),
        ]

    def flood(self, run, reader_leaves):
        """Runs one case into a full non-blocking pipe; once the tool waits on it
        (or has ended), reads everything or closes the pipe. Returns what came
        through after the filler, the status, and whether it was seen waiting."""
        r, w, filler = full_nonblocking_pipe()
        stdin = input_pipe(run.stdin)
        streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        streams["stdout" if run.stream == 1 else "stderr"] = w
        try:
            proc = subprocess.Popen(command(run.tool, run.args), stdin=stdin, cwd=self.dir, **streams)
        finally:
            os.close(w)
            os.close(stdin)
        try:
            waited = waits_in_poll(proc)
            if reader_leaves:
                os.close(r)
                r = None
                got = None
            else:
                got = read_all(r)
            status = proc.wait(timeout=300)
        finally:
            if r is not None:
                os.close(r)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if got is not None:
            self.assertEqual(got[:len(filler)], filler)
            got = got[len(filler):]
        return got, status, waited

    def test_full_pipe_is_waited_on(self):
        for run in self.floods():
            with self.subTest(run=run.name):
                got, status, waited = self.flood(run, reader_leaves=False)
                if isinstance(run.out, re.Pattern):
                    self.assertTrue(run.out.fullmatch(got), got[:200])
                else:
                    self.assertTrue(got == run.out, f"{len(got)} of {len(run.out)} bytes came through")
                self.assertEqual(status, run.status)
                if run.copy is not None:
                    with open(self.path(OUT_FILE), "rb") as f:
                        self.assertTrue(f.read() == run.copy, "output file")
                self.assertTrue(waited, "the tool was never seen waiting for room")

    def test_reader_leaving_while_the_tool_waits_ends_it(self):
        for run in self.floods():
            with self.subTest(run=run.name):
                _, status, waited = self.flood(run, reader_leaves=True)
                self.assertEqual(status, -signal.SIGPIPE)
                self.assertTrue(waited, "the tool was never seen waiting for room")

    def test_pipesplit_waits_on_its_output_fifo(self):
        """The output file is a full FIFO, and another process has made the
        copy's own open of it non-blocking (through pidfd_getfd, as any process
        allowed to trace it could): the copy waits for room. A reader that
        leaves while it waits loses the rest of the file's lines, reported as a
        broken pipe, while standard output still gets every line."""
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        for reader_leaves in (False, True):
            with self.subTest(reader_leaves=reader_leaves):
                r = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # the copy's open then does not wait
                os.set_blocking(r, True)
                fcntl.fcntl(r, fcntl.F_SETPIPE_SZ, SMALLEST_PIPE)
                filler = b"p" * fcntl.fcntl(r, fcntl.F_GETPIPE_SZ)
                w = os.open(fifo, os.O_WRONLY)
                os.write(w, filler)
                os.close(w)
                stdin_r, stdin_w = os.pipe()
                fcntl.fcntl(stdin_w, fcntl.F_SETPIPE_SZ, len(PIPESPLIT_LINES))
                with open(self.path("stdout"), "wb") as out:
                    proc = subprocess.Popen(command("pipesplit", [fifo]), stdin=stdin_r, stdout=out,
                                            stderr=subprocess.PIPE, cwd=self.dir)
                os.close(stdin_r)
                try:
                    # Until the input comes, the copy has opened the FIFO and waits to read.
                    deadline = time.monotonic() + 120
                    while (fd := descriptor_of(proc.pid, fifo)) is None and time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertIsNotNone(fd, "the FIFO was never opened")
                    try:
                        held = duplicate_from(proc.pid, fd)
                    except (AttributeError, OSError) as e:
                        self.skipTest(f"pidfd_getfd: {e}")
                    os.set_blocking(held, False)
                    os.close(held)
                    os.write(stdin_w, PIPESPLIT_LINES)
                    os.close(stdin_w)
                    stdin_w = None
                    waited = waits_in_poll(proc)
                    if reader_leaves:
                        os.close(r)
                        r = None
                    else:
                        got = read_all(r)
                    err = proc.stderr.read()
                    status = proc.wait(timeout=300)
                finally:
                    for fd in (r, stdin_w):
                        if fd is not None:
                            os.close(fd)
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stderr.close()
                with open(self.path("stdout"), "rb") as f:
                    self.assertTrue(f.read() == PIPESPLIT_LINES, "standard output")
                if reader_leaves:
                    self.assertEqual(status, 1)
                    self.assertTrue(stamped(b"write " + fifo.encode() + b": broken pipe\n").fullmatch(err), err)
                else:
                    self.assertEqual((err, status), (b"", 0))
                    self.assertTrue(got == filler + PIPESPLIT_LINES, f"{len(got)} bytes came through")
                self.assertTrue(waited, "the copy was never seen waiting for room")
