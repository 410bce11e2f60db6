"""sumwise listing: digests, tree order, roots, symbolic links, failures and broken pipes."""

import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import zlib

from harness import EMULATOR, TARGET, ToolTest, command, run
from sumwise_common import ALGORITHMS, digest_hex, list_line, wait_past_trust_margin

# Lengths around the block sizes (64 and 128 bytes) and the 32 KiB read size.
LENGTHS = [0, 1, 3, 55, 56, 57, 63, 64, 65, 111, 112, 113, 127, 128, 129, 1000,
           32767, 32768, 32769, 100003]


class Digests(ToolTest):
    tool = "sumwise"

    def test_every_algorithm_matches_the_oracle(self):
        names, contents = [], []
        for i, n in enumerate(LENGTHS):
            data = os.urandom(n)
            name = "r%02d" % i
            self.write_file(name, data)
            names.append(name)
            contents.append(data)
        for alg in ALGORITHMS:
            with self.subTest(alg=alg):
                r = self.run_tool("-a", alg, *names)
                want = b"".join(list_line(alg, d, n.encode()) for d, n in zip(contents, names))
                self.assertRun(r, want, b"", 0)

    def test_published_answers(self):
        self.write_file("digits", b"123456789")
        self.write_file("empty", b"")
        self.assertRun(self.run_tool("-a", "crc32", "digits", "empty"),
                       b"cbf43926  digits\n00000000  empty\n", b"", 0)


