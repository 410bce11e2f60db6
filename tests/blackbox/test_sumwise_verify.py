"""sumwise -c: verifying checksum lists."""

import os
import subprocess
import time

from harness import ToolTest, command
from sumwise_common import ALGORITHMS, digest_hex, list_line, wait_past_trust_margin

NAMES = [b"plain", b" leading", b"trailing ", b"run  of   blanks", b"sub/in dir"]


def warning(total):
    return b"WARNING: %d computer checksum%s did NOT match" % (total, b"s" if total >= 2 else b"")


class RoundTrip(ToolTest):
    tool = "sumwise"

    def setUp(self):
        super().setUp()
        for i, name in enumerate(NAMES):
            self.write_file("t/" + name.decode(), b"content %d\n" % i)

    def test_every_algorithm_verifies_its_own_list(self):
        for alg in ALGORITHMS:
            with self.subTest(alg=alg):
                made = self.run_tool("-a", alg, "t")
                self.assertEqual((made.stderr, made.returncode), (b"", 0))
                self.write_file("list", made.stdout)
                want = b"".join(line.split(b"  ", 1)[1][:-1] + b": OK\n" for line in made.stdout.splitlines(True))
                self.assertRun(self.run_tool("-a", alg, "-c", "list"), want, b"", 0)

    def test_other_algorithm_fails_every_line(self):
        self.write_file("list", self.run_tool("-a", "md5", "t/plain", "t/ leading").stdout)
        self.assertRun(self.run_tool("-a", "sha1", "-c", "list"),
                       b"t/plain: FAILED\nt/ leading: FAILED\n", warning(2), 4)


