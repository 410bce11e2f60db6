"""pipesplit: the pipe check, the output file, the copy and the fatal line."""

import array
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import termios
import threading
import time

from harness import EMULATOR, TARGET, ToolTest, command

STAMP = rb"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "
NOT_A_PIPE = b"The command is intended to work with pipes."


class PipesplitTest(ToolTest):
    tool = "pipesplit"

    def run_fd(self, stdin, *args, env=None, preexec_fn=None):
        """Runs with a descriptor or file as standard input instead of a pipe of bytes."""
        return subprocess.run(command(self.tool, args), stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=self.dir, env=env,
                              preexec_fn=preexec_fn, timeout=120)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assertFatal(self, result, message, stdout=b""):
        """One time-stamped line on standard error, status 1."""
        self.assertEqual((result.stdout, result.returncode), (stdout, 1))
        self.assertRegex(result.stderr, b"\\A" + STAMP + re.escape(message) + b"\n\\Z")

    def test_input_that_is_not_a_pipe_is_refused_before_the_file_is_made(self):
        regular = self.write_file("input.txt", b"line\n")
        left, right = socket.socketpair()
        primary, terminal = pty.openpty()
        self.addCleanup(lambda: [os.close(fd) for fd in (primary, terminal)])
        self.addCleanup(left.close)
        self.addCleanup(right.close)
        directory = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, directory)
        with open(regular, "rb") as regular_file, open(os.devnull, "rb") as null:
            inputs = {"regular file": regular_file, "/dev/null": null, "socket pair": left,
                      "terminal": terminal, "directory": directory}
            for name, stdin in inputs.items():
                with self.subTest(name):
                    self.assertFatal(self.run_fd(stdin, "out"), NOT_A_PIPE)
                    self.assertFalse(os.path.lexists(self.path("out")))

    def test_named_fifo_is_admitted(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as w:
                w.write(b"one\ntwo\n")

        writer = threading.Thread(target=feed)
        writer.start()
        with open(fifo, "rb") as r:
            result = self.run_fd(r, "out")
        writer.join()
        self.assertRun(result, stdout=b"one\ntwo\n")
        self.assertEqual(self.read("out"), b"one\ntwo\n")

    def test_output_file_is_created_or_appended_to(self):
        # (old contents and mode or None, umask, input, file afterwards, mode afterwards)
        cases = [
            (None, 0o022, b"", b"", 0o755),
            (None, 0o077, b"", b"", 0o700),
            (None, 0o022, b"new\n", b"new\n", 0o755),
            ((b"old\n", 0o600), 0o022, b"", b"old\n", 0o600),
            ((b"old\n", 0o640), 0o022, b"new\n", b"old\nnew\n", 0o640),
            ((b"no line feed", 0o644), 0o077, b"new\n", b"no line feednew\n", 0o644),
        ]
        for i, (old, umask, data, contents, mode) in enumerate(cases):
            with self.subTest(old=old, umask=oct(umask), input=data):
                name = f"out{i}"
                if old is not None:
                    self.write_file(name, old[0], mode=old[1])
                self.assertRun(self.run_tool(name, stdin=data, umask=umask), stdout=data)
                self.assertEqual(self.read(name), contents)
                self.assertEqual(stat.S_IMODE(os.stat(self.path(name)).st_mode), mode)

    def test_lines_reach_both_outputs(self):
        long_line = bytes(range(256)) * 255 + b"x" * 255  # 65535 bytes, every byte value
        # (input, what both outputs receive)
        cases = [
            (b"a\r\nb", b"a\nb\n"),
            (b"a\rb\r\r\n", b"a\rb\r\n"),
            (b"a\n\n\r\nb\n", b"a\n\n\nb\n"),
            (b"a\n\r", b"a\n\n"),
            (b"\x00\xff\xc3(\n", b"\x00\xff\xc3(\n"),
            (long_line + b"\nz", long_line + b"\nz\n"),
            (long_line[:-1] + b"\r\n", long_line[:-1] + b"\n"),
        ]
        for i, (data, copied) in enumerate(cases):
            with self.subTest(input=data[:20], size=len(data)):
                name = f"out{i}"
                self.assertRun(self.run_tool(name, stdin=data), stdout=copied)
                self.assertEqual(self.read(name), copied)

    def test_first_operand_is_the_path_whatever_it_looks_like(self):
        for path, ignored in (("-out", []), ("out", ["ignored"]), ("--", ["x"])):
            with self.subTest(path=path, ignored=ignored):
                self.assertRun(self.run_tool(path, *ignored, stdin=b"l\n"), stdout=b"l\n")
                self.assertEqual(self.read(path), b"l\n")
                for name in ignored:
                    self.assertFalse(os.path.lexists(self.path(name)))

    def test_input_lost_by_the_reader_is_fatal(self):
        over = b"x" * 65536
        # (input, lines copied before the fatal message, message)
        cases = [
            (b"a\n" + over + b"\nz\n", b"a\n", b"input line too long"),
            (b"a\n" + over[:-1] + b"\r\nz\n", b"a\n", b"input line too long"),
            (b"a\r\n" + over, b"a\n", b"input line too long"),
        ]
        for i, (data, copied, message) in enumerate(cases):
            with self.subTest(message=message, size=len(data)):
                name = f"out{i}"
                self.assertFatal(self.run_tool(name, stdin=data), message, stdout=copied)
                self.assertEqual(self.read(name), copied)

    def test_read_failure_is_fatal(self):
        # The write end of a pipe is a FIFO too, and every read of it fails.
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        self.addCleanup(os.close, w)
        self.assertFatal(self.run_fd(w, "out"), b"read standard input: bad file descriptor")
        self.assertEqual(self.read("out"), b"")

    def test_non_blocking_input_is_waited_for(self):
        """Another process left the pipe non-blocking: once it is empty the copy
        waits for more, as on a blocking pipe, and loses nothing."""
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        os.set_blocking(r, False)
        os.write(w, b"a\nb")
        proc = subprocess.Popen(command(self.tool, ["out"]), stdin=r, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.dir)
        try:
            self.assertEqual(proc.stdout.readline(), b"a\n")
            # The pipe is empty now: wait until the copier sleeps on it (or has given up).
            deadline = time.monotonic() + 60
            while proc.poll() is None and time.monotonic() < deadline:
                with open(f"/proc/{proc.pid}/stat", "rb") as f:
                    if f.read().rsplit(b")", 1)[1].split()[0] == b"S":
                        break
                time.sleep(0.01)
            os.write(w, b"c\n")
        finally:
            os.close(w)
            out, err = proc.communicate(timeout=60)
        self.assertEqual((out, err, proc.returncode), (b"bc\n", b"", 0))
        self.assertEqual(self.read("out"), b"a\nbc\n")

    def test_output_file_that_is_standard_input_is_refused(self):
        """Copying the input into itself would never end: refused before anything
        is copied, whatever the name the input is opened by."""
        result = self.run_tool("/dev/stdin", stdin=b"line\n", timeout=120)
        self.assertFatal(result, b"output file /dev/stdin is standard input")

        fifo = self.path("fifo")
        os.mkfifo(fifo)
        writer = threading.Thread(target=lambda: open(fifo, "wb").write(b"line\n"))
        writer.start()
        with open(fifo, "rb") as r:
            result = self.run_fd(r, fifo)
        writer.join()
        self.assertFatal(result, b"output file " + fifo.encode() + b" is standard input")

    def test_file_size_limit_leaves_whole_lines(self):
        """Under ulimit -f 12: a line that would pass the limit is taken back, a
        later one that fits is still appended, and the file ends in a whole
        line, so the next run's first line is whole too."""
        data = b"aaaa\nbbbb\ncccc\nd\ne\n"

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (12, 12))
        result = subprocess.run(command(self.tool, ["out"]), input=data, capture_output=True,
                                cwd=self.dir, preexec_fn=limit, timeout=120)
        self.assertFatal(result, b"write out: file too large", stdout=data)
        self.assertEqual(self.read("out"), b"aaaa\nbbbb\nd\n")
        self.assertRun(self.run_tool("out", stdin=b"next\n"), stdout=b"next\n")
        self.assertEqual(self.read("out"), b"aaaa\nbbbb\nd\nnext\n")

    def test_another_writers_line_is_never_cut(self):
        """The copier is stopped just after its write was cut short at the limit,
        and another writer appends a line: the fragment is then left in front of
        that line, not taken back with it."""
        if not shutil.which("strace"):
            self.skipTest("no strace")

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (12, 12))
        # Writes alternate between standard output and the file: the sixth is
        # "cccc\n" to the file, of which the limit lets 2 bytes through.
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write",
                                   "-e", "inject=write:signal=SIGSTOP:when=6"] + command(self.tool, ["out"]),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  cwd=self.dir, preexec_fn=limit, start_new_session=True,
                                  env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        try:
            tracer.stdin.write(b"aaaa\nbbbb\ncccc\nd\n")
            tracer.stdin.close()
            deadline = time.monotonic() + 60
            while tracer.poll() is None and time.monotonic() < deadline:
                if os.path.exists(self.path("out")) and os.path.getsize(self.path("out")) == 12:
                    with open(self.path("out"), "ab") as other:
                        other.write(b"X\n")
                    break
                time.sleep(0.01)
        finally:
            # Until it goes on: a SIGCONT that comes before the stop is lost.
            deadline = time.monotonic() + 60
            while tracer.poll() is None and time.monotonic() < deadline:
                os.killpg(tracer.pid, signal.SIGCONT)
                time.sleep(0.05)
            if tracer.poll() is None:
                os.killpg(tracer.pid, signal.SIGKILL)
            tracer.wait(timeout=60)
            out, err = tracer.stdout.read(), tracer.stderr.read()
            tracer.stdout.close()
            tracer.stderr.close()
        if err.startswith(b"strace: "):
            self.skipTest(f"strace cannot run here: {err.decode().strip()}")
        self.assertEqual((out, tracer.returncode), (b"aaaa\nbbbb\ncccc\nd\n", 1))
        self.assertRegex(err, b"\\A" + STAMP + b"write out: file too large\n\\Z")
        self.assertEqual(self.read("out"), b"aaaa\nbbbb\nccX\n")

    def test_full_disk_leaves_whole_lines(self):
        """On a file system of one page: the line that fills it up is taken back,
        the shorter lines after it that fit are appended whole."""
        disk = self.path("disk")
        os.mkdir(disk)
        page = os.sysconf("SC_PAGE_SIZE")
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={page}", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", disk], check=True)
        long = b"x" * (page // 4 - 25) + b"\n"  # four fill all but 96 bytes
        lines = [long] * 4 + [long, b"y" * 49 + b"\n", b"z" * 45 + b"\n", b"\n"]
        data = b"".join(lines)
        result = self.run_tool(os.path.join(disk, "out"), stdin=data)
        self.assertFatal(result, b"write " + disk.encode() + b"/out: no space left on device", stdout=data)
        with open(os.path.join(disk, "out"), "rb") as f:
            self.assertEqual(f.read(), b"".join(lines[:4] + lines[5:7]))

    def test_output_file_that_cannot_be_opened(self):
        os.mkdir(self.path("dir"))
        os.mkdir(self.path("ro"), 0o555)
        os.chmod(self.path("ro"), 0o555)
        # (path, run as nobody, description)
        cases = [
            ("missing/out", False, b"no such file or directory"),
            ("dir", False, b"is a directory"),
            ("ro/out", True, b"permission denied"),
        ]
        for path, unprivileged, description in cases:
            with self.subTest(path):
                result = self.run_tool(path, stdin=b"line\n", unprivileged=unprivileged)
                self.assertFatal(result, b"open " + path.encode() + b": " + description)
        self.assertEqual(os.listdir(self.path("ro")), [])

    def test_missing_operand_or_closed_input(self):
        self.assertFatal(self.run_tool(stdin=b"line\n"), b"missing operand: the path of the output file")
        result = self.run_fd(None, "out", preexec_fn=lambda: os.close(0))
        self.assertFatal(result, b"standard input is closed")
        self.assertFalse(os.path.lexists(self.path("out")))

    def signal_mid_line(self, sig, data, ignored=()):
        """Copies data into a FIFO that holds one page and that nothing reads
        until the copier's write to it waits in the kernel, part of a line in;
        then sends sig, and reads the FIFO to its end. Returns what the FIFO
        got and the copier's status. A write to a FIFO, like one to a regular
        file between its pages, stops where a fatal signal finds it."""
        fifo = self.path("fifo-%d" % sig)
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        capacity = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ)

        def dispositions():
            for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(s, signal.SIG_IGN if s in ignored else signal.SIG_DFL)
        proc = subprocess.Popen(command(self.tool, [fifo]), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, cwd=self.dir, preexec_fn=dispositions)
        got = b""
        try:
            proc.stdin.write(data)
            proc.stdin.flush()
            held = array.array("i", [0])
            deadline = time.monotonic() + 120
            while fcntl.ioctl(reader, termios.FIONREAD, held) or held[0] < capacity:
                self.assertIsNone(proc.poll(), "the copier ended before its write waited")
                self.assertLess(time.monotonic(), deadline, "the FIFO never filled")
                time.sleep(0.005)
            proc.send_signal(sig)
            proc.stdin.close()
            while True:
                self.assertLess(time.monotonic(), deadline, "the copier never ended")
                select.select([reader], [], [], 1)
                try:
                    chunk = os.read(reader, 65536)
                except BlockingIOError:
                    continue
                if not chunk:
                    break
                got += chunk
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        return got, proc.wait(timeout=120)

    def test_a_line_in_hand_is_finished_before_a_signal_ends_the_run(self):
        """SIGTERM (a service manager stopping the pipeline), SIGINT (Ctrl-C) or
        SIGHUP while a long line is being written: the line still reaches the
        file whole, and then the signal ends the run as it would have (the
        status a shell sees), before the next line."""
        line = b"y" * 30000 + b"\n"
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                got, status = self.signal_mid_line(sig, line + b"next\n")
                self.assertEqual((len(got), status), (len(line), -sig))
                self.assertEqual(got, line)

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        """Started with SIGHUP ignored (as under nohup): a hang-up changes
        nothing, and the copy runs to the end of its input."""
        data = b"y" * 30000 + b"\nnext\n"
        self.assertEqual(self.signal_mid_line(signal.SIGHUP, data, ignored=(signal.SIGHUP,)), (data, 0))

    def test_broken_pipe_on_standard_output(self):
        """The reader quits after one line: the next line ends the process by SIGPIPE
        before it reaches the file."""
        proc = subprocess.Popen(command(self.tool, ["out"]), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        try:
            proc.stdin.write(b"first\n")
            proc.stdin.flush()
            self.assertEqual(proc.stdout.readline(), b"first\n")
            deadline = time.monotonic() + 60
            while self.read("out") != b"first\n" and time.monotonic() < deadline:
                time.sleep(0.01)
            proc.stdout.close()
            proc.stdin.write(b"second\nthird\n")
            proc.stdin.close()
        except BrokenPipeError:
            pass
        finally:
            status = proc.wait(timeout=60)
            stderr = proc.stderr.read()
            proc.stderr.close()
        self.assertEqual((status, stderr), (-signal.SIGPIPE, b""))
        self.assertEqual(self.read("out"), b"first\n")

    def test_output_file_broken_pipe_is_reported(self):
        """A FIFO as the output file whose reader has gone: EPIPE, no signal, the copy
        to standard output goes on, and the lost lines fail the run at its end."""
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        # The copier's open succeeds while a reader is there; then the reader leaves.
        proc = subprocess.Popen(command(self.tool, [fifo]), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        proc.stdin.write(b"one\n")
        proc.stdin.flush()
        self.assertEqual(proc.stdout.readline(), b"one\n")
        os.close(reader)
        out, err = proc.communicate(b"two\nthree\n", timeout=60)
        self.assertEqual((out, proc.returncode), (b"two\nthree\n", 1))
        self.assertRegex(err, rb"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d write " + re.escape(fifo.encode()) +
                         rb": broken pipe\n\Z")

    def test_time_stamp_is_local_time_of_tz(self):
        def clock(env):
            out = subprocess.run(["date", "+%Y/%m/%d %H:%M:%S"], env=env, check=True,
                                 stdout=subprocess.PIPE).stdout
            return out.rstrip(b"\n")

        # A zone file, POSIX strings with and without summer time (with its
        # rules, as routers set TZ: a string that names summer time but gives
        # no rules is read differently by each C library), and no TZ at all.
        for zone in ("UTC0", "Asia/Tokyo", "EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30", None):
            with self.subTest(zone=zone):
                env = dict(os.environ)
                env.pop("TZ", None)
                if zone is not None:
                    env["TZ"] = zone
                before = clock(env)
                with open(os.devnull, "rb") as null:
                    result = self.run_fd(null, "out", env=env)
                after = clock(env)
                self.assertFatal(result, NOT_A_PIPE)
                stamp = result.stderr[:19]
                self.assertTrue(before <= stamp <= after, (before, stamp, after))

    def test_system_calls_seen_by_the_kernel(self):
        """The open flags as the kernel gets them, and the fatal line as one write."""
        if EMULATOR:
            prefix = EMULATOR + ["-strace"]
        elif shutil.which("strace"):
            prefix = ["strace", "-e", "trace=open,openat,write", "-o", "/dev/stderr"]
        else:
            self.skipTest("no strace")
        binary = command(self.tool)[-1]
        path = self.path("out")
        # The leak checker of a sanitizer build cannot run under ptrace.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        result = subprocess.run(prefix + [binary, path], input=b"x\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120, env=env)
        self.assertEqual(result.returncode, 0)
        opens = re.findall(rb'open(?:at)?\((?:AT_FDCWD, ?)?"' + re.escape(path.encode()) +
                           rb'", ?([A-Za-z0-9_|]+), ?(0[0-7]*)\)', result.stderr)
        self.assertEqual(len(opens), 1, result.stderr)
        flags, mode = opens[0]
        flags = set(flags.split(b"|"))
        wanted = {b"O_WRONLY", b"O_CREAT", b"O_APPEND", b"O_CLOEXEC"}
        if TARGET in ("host", "aarch64"):
            # 64-bit: large files without the flag. musl passes it all the
            # same, and qemu prints AArch64's value of it as a number.
            flags -= {b"O_LARGEFILE", b"0x20000"}
        else:
            # The 32-bit targets must ask.
            wanted.add(b"O_LARGEFILE")
        self.assertEqual(flags, wanted)
        self.assertEqual(mode, b"0755")

        with open(os.devnull, "rb") as null:
            refused = subprocess.run(prefix + [binary, path + "2"], stdin=null, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(refused.returncode, 1)
        self.assertNotRegex(refused.stderr, rb"open(at)?\([^\n]*out2")
        self.assertEqual(len(re.findall(rb"\bwrite\(2,", refused.stderr)), 1, refused.stderr)
