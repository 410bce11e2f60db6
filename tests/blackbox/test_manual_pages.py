"""The manual pages show the usage texts and the messages that the tools really print.

Each page is rendered by groff on a line wide enough that nothing is broken. A
page line that has italic words (metavariables such as path or n) is a pattern
in which each italic word stands for any text; every message line a tool prints
in the cases below must match some line of its page in full.
"""

import os
import re
import subprocess
import unittest

from harness import ToolTest, command

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# Shortest fixed text a pattern line must hold to count, so that a line made
# of metavariables alone cannot match every message.
MIN_LITERAL = 4
TIME_STAMP = re.compile(rb"^\d{4,}/\d\d/\d\d \d\d:\d\d:\d\d ")


def render(tool):
    """The page's lines, each as a list of (text, italic) pieces."""
    page = os.path.join(ROOT, tool, f"{tool}.1")
    out = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=4000n", "-P-c", page],
                         capture_output=True, check=True).stdout.decode()
    lines = []
    for raw in out.splitlines():
        # Overstrike output: "_\bx" is an italic x, "x\bx" a bold x.
        pieces = []
        for m in re.finditer(r"_\x08(.)|(.)\x08\2|(.)", raw):
            italic = m.group(1) is not None
            char = m.group(1) or m.group(2) or m.group(3)
            if pieces and pieces[-1][1] == italic:
                pieces[-1] = (pieces[-1][0] + char, italic)
            else:
                pieces.append((char, italic))
        lines.append(pieces)
    return lines


def patterns(lines):
    """(text, regex) of each line with enough fixed text; the regex matches the stripped line."""
    out = []
    for line in lines:
        if not line:
            continue
        pieces = list(line)
        pieces[0] = (pieces[0][0].lstrip(), pieces[0][1])
        pieces[-1] = (pieces[-1][0].rstrip(), pieces[-1][1])
        if sum(len(t.strip()) for t, italic in pieces if not italic) < MIN_LITERAL:
            continue
        regex = "".join(".*" if italic else re.escape(t) for t, italic in pieces)
        out.append(("".join(t for t, _ in pieces), re.compile(regex)))
    return out


class PageTest(ToolTest):
    def setUp(self):
        super().setUp()
        lines = render(self.tool)
        self.page_lines = ["".join(text for text, _ in line).rstrip() for line in lines]
        self.page_patterns = patterns(lines)

    def assertUsageShown(self, usage):
        """The usage text appears as consecutive lines, with tab stops every eighth column."""
        want = [line.expandtabs(8).rstrip() for line in usage.decode().split("\n")]
        while want and want[-1] == "":
            want.pop()
        starts = [i for i, line in enumerate(self.page_lines) if line.strip() == want[0]]
        self.assertEqual(len(starts), 1, f"usage line {want[0]!r} in the page")
        block = self.page_lines[starts[0]:starts[0] + len(want)]
        # The page indents the block; the text is what follows that indent.
        indent = len(block[0]) - len(block[0].lstrip())
        self.assertEqual([line[indent:] for line in block], want)

    def assertMessagesDocumented(self, stderr):
        for line in stderr.split(b"\n"):
            message = TIME_STAMP.sub(b"", line).decode("utf-8", "replace").strip()
            if not message:
                continue
            with self.subTest(message=message):
                self.assertTrue(any(p.fullmatch(message) for _, p in self.page_patterns),
                                f"{message!r} matches no line of {self.tool}.1")