class Tree(ToolTest):
    tool = "sumwise"

    def setUp(self):
        super().setUp()
        self.write_file("d/a/b", b"b")
        self.write_file("d/a.txt", b"a.txt")
        self.write_file("d/ lead", b"1")
        self.write_file("d/trail ", b"2")
        self.write_file("d/in  runs", b"3")
        os.makedirs(self.path("d/empty"))
        os.makedirs(self.path("e"))
        self.write_file("e/a", b"e")

    def lines(self, *pairs):
        return b"".join(list_line("md5", data, name) for name, data in pairs)

    def test_names_sorted_per_directory_depth_first(self):
        want = self.lines((b"d/ lead", b"1"), (b"d/a/b", b"b"), (b"d/a.txt", b"a.txt"),
                          (b"d/in  runs", b"3"), (b"d/trail ", b"2"))
        self.assertRun(self.run_tool("-a", "md5", "d"), want, b"", 0)

    def test_roots_are_cleaned(self):
        os.makedirs(self.path("d/e"))
        self.write_file("d/e/a", b"de")
        sub = self.path("sub")
        os.makedirs(sub)
        for root, cwd, name in [("d/", self.dir, b"d/e/a"), ("./d/e", self.dir, b"d/e/a"),
                                ("d//e/", self.dir, b"d/e/a"), ("d/../e", self.dir, b"e/a"),
                                ("../e", sub, b"../e/a"), (".", self.path("e"), b"a")]:
            with self.subTest(root=root):
                r = self.run_tool("-a", "md5", root, cwd=cwd)
                self.assertEqual(r.returncode, 0)
                expected = b"de" if name.endswith(b"e/a") and name.startswith(b"d") else b"e"
                self.assertIn(list_line("md5", expected, name), r.stdout)

    def test_operands_in_order_and_repeated(self):
        want = self.lines((b"e/a", b"e"), (b"d/a/b", b"b"), (b"e/a", b"e"))
        self.assertRun(self.run_tool("-a", "md5", "e/a", "d/a", "e"), want, b"", 0)

    def test_empty_directory_lists_nothing(self):
        self.assertRun(self.run_tool("d/empty"), b"", b"", 0)

    def test_symbolic_links(self):
        os.symlink("e/a", self.path("to-file"))
        os.symlink("e", self.path("to-dir"))
        os.symlink("nowhere", self.path("dangling"))
        os.symlink("../../e", self.path("d/a/to-dir"))
        os.symlink("../../e/a", self.path("d/a/to-file"))
        os.symlink("nowhere", self.path("d/a/dangling"))
        cases = [
            (["to-file"], self.lines((b"to-file", b"e")), b"", 0),
            (["to-dir"], b"", b"can't hash to-dir: read to-dir: is a directory\n", 4),
            (["to-dir/"], self.lines((b"to-dir/a", b"e")), b"", 0),
            (["dangling"], b"", b"", 4),
            (["d/a"], self.lines((b"d/a/b", b"b"), (b"d/a/to-file", b"e")),
             b"can't hash d/a/dangling: open d/a/dangling: no such file or directory\n"
             b"can't hash d/a/to-dir: read d/a/to-dir: is a directory\n", 4),
        ]
        for argv, out, err, status in cases:
            with self.subTest(argv=argv):
                self.assertRun(self.run_tool("-a", "md5", *argv), out, err, status)

    def test_walk_through_a_link_and_dot_dot_reads_what_its_paths_name(self):
        """lnk/../data names real/data to the kernel but data once cleaned: the
        walk reads the names and the files through data, the paths it prints,
        so the list checks as made. A file operand is read as typed."""
        os.makedirs(self.path("real/sub"))
        self.write_file("real/data/f", b"REAL")
        self.write_file("real/data/only-real", b"R")
        self.write_file("data/f", b"DECOY")
        self.write_file("data/only-here", b"H")
        os.symlink("real/sub", self.path("lnk"))
        listing = self.run_tool("-a", "md5", "lnk/../data")
        self.assertRun(listing, self.lines((b"data/f", b"DECOY"), (b"data/only-here", b"H")), b"", 0)
        self.write_file("list", listing.stdout)
        self.assertRun(self.run_tool("-a", "md5", "-c", "list"), b"data/f: OK\ndata/only-here: OK\n", b"", 0)
        self.assertRun(self.run_tool("-a", "md5", "lnk/../data/f"), self.lines((b"lnk/../data/f", b"REAL")), b"", 0)

    def test_special_files_in_a_walk_are_skipped(self):
        os.mkfifo(self.path("e/fifo"))
        os.symlink("/dev/null", self.path("e/null"))
        os.symlink("fifo", self.path("e/to-fifo"))
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(self.path("e/sock"))
        try:
            self.assertRun(self.run_tool("-a", "md5", "e"), self.lines((b"e/a", b"e")), b"", 0)
        finally:
            sock.close()

    def test_special_file_operand_is_read_to_its_end(self):
        self.assertRun(self.run_tool("-a", "crc32", "/dev/null"), b"00000000  /dev/null\n", b"", 0)

    def test_permission_failures_are_counted_and_the_walk_goes_on(self):
        self.write_file("p/locked/x", b"x")
        self.write_file("p/nosearch/y", b"y")
        self.write_file("p/nosearch/z", b"z")
        self.write_file("p/secret", b"s")
        self.write_file("p/z", b"z")
        for root, _, files in os.walk(self.path("p")):
            os.chmod(root, 0o755)
            for f in files:
                os.chmod(os.path.join(root, f), 0o644)
        os.chmod(self.path("p/locked"), 0o000)
        os.chmod(self.path("p/nosearch"), 0o644)
        os.chmod(self.path("p/secret"), 0o000)
        r = self.run_tool("-a", "md5", "p", unprivileged=True)
        self.assertRun(r, self.lines((b"p/z", b"z")),
                       b"open p/locked: permission denied\n"
                       b"lstat p/nosearch/y: permission denied\n"
                       b"lstat p/nosearch/z: permission denied\n"
                       b"can't hash p/secret: open p/secret: permission denied\n", 4)
        # An operand behind an unsearchable directory fails its status query: counted, silent.
        self.assertRun(self.run_tool("p/nosearch/y", unprivileged=True), b"", b"", 4)

    def test_reader_that_quits_early_ends_the_run_by_sigpipe(self):
        # More output than a pipe holds, so the writer must meet the closed pipe.
        self.write_file("x", b"x")
        # Also when the parent started us with SIGPIPE ignored (restore_signals=False
        # passes on the ignored disposition of this Python process).
        for restore in (True, False):
            with self.subTest(sigpipe_ignored_by_parent=not restore):
                proc = subprocess.Popen(command("sumwise", ["x"] * 4000), cwd=self.dir, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, restore_signals=restore)
                first = proc.stdout.readline()
                proc.stdout.close()
                err = proc.stderr.read()
                proc.stderr.close()
                proc.wait(timeout=120)
                self.assertTrue(first.endswith(b"  x\n"))
                self.assertEqual((proc.returncode, err), (-signal.SIGPIPE, b""))