class Lists(ToolTest):
    tool = "sumwise"

    def setUp(self):
        super().setUp()
        self.write_file("a", b"A")
        self.write_file("b", b"B")
        self.good_a = list_line("md5", b"A", b"a")
        self.good_b = list_line("md5", b"B", b"b")
        self.bad_b = b"0" * 32 + b"  b\n"

    def check(self, *lists):
        return self.run_tool("-a", "md5", "-c", *lists)

    def test_table(self):
        ga, gb, bb = self.good_a, self.good_b, self.bad_b
        upper = digest_hex("md5", b"A").upper() + b"  a\n"
        nosuch = b"can't hash nosuch: open nosuch: no such file or directory"
        cases = [
            # list content, stdout, stderr, status
            (b"", b"", b"", 0),
            (ga + gb, b"a: OK\nb: OK\n", b"", 0),
            (ga.rstrip(b"\n") + b"\r\n" + gb.rstrip(b"\n") + b"\r\n", b"a: OK\nb: OK\n", b"", 0),
            (ga + gb.rstrip(b"\n"), b"a: OK\nb: OK\n", b"", 0),
            (ga + gb.rstrip(b"\n") + b"\r", b"a: OK\nb: OK\n", b"", 0),
            (ga + b"\n" + gb, b"a: OK\n", b"bad input line 2 of L\n" + warning(1), 4),
            (ga + gb + b"\n", b"a: OK\nb: OK\n", b"bad input line 3 of L\n" + warning(1), 4),
            (ga + b"\r", b"a: OK\n", b"bad input line 2 of L\n" + warning(1), 4),
            (b"no separator here\n", b"", b"bad input line 1 of L\n" + warning(1), 4),
            (upper, b"a: FAILED\n", warning(1), 4),
            (b"  a\n", b"a: FAILED\n", warning(1), 4),
            (bb + ga + b"0  nosuch\n" + gb,
             b"b: FAILED\na: OK\n", b"can't check line 3 of L: " + nosuch + b"\n" + warning(2), 4),
            (ga + ga + ga, b"a: OK\na: OK\na: OK\n", b"", 0),
            (b"1234  \n", b"", b"can't check line 1 of L: can't hash : open : no such file or directory\n"
             + warning(1), 4),
            # No file can have a name with a NUL in it; the name cut there is another file.
            (ga + ga.rstrip(b"\n") + b"\0junk\n" + ga, b"a: OK\n",
             b"can't check line 2 of L: the file name holds a NUL byte\n" + warning(1), 4),
        ]
        for content, out, err, status in cases:
            with self.subTest(content=content):
                self.write_file("L", content)
                self.assertRun(self.check("L"), out, err, status)

    def test_two_lists_add_up(self):
        self.write_file("L", self.bad_b + self.good_a + self.bad_b)
        self.assertRun(self.check("missing", "L"), b"b: FAILED\na: OK\nb: FAILED\n",
                       b"can't check missing: open missing: no such file or directory\n" + warning(3), 4)

    def test_list_named_dash_is_a_file(self):
        self.write_file("-", self.good_a)
        self.assertRun(self.check("-"), b"a: OK\n", b"", 0)

    def test_names_are_taken_from_the_working_directory(self):
        self.write_file("sub/L", self.good_a)
        self.assertRun(self.check("sub/L"), b"a: OK\n", b"", 0)

    def test_unreadable_file_on_a_line(self):
        self.write_file("L", self.good_b + self.good_a)
        os.chmod(self.path("a"), 0)
        os.chmod(self.path("L"), 0o644)
        self.assertRun(self.run_tool("-a", "md5", "-c", "L", unprivileged=True), b"b: OK\n",
                       b"can't check line 2 of L: can't hash a: open a: permission denied\n" + warning(1), 4)

    # A list that cannot be read to its end is a failure, never a quiet success.
    # A long digest text stands in for a long line: the file name must stay short.
    def test_line_length_limits(self):
        def line(before_end, end):
            return b"x" * (before_end - 3) + b"  a" + end
        too_long = b"can't check line 2 of L: line too long\n" + warning(1)
        cases = [
            (line(65535, b"\n"), b"a: FAILED\n", warning(1)),
            (line(65534, b"\r\n"), b"a: FAILED\n", warning(1)),
            (line(65535, b""), b"a: FAILED\n", warning(1)),
            (line(65536, b"\n"), b"", too_long),
            (line(65535, b"\r\n"), b"", too_long),
            (line(65536, b""), b"", too_long),
        ]
        for long_line, out, err in cases:
            with self.subTest(length=len(long_line)):
                self.write_file("L", self.good_b + long_line + (self.good_a if long_line.endswith(b"\n") else b""))
                r = self.check("L")
                more = b"a: OK\n" if out and long_line.endswith(b"\n") else b""
                self.assertRun(r, b"b: OK\n" + out + more, err, 4)

    def test_unreadable_lists_are_failures(self):
        os.makedirs(self.path("d"))
        self.assertRun(self.check("d"), b"", b"can't check d: read d: is a directory\n" + warning(1), 4)
        self.assertRun(self.check("/proc/self/mem"), b"",
                       b"can't check /proc/self/mem: read /proc/self/mem: input/output error\n" + warning(1), 4)

    def test_read_error_of_a_listed_file(self):
        self.write_file("L", b"00  /proc/self/mem\n")
        self.assertRun(self.check("L"), b"",
                       b"can't check line 1 of L: can't hash /proc/self/mem: read /proc/self/mem: "
                       b"input/output error\n" + warning(1), 4)


class ChangesDuringTheRun(ToolTest):
    """A file read under one name and changed before its next name is read is
    read again, even with its size and modification time put back: the list
    is a named pipe, fed a line at a time, so the change falls between two
    lines the tool has been seen to take."""

    tool = "sumwise"

    def test_a_changed_file_is_read_again(self):
        old, new = b"A" * 1000, b"B" * 1000
        f = self.write_file("f", old)
        os.symlink("f", self.path("link"))
        os.link(f, self.path("hard"))
        # Old enough for its digest to be kept after the first line.
        wait_past_trust_margin(time.time())
        os.mkfifo(self.path("list"))
        proc = subprocess.Popen(command(self.tool, ["-a", "md5", "-c", "list"]), cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            with open(self.path("list"), "wb", buffering=0) as fifo:
                fifo.write(list_line("md5", old, b"f"))
                self.assertEqual(proc.stdout.readline(), b"f: OK\n")
                fifo.write(list_line("md5", old, b"link"))
                self.assertEqual(proc.stdout.readline(), b"link: OK\n")
                status = os.stat(f)
                with open(f, "r+b") as w:
                    w.write(new)
                os.utime(f, ns=(status.st_atime_ns, status.st_mtime_ns))
                fifo.write(list_line("md5", new, b"link") + list_line("md5", new, b"hard"))
            out, err = proc.communicate(timeout=300)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual((out, err, proc.returncode), (b"link: OK\nhard: OK\n", b"", 0))