class SumwisePage(PageTest):
    tool = "sumwise"

    def test_usage_text(self):
        result = self.run_tool("-h", argv0="sumwise")
        self.assertEqual(result.returncode, 2)
        self.assertUsageShown(result.stderr)

    def test_messages(self):
        self.write_file("f", b"abc")
        self.write_file("twobad", b"00  f\n11  f\n")
        self.write_file("bad", b"no separator\n")
        self.write_file("gone", b"00  nosuch\n")
        self.write_file("long", b"0" * 70000 + b"  f\n")
        self.write_file("d/a", b"a")
        os.symlink("nosuch", self.path("d", "dangling"))
        os.makedirs(self.path("locked", "sub"))
        os.chmod(self.path("locked", "sub"), 0)
        cases = [
            (["-x", "f"], 2),
            (["---a"], 2),
            (["-c=yes", "f"], 2),
            (["-a"], 2),
            (["-a", "foo", "f"], 3),
            ([], 1),
            (["d"], 4),
            (["-c", "bad"], 4),
            (["-c", "gone"], 4),
            (["-c", "long"], 4),
            (["-c", "d"], 4),
            (["-c", "nosuch", "twobad"], 4),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                result = self.run_tool(*args, argv0="sumwise")
                self.assertEqual(result.returncode, status, result.stderr)
                # Parser messages are followed by the usage text, checked above.
                first = result.stderr.split(b"usage: ")[0]
                self.assertTrue(first)
                self.assertMessagesDocumented(first)
        result = self.run_tool("locked", unprivileged=True)
        self.assertEqual(result.returncode, 4)
        self.assertMessagesDocumented(result.stderr)
        self.write_file("nul", b"00  f\0g\n")
        with open("/dev/full", "wb") as full:
            for args in (["f"], ["-c", "twobad", "nul"]):
                with self.subTest(args=args, stdout="/dev/full"):
                    result = self.run_tool(*args, stdout=full)
                    self.assertEqual(result.returncode, 4)
                    self.assertIn(b"write standard output: ", result.stderr)
                    self.assertMessagesDocumented(result.stderr)


class PwsmithPage(PageTest):
    tool = "pwsmith"

    def test_usage_text(self):
        result = self.run_tool()
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stderr.endswith(b"\n\n"))
        self.assertUsageShown(result.stderr)

    def test_messages(self):
        tail = "$" + "." * 53
        cases = [
            ["hash", "pw", "32"],
            ["cost", "$2a$10$short"],
            ["cost", "x2a$10" + tail],
            ["cost", "$3a$10" + tail],
            ["cost", "$2a$ab" + tail],
            ["cost", "$2a$03" + tail],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = self.run_tool(*args)
                self.assertEqual((result.stdout, result.returncode), (b"", 2))
                self.assertMessagesDocumented(result.stderr)
        with open("/dev/full", "wb") as full:
            for args, status in ((["cost", "$2a$04$" + tail[1:]], 2), (["match", "pw", "$2a$04$" + tail[1:]], 1)):
                with self.subTest(args=args, stdout="/dev/full"):
                    result = self.run_tool(*args, stdout=full)
                    self.assertEqual(result.returncode, status)
                    self.assertTrue(result.stderr)
                    self.assertMessagesDocumented(result.stderr)


class PipesplitPage(PageTest):
    tool = "pipesplit"

    def run_with_stdin(self, args, stdin):
        return subprocess.run(command(self.tool, args), stdin=stdin, cwd=self.dir,
                              capture_output=True, timeout=300)

    def test_messages(self):
        data = self.write_file("data", b"line\n")
        with open(data, "rb") as regular:
            results = [self.run_with_stdin(["copy"], regular)]
        for args, stdin in ((["nodir/copy"], b"line\n"), ([], b"line\n"), (["copy"], b"x" * 70000 + b"\n"),
                            (["/dev/full"], b"line\n"), (["/dev/stdin"], b"line\n")):
            results.append(self.run_tool(*args, stdin=stdin))
        with open("/dev/full", "wb") as full:
            results.append(self.run_tool("copy", stdin=b"line\n", stdout=full))
        closed = subprocess.run(["sh", "-c", 'exec "$@" <&-', "sh"] + command(self.tool, ["copy"]),
                                cwd=self.dir, capture_output=True, timeout=300)
        results.append(closed)
        for result in results:
            with self.subTest(stderr=result.stderr):
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, TIME_STAMP)
                self.assertMessagesDocumented(result.stderr)


if __name__ == "__main__":
    unittest.main()