class SharedFiles(ToolTest):
    """A router's root in small: a multi-call binary under many symbolic and
    hard links, a library behind a chain of links, and hundreds of distinct
    files of one size and modification time, each with a second name. Every
    name is listed with the digest of its own file, as coreutils lists it,
    while each file that last changed before the run is read only once. The
    tree is built once and aged past the tool's trust margin, so that the
    digests kept are the ones served."""

    tool = "sumwise"
    TWINS = 450  # more files with a second name than the cache keeps

    @classmethod
    def setUpClass(cls):
        cls.tree = tempfile.mkdtemp(prefix="bb-shared-")
        rnd = random.Random(32)

        def put(rel, data):
            p = os.path.join(cls.tree, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
            return p

        put("root/bin/multi", rnd.randbytes(300_000))
        for i in range(40):
            os.symlink("multi", os.path.join(cls.tree, "root/bin/app%02d" % i))
        for i in range(20):
            put("root/sbin/own%02d" % i, rnd.randbytes(rnd.randrange(1, 3000)))
            os.symlink("../bin/multi", os.path.join(cls.tree, "root/sbin/app%02d" % i))
        os.makedirs(os.path.join(cls.tree, "root/usr/bin"))
        for i in range(20):
            os.symlink(os.path.join(cls.tree, "root/bin/multi"), os.path.join(cls.tree, "root/usr/bin/abs%02d" % i))
        os.link(os.path.join(cls.tree, "root/bin/multi"), os.path.join(cls.tree, "root/sbin/hard"))
        os.link(os.path.join(cls.tree, "root/bin/multi"), os.path.join(cls.tree, "root/usr/bin/hard"))
        os.symlink("app00", os.path.join(cls.tree, "root/bin/chain"))
        put("root/lib/libx.so.1.2.3", rnd.randbytes(50_000))
        os.symlink("libx.so.1.2.3", os.path.join(cls.tree, "root/lib/libx.so.1"))
        os.symlink("libx.so.1", os.path.join(cls.tree, "root/lib/libx.so"))
        put("root/etc/empty", b"")
        os.link(os.path.join(cls.tree, "root/etc/empty"), os.path.join(cls.tree, "root/etc/empty2"))
        # Distinct files whose status differs only in the inode number.
        twins = []
        os.makedirs(os.path.join(cls.tree, "root/twin"))
        for i in range(cls.TWINS):
            twins.append(put("root/same/t%03d" % i, b"%064d" % i))
            os.link(twins[-1], os.path.join(cls.tree, "root/twin/t%03d" % i))
        stamp = 1_700_000_000_000_000_000
        for p in twins:
            os.utime(p, ns=(stamp, stamp))
        wait_past_trust_margin(time.time())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tree, ignore_errors=True)

    def names(self, rel):
        """The non-directories under rel in the walk's order."""
        out = []
        for name in sorted(os.listdir(os.path.join(self.tree, rel).encode())):
            path = os.path.join(rel.encode(), name)
            if os.path.isdir(os.path.join(self.tree.encode(), path)) and not os.path.islink(
                    os.path.join(self.tree.encode(), path)):
                out += self.names(path.decode())
            else:
                out.append(path)
        return out

    def oracle(self, alg, paths):
        if alg == "sha256" and shutil.which("sha256sum"):
            return subprocess.run(["sha256sum", "--"] + paths, cwd=self.tree, capture_output=True,
                                  check=True).stdout
        lines = []
        for p in paths:
            with open(os.path.join(self.tree.encode(), p), "rb") as f:
                lines.append(list_line(alg, f.read(), p))
        return b"".join(lines)

    def test_every_name_gets_its_own_files_digest(self):
        paths = self.names("root")
        for alg in ("sha256", "crc32", "sha512"):
            with self.subTest(alg=alg):
                r = run(self.tool, ["-a", alg, "root"], cwd=self.tree)
                self.assertRun(r, self.oracle(alg, paths), b"", 0)

    def test_operands_and_checking(self):
        operands = [b"root/bin/app07", b"root/bin/multi", b"root/sbin/hard", b"root/twin/t007", b"root/same/t007",
                    b"root/usr/bin/abs03", b"root/lib/libx.so", b"root/etc/empty2", b"root/bin/chain",
                    b"root/twin/t008", b"root/bin/app07"]
        r = run(self.tool, operands, cwd=self.tree)
        self.assertRun(r, self.oracle("sha256", operands), b"", 0)
        listing = run(self.tool, ["root"], cwd=self.tree).stdout
        with open(os.path.join(self.dir, "list"), "wb") as f:
            f.write(listing)
        want = b"".join(p + b": OK\n" for p in self.names("root"))
        self.assertRun(run(self.tool, ["-c", os.path.join(self.dir, "list")], cwd=self.tree), want, b"", 0)


class LargeFile(ToolTest):
    tool = "sumwise"

    def test_file_over_4_gib(self):
        size = (4 << 30) + 4099
        path = self.write_file("big")
        tail = b"tail of a large file"
        with open(path, "r+b") as f:
            f.truncate(size)
            f.seek(size - len(tail))
            f.write(tail)
        crc = 0
        zeros = bytes(1 << 24)
        left = size - len(tail)
        while left > 0:
            n = min(left, len(zeros))
            crc = zlib.crc32(zeros[:n] if n < len(zeros) else zeros, crc)
            left -= n
        crc = zlib.crc32(tail, crc)
        self.assertRun(self.run_tool("-a", "crc32", "big", timeout=900), b"%08x  big\n" % crc, b"", 0)
