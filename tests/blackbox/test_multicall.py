"""embedded-tools, the multi-call binary, run under its own name: the first
operand names the tool, and a link or copy named after a tool is that tool.
What each tool does through such a link is the rest of the suite's business
(it runs once more against links to this binary)."""

import errno
import os
import shutil
import subprocess
import unittest

from harness import EMULATOR, ToolTest, tool_path
from sumwise_common import USAGE as SUMWISE_USAGE, list_line
from test_pwsmith import STORED, USAGE as PWSMITH_USAGE

USAGE = (b"usage: embedded-tools TOOL [ARGUMENT]...\n"
         b"   or: TOOL [ARGUMENT]...   (through a link named after the tool)\n"
         b"tools: sumwise pwsmith pipesplit\n")


@unittest.skipUnless(os.path.exists(tool_path("embedded-tools")),
                     "no multi-call binary here (an installed tree of the separate tools)")
class Dispatch(ToolTest):
    tool = "embedded-tools"

    def test_table(self):
        self.write_file("f", b"abc\n")
        cases = [
            # (argv, stdin, stdout, stderr, status)
            ([], b"", b"", USAGE, 2),
            (["nosuch"], b"", b"", USAGE, 2),
            (["-h"], b"", b"", USAGE, 2),
            (["embedded-tools", "sumwise"], b"", b"", USAGE, 2),
            (["/bin/sumwise", "f"], b"", b"", USAGE, 2),
            (["sumwise", "-a", "md5", "f"], b"", list_line("md5", b"abc\n", b"f"), b"", 0),
            (["sumwise"], b"", b"", b"no input files specified\n", 1),
            # The tool's own name is its argv[0], as through a link of that name.
            (["sumwise", "-h"], b"", b"", SUMWISE_USAGE, 2),
            (["pwsmith", "cost", STORED], b"", b"5\n", b"", 0),
            (["pwsmith"], b"", b"", PWSMITH_USAGE, 2),
            (["pipesplit", "copy"], b"one\ntwo\n", b"one\ntwo\n", b"", 0),
        ]
        for argv, stdin, out, err, status in cases:
            with self.subTest(argv=argv):
                self.assertRun(self.run_tool(*argv, stdin=stdin), out, err, status)

    def test_started_as_a_tool(self):
        """argv[0]'s base name picks the tool and reaches it unchanged."""
        cases = [
            ("sumwise", ["-h"], b"", SUMWISE_USAGE, 2),
            ("/usr/bin/sumwise", ["-h"], b"", SUMWISE_USAGE.replace(b"usage: sumwise", b"usage: /usr/bin/sumwise"), 2),
            ("pwsmith", ["cost", STORED], b"5\n", b"", 0),
            ("../pwsmith", [], b"", PWSMITH_USAGE, 2),
            ("sumwise.old", ["-h"], b"", USAGE, 2),
            ("embedded-tools", ["pwsmith", "cost", STORED], b"5\n", b"", 0),
        ]
        for argv0, argv, out, err, status in cases:
            with self.subTest(argv0=argv0):
                self.assertRun(self.run_tool(*argv, argv0=argv0), out, err, status)

    def test_hard_link_named_after_a_tool(self):
        """A hard link (a copy where the scratch directory is on another file
        system) named pipesplit is pipesplit."""
        target = self.path("pipesplit")
        try:
            os.link(self.tool_file(), target)
        except OSError as e:
            if e.errno not in (errno.EXDEV, errno.EPERM):
                raise
            shutil.copy(self.tool_file(), target)
        r = subprocess.run(EMULATOR + [target, "copy"], input=b"a\nb", capture_output=True, cwd=self.dir)
        self.assertRun(r, b"a\nb\n", b"", 0)
        with open(self.path("copy"), "rb") as f:
            self.assertEqual(f.read(), b"a\nb\n")

    def tool_file(self):
        return os.path.realpath(tool_path(self.tool))


if __name__ == "__main__":
    unittest.main()
