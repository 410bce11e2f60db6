"""sumwise command line: options, usage text, messages and exit statuses."""

import os

from harness import MULTICALL, ToolTest
from sumwise_common import USAGE, list_line

F = b"hello\n"


class CommandLine(ToolTest):
    tool = "sumwise"

    def setUp(self):
        super().setUp()
        self.write_file("f", F)
        self.write_file("-c", b"dash c\n")
        self.write_file("-", b"lone dash\n")

    def test_table(self):
        nosuch = b": open false: no such file or directory\n"
        cases = [
            # argv, stdout, stderr, status
            ([], b"", b"no input files specified\n", 1),
            (["-a", "foo"], b"", b"unsupported hash algorithm foo\n", 3),
            (["-a", "foo", "-x", "f"], b"", b"flag provided but not defined: -x\n" + USAGE, 2),
            (["-h"], b"", USAGE, 2),
            (["--h"], b"", USAGE, 2),
            (["-help"], b"", USAGE, 2),
            (["--help=yes"], b"", USAGE, 2),
            (["-h", "-x"], b"", USAGE, 2),
            (["--a=md5", "f"], list_line("md5", F, b"f"), b"", 0),
            (["--a", "md5", "f"], list_line("md5", F, b"f"), b"", 0),
            (["-a=md5", "f"], list_line("md5", F, b"f"), b"", 0),
            (["-a", "md5", "f"], list_line("md5", F, b"f"), b"", 0),
            (["-a", "md5", "-a", "sha1", "f"], list_line("sha1", F, b"f"), b"", 0),
            (["-a=x=y", "f"], b"", b"unsupported hash algorithm x=y\n", 3),
            (["-a"], b"", b"flag needs an argument: -a\n" + USAGE, 2),
            (["--a"], b"", b"flag needs an argument: -a\n" + USAGE, 2),
            (["-a", "-c", "f"], b"", b"unsupported hash algorithm -c\n", 3),
            (["-a", "--", "f"], b"", b"unsupported hash algorithm --\n", 3),
            (["-a=", "f"], b"", b"unsupported hash algorithm \n", 3),
            (["-a", "SHA256", "f"], b"", b"unsupported hash algorithm SHA256\n", 3),
            (["-a", "Sha256", "f"], b"", b"unsupported hash algorithm Sha256\n", 3),
            (["-a", "sha-256", "f"], b"", b"unsupported hash algorithm sha-256\n", 3),
            (["-a", "sha512/256", "f"], b"", b"unsupported hash algorithm sha512/256\n", 3),
            (["-c=yes"], b"", b'invalid boolean value "yes" for -c: parse error\n' + USAGE, 2),
            (["-c="], b"", b'invalid boolean value "" for -c: parse error\n' + USAGE, 2),
            (["--c=\x01\"\\"], b"", b'invalid boolean value "\\x01\\"\\\\" for -c: parse error\n' + USAGE, 2),
            (["-c", "false", "f"], b"",
             b"can't check false" + nosuch + b"bad input line 1 of f\nWARNING: 2 computer checksums did NOT match", 4),
            (["-c=false", "f"], list_line("sha256", F, b"f"), b"", 0),
            (["-c=F", "-c=True", "-c=0", "f"], list_line("sha256", F, b"f"), b"", 0),
            (["f", "-c"], list_line("sha256", F, b"f") + list_line("sha256", b"dash c\n", b"-c"), b"", 0),
            (["f", "-x"], list_line("sha256", F, b"f"), b"", 4),
            (["--", "-c"], list_line("sha256", b"dash c\n", b"-c"), b"", 0),
            (["-"], list_line("sha256", b"lone dash\n", b"-"), b"", 0),
            (["-A", "md5", "f"], b"", b"flag provided but not defined: -A\n" + USAGE, 2),
            (["--x=1"], b"", b"flag provided but not defined: -x\n" + USAGE, 2),
            (["-ca"], b"", b"flag provided but not defined: -ca\n" + USAGE, 2),
            (["-amd5", "f"], b"", b"flag provided but not defined: -amd5\n" + USAGE, 2),
            (["---a"], b"", b"bad flag syntax: ---a\n" + USAGE, 2),
            (["-=x"], b"", b"bad flag syntax: -=x\n" + USAGE, 2),
            (["--=x"], b"", b"bad flag syntax: --=x\n" + USAGE, 2),
            (["", "f"], list_line("sha256", F, b"f"), b"", 4),
            (["nosuch1", "nosuch2"], b"", b"", 4),
        ]
        for argv, out, err, status in cases:
            with self.subTest(argv=argv):
                self.assertRun(self.run_tool(*argv, argv0="sumwise"), out, err, status)

    def test_usage_names_the_program_as_invoked(self):
        # A copy renamed to "my sum" is sumwise only as the separate binary: the
        # multi-call binary under a name that is no tool's is its own dispatcher.
        names = [b"./bin/my dir/sumwise"] + ([] if MULTICALL else [b"./bin/my sum"])
        for argv0 in names:
            with self.subTest(argv0=argv0):
                r = self.run_tool("-h", argv0=argv0.decode())
                self.assertRun(r, b"", USAGE.replace(b"usage: sumwise", b"usage: " + argv0), 2)
