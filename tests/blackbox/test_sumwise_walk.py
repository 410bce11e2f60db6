"""sumwise's walk against a tree that changes under it, and trees deeper than
the descriptors a process may hold, and one directory of many names."""

import os
import random
import re
import resource
import signal
import subprocess
import threading
import time

from harness import ToolTest, command, set_limits
from sumwise_common import digest_hex, list_line

FEW_DESCRIPTORS = {resource.RLIMIT_NOFILE: 16}


class TreeChangedUnderTheWalk(ToolTest):
    """While sumwise reads t/a/.../big, t/a is moved away and a symbolic link
    to a tree outside put in its place (mv t/a a.moved; ln -s ../outside t/a).
    Nothing of outside may be listed: the walk goes on in the directory it
    entered, under the old names, or reports t/a and leaves it."""

    tool = "sumwise"
    SECRET = b"secret\n"

    def start_tree(self, big_dir):
        """t/a holds big_dir/big (4 GiB, sparse: read only until the test ends
        it), sub/ok and a file after big in each directory on the way; t/b
        comes after t/a. outside mirrors the names of t/a with other files."""
        self.files = {}
        for rel, data in [("a/sub/ok", b"inside\n"), ("b", b"b\n")]:
            self.write_file("t/" + rel, data)
            self.files["t/" + rel] = data
        dirs = ["t/a"]
        for name in big_dir.split("/") if big_dir else []:
            dirs.append(dirs[-1] + "/" + name)
            self.write_file(dirs[-1] + "/zz", dirs[-1].encode())
            self.files[dirs[-1] + "/zz"] = dirs[-1].encode()
            self.write_file("outside" + dirs[-1][len("t/a"):] + "/zz", self.SECRET)
        self.big = dirs[-1] + "/big"
        with open(self.path(self.big), "wb") as f:
            f.truncate(4 << 30)
        self.write_file("outside/sub/secret", self.SECRET)
        self.write_file("outside/sub/ok", self.SECRET)

    def expected(self):
        """The listing of the tree as it was, in walk order: (path, digest),
        the digest None for big, which the test cuts short."""
        names = sorted(list(self.files) + [self.big], key=lambda p: p.encode().split(b"/"))
        return [(p.encode(), None if p == self.big else digest_hex("md5", self.files[p])) for p in names]

    def wait_until_open(self, proc, rel):
        target = os.path.realpath(self.path(rel))
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            self.assertIsNone(proc.poll(), f"sumwise ended before {rel} was seen open")
            try:
                fds = os.listdir(f"/proc/{proc.pid}/fd")
                if any(os.readlink(f"/proc/{proc.pid}/fd/{fd}") == target for fd in fds):
                    return
            except OSError:
                pass  # a descriptor closed while we looked
            time.sleep(0.001)
        self.fail(f"{rel} never seen open")

    def wait_until_stopped(self, proc):
        while True:
            with open(f"/proc/{proc.pid}/stat", "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"T":
                    return
            time.sleep(0.001)

    def swap_while_reading_big(self, limits=None):
        """Runs sumwise -a md5 t and swaps t/a while it is stopped in big."""
        proc = subprocess.Popen(command("sumwise", ["-a", "md5", "t"]), cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=lambda: set_limits(limits))
        try:
            self.wait_until_open(proc, self.big)
            os.kill(proc.pid, signal.SIGSTOP)
            self.wait_until_stopped(proc)
            os.rename(self.path("t/a"), self.path("a.moved"))
            os.symlink("../outside", self.path("t/a"))
            # The read in hand ends at once instead of after 4 GiB.
            os.truncate(self.path("a.moved" + self.big[len("t/a"):]), 0)
            os.kill(proc.pid, signal.SIGCONT)
            out, err = proc.communicate(timeout=300)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        return out, err, proc.returncode

    def assertNothingFromOutside(self, out, err, status):
        listing = self.expected()
        secret = digest_hex("md5", self.SECRET)
        self.assertNotIn(secret, out + err)
        lines = [line.split(b"  ", 1) for line in out.splitlines()]
        # Every line is a line of the tree as it was, in the same order.
        rest = iter(listing)
        for digest, path in lines:
            self.assertTrue(any(p == path and d in (None, digest) for p, d in rest),
                            f"{path!r} with {digest!r} is not in the tree's listing, in order: {out!r}")
        listed = [path for _, path in lines]
        if status == 0:
            self.assertEqual((listed, err), ([p for p, _ in listing], b""))
        else:
            # Reported and left: only t/a's entries may be missing.
            self.assertEqual(status, 4, err)
            self.assertTrue(re.fullmatch(rb"open t/a: [^\n]+\n", err), err)
            self.assertEqual([p for p in listed if not p.startswith(b"t/a/")], [b"t/b"])
            self.assertIn(self.big.encode(), listed)

    def test_directory_swapped_for_a_link_while_inside_it(self):
        self.start_tree("")
        self.assertNothingFromOutside(*self.swap_while_reading_big())

    def test_swap_above_more_levels_than_descriptors(self):
        """t/a is 20 levels above big and the process may hold 16 descriptors:
        on the way back up, a directory whose descriptor was given up cannot be
        reached again through t/a, only as ".." of the level below it."""
        self.start_tree("/".join("d%02d" % i for i in range(20)))
        self.assertNothingFromOutside(*self.swap_while_reading_big(FEW_DESCRIPTORS))


class EntriesSwappedUnderTheWalk(ToolTest):
    """Between the walk's status query of an entry and its open, the entry is
    replaced by a named pipe without a writer, or by a link to /dev/zero: the
    walk must neither wait for a writer nor read without end, but leave the
    entry out, as it leaves the pipes and devices it sees. A second thread
    swaps every entry round and round while the tree is walked again and
    again; a run caught in the window would never end."""

    tool = "sumwise"
    NAMES = 32
    RUNS = 40

    def swapper(self, stop):
        spare = self.path("spare")
        os.mkdir(spare)
        self.write_file("spare/file", b"x")
        os.mkfifo(os.path.join(spare, "fifo"))
        os.symlink("/dev/zero", os.path.join(spare, "zero"))
        new = os.path.join(spare, "new")

        def put(kind, name):
            if kind == "zero":
                os.symlink("/dev/zero", new)
            else:
                os.link(os.path.join(spare, kind), new)
            os.rename(new, self.path("t", name))
        names = ["n%02d" % i for i in range(self.NAMES)]
        for name in names:
            put("file", name)

        def loop():
            while not stop.is_set():
                for kind in ("fifo", "file", "zero", "file"):
                    for name in names:
                        put(kind, name)
        return threading.Thread(target=loop, daemon=True)

    def test_entries_swapped_for_a_pipe_or_device(self):
        os.mkdir(self.path("t"))
        stop = threading.Event()
        thread = self.swapper(stop)
        line = re.compile(rb"%s  t/n\d\d\n" % digest_hex("sha256", b"x"))
        thread.start()
        try:
            for _ in range(self.RUNS):
                try:
                    result = self.run_tool("t", timeout=60)
                except subprocess.TimeoutExpired:
                    self.fail("the walk waited on a swapped entry")
                self.assertEqual((result.stderr, result.returncode), (b"", 0))
                self.assertTrue(all(line.fullmatch(l) for l in result.stdout.splitlines(keepends=True)),
                                result.stdout)
        finally:
            stop.set()
            thread.join()


class DeeperThanTheDescriptors(ToolTest):
    tool = "sumwise"

    def test_hundred_levels_with_sixteen_descriptors(self):
        """Each level holds a, the next level d, and z: z is listed after the
        levels below, once the walk is back up. Listed as the tree is, and
        as with the default limit."""
        rel = "deep"
        want = []
        tail = []
        for level in range(100):
            want.append(list_line("sha256", b"a%d" % level, (rel + "/a").encode()))
            tail.insert(0, list_line("sha256", b"z%d" % level, (rel + "/z").encode()))
            self.write_file(rel + "/a", b"a%d" % level)
            self.write_file(rel + "/z", b"z%d" % level)
            rel += "/d"
        want = b"".join(want + tail)
        self.assertRun(self.run_tool("deep", limits=FEW_DESCRIPTORS), want, b"", 0)
        self.assertRun(self.run_tool("deep"), want, b"", 0)

    def test_chain_with_a_file_after_the_subdirectory_at_every_level(self):
        """200 levels, more than the walk keeps open with any limit: each
        level's f is listed once the walk is back up from the levels below."""
        depth = 200
        rel = "chain"
        tail = []
        for level in range(depth):
            self.write_file(rel + "/f", b"%d" % level)
            tail.insert(0, list_line("crc32", b"%d" % level, (rel + "/f").encode()))
            rel += "/d"
        os.mkdir(self.path(rel))
        want = b"".join(tail)
        for limits in (None, FEW_DESCRIPTORS):
            with self.subTest(limits=limits):
                self.assertRun(self.run_tool("-a", "crc32", "chain", limits=limits), want, b"", 0)


class ManyNamesInOneDirectory(ToolTest):
    tool = "sumwise"

    def test_names_of_every_length_and_byte_sorted_by_bytes(self):
        """More names than one read of the directory returns, of lengths 1 to
        255 and any bytes but the slash and NUL: each listed once, in the order
        of their bytes, with its own file's digest."""
        rng = random.Random(32)
        alphabet = [bytes([b]) for b in range(1, 256) if b != ord("/")]
        names = {b"a", b"b" * 255, b"\xff", b"\x01", b".x", b"..x"}
        while len(names) < 600:
            name = b"".join(rng.choice(alphabet) for _ in range(rng.randint(1, 255)))
            if name not in (b".", b".."):
                names.add(name)
        os.mkdir(self.path("many"))
        for i, name in enumerate(names):
            with open(os.path.join(self.path("many").encode(), name), "wb") as f:
                f.write(b"%d" % i)
        digests = {name: digest_hex("crc32", b"%d" % i) for i, name in enumerate(names)}
        want = b"".join(digests[n] + b"  many/" + n + b"\n" for n in sorted(names))
        self.assertRun(self.run_tool("-a", "crc32", "many"), want, b"", 0)
