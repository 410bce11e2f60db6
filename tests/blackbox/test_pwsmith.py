"""pwsmith: actions, operand rules, usage text, hash strings, messages and exit statuses."""

import os
import re
import signal
import subprocess
import time

from harness import EMULATOR, MULTICALL, ToolTest, command, own_dev_unavailable, with_own_dev

USAGE = (
    b"Usage: pwsmith [action] argument ...\n"
    b"  ACTIONS\n"
    b"    hash  [password] <cost> Generate hash given password and optional cost (4-31)\n"
    b'    match [password] [hash] Print "yes" and return 0 if password is a match\n'
    b'                            for hash, or print "no" and return 1 otherwise \n'
    b"    cost  [hash]            Print the cost of hash (4-31)\n"
    b"\n"
)


def cost_message(cost):
    return b"bcrypt: cost %d is outside allowed range (4,31)\n" % cost


def hash_line(cost):
    """A freshly written hash string: version 2a, two-digit cost, canonical salt text."""
    return re.compile(rb"\$2a\$%02d\$[./A-Za-z0-9]{21}[.Oeu][./A-Za-z0-9]{31}\n\Z" % cost)


TOO_SHORT = b"bcrypt: hashedSecret too short to be a bcrypted password\n"

# A published vector: the password U*U at cost 5.
PASSWORD = b"U*U"
SALT = b"CCCCCCCCCCCCCCCCCCCCC."
HASH_TEXT = b"E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"
STORED = b"$2a$05$" + SALT + HASH_TEXT


class CommandLine(ToolTest):
    tool = "pwsmith"

    def test_table(self):
        cases = [
            # argv, stdout, stderr, status
            ([], b"", USAGE, 2),
            (["hash"], b"", USAGE, 2),
            (["cost"], b"", USAGE, 2),
            (["match"], b"", USAGE, 2),
            (["help"], b"", USAGE, 2),
            (["help", "pw"], b"", USAGE, 2),
            (["-h", "pw"], b"", USAGE, 2),
            (["--help", "pw"], b"", USAGE, 2),
            (["Hash", "pw"], b"", USAGE, 2),
            (["HASH", "pw"], b"", USAGE, 2),
            (["has", "pw"], b"", USAGE, 2),
            (["hashes", "pw"], b"", USAGE, 2),
            (["", "pw"], b"", USAGE, 2),
            (["hash", "pw", "4", "4"], b"", USAGE, 2),
            (["hash", "pw", ""], b"", USAGE, 2),
            (["hash", "pw", " 4"], b"", USAGE, 2),
            (["hash", "pw", "4 "], b"", USAGE, 2),
            (["hash", "pw", "1_0"], b"", USAGE, 2),
            (["hash", "pw", "0x4"], b"", USAGE, 2),
            (["hash", "pw", "4.0"], b"", USAGE, 2),
            (["hash", "pw", "+"], b"", USAGE, 2),
            (["hash", "pw", "2147483648"], b"", USAGE, 2),
            (["hash", "pw", "-2147483649"], b"", USAGE, 2),
            (["hash", "pw", "2147483647"], b"", cost_message(2147483647), 2),
            (["hash", "pw", "32"], b"", cost_message(32), 2),
            (["hash", "pw", "+0032"], b"", cost_message(32), 2),
            (["match", "pw"], b"", USAGE, 2),
            (["match", "pw", STORED, "x"], b"", USAGE, 2),
            (["match", "pw", ""], b"no\n", b"", 1),
            (["match", "pw", "not a hash"], b"no\n", b"", 1),
            (["match", PASSWORD, STORED], b"yes\n", b"", 0),
            (["match", b"U*U ", STORED], b"no\n", b"", 1),
            (["cost", STORED, "x"], b"", USAGE, 2),
            (["cost", ""], b"", TOO_SHORT, 2),
            (["cost", STORED], b"5\n", b"", 0),
        ]
        for argv, out, err, status in cases:
            with self.subTest(argv=argv):
                self.assertRun(self.run_tool(*argv), out, err, status)

    def test_usage_always_names_pwsmith(self):
        # A renamed copy is still pwsmith only as the separate binary: the
        # multi-call binary under a name that is no tool's is its own dispatcher.
        names = ["/opt/bin/pwsmith"] + ([] if MULTICALL else ["/usr/bin/other"])
        for argv0 in names:
            with self.subTest(argv0=argv0):
                self.assertRun(self.run_tool("hash", argv0=argv0), b"", USAGE, 2)


class HashStrings(ToolTest):
    """Parsing and comparing stored strings: the cost action's answer and the match answer."""

    tool = "pwsmith"

    def test_parse_and_compare_table(self):
        rest = b"$" + SALT + HASH_TEXT
        cases = [
            # stored string, cost action's stdout or stderr, match answer (None: too slow to run)
            (STORED, b"5\n", True),
            (b"$2b$05" + rest, b"5\n", True),
            (b"$2y$05" + rest, b"5\n", True),
            (b"$2$05" + rest, b"5\n", True),  # 59 bytes, no minor version
            (b"$1a$05" + rest, b"5\n", True),
            (b"$!a$05" + rest, b"5\n", True),
            (b"$2aX05" + rest, b"5\n", True),
            (b"$2a$05X" + SALT + HASH_TEXT, b"5\n", True),
            (b"$2\xe9\xe905\xe9" + SALT + HASH_TEXT, b"5\n", True),
            (b"$2a$+5" + rest, b"5\n", True),
            (STORED + b"trailing bytes", b"5\n", True),
            # The spare bits of the salt's last character do not count.
            (b"$2a$05$" + SALT[:-1] + b"/" + HASH_TEXT, b"5\n", True),
            (STORED[:59], b"5\n", False),
            (STORED[:-1] + b"X", b"5\n", False),
            (b"$2a$05$" + SALT[:-1] + b"!" + HASH_TEXT, b"5\n", False),
            (b"$2a$05$" + b"$" + SALT[1:] + HASH_TEXT, b"5\n", False),
            (b"$2a$04" + rest, b"4\n", False),
            (b"$2a$31" + rest, b"31\n", None),
            (STORED[:58], TOO_SHORT, False),
            (b"$2$05" + rest[:-1], TOO_SHORT, False),
            (b"", TOO_SHORT, False),
            (b"x" + STORED[1:], b"bcrypt: bcrypt hashes must start with '$', but hashedSecret started with 'x'\n",
             False),
            (b"\xe9" + STORED[1:],
             b"bcrypt: bcrypt hashes must start with '$', but hashedSecret started with '\xc3\xa9'\n", False),
            (b"$3a$05" + rest,
             b"bcrypt: bcrypt algorithm version '3' requested is newer than current version '2'\n", False),
            (b"$\xffa$05" + rest,
             b"bcrypt: bcrypt algorithm version '\xc3\xbf' requested is newer than current version '2'\n", False),
            (b"$2a$-5" + rest, cost_message(-5), False),
            (b"$2$-5" + rest, cost_message(-5), False),
            (b"$2a$03" + rest, cost_message(3), False),
            (b"$2a$00" + rest, cost_message(0), False),
            (b"$2a$32" + rest, cost_message(32), False),
            (b"$2a$ 5" + rest, b'invalid integer " 5"\n', False),
            (b"$2a$5 " + rest, b'invalid integer "5 "\n', False),
            (b"$2a$x5" + rest, b'invalid integer "x5"\n', False),
            (b"$2a$\xe95" + rest, b'invalid integer "\\xe95"\n', False),
        ]
        for stored, cost_output, fits in cases:
            with self.subTest(stored=stored):
                r = self.run_tool("cost", stored)
                if cost_output.endswith(b"\n") and cost_output[:-1].isdigit():
                    self.assertRun(r, cost_output, b"", 0)
                else:
                    self.assertRun(r, b"", cost_output, 2)
                if fits is not None:
                    r = self.run_tool("match", PASSWORD, stored)
                    self.assertRun(r, b"yes\n" if fits else b"no\n", b"", 0 if fits else 1)


class HashAction(ToolTest):
    tool = "pwsmith"

    def hash(self, password, *cost):
        r = self.run_tool("hash", password, *cost)
        self.assertEqual((r.stderr, r.returncode), (b"", 0))
        return r.stdout

    def assertMatch(self, password, line, fits):
        r = self.run_tool("match", password, line.rstrip(b"\n"))
        self.assertRun(r, b"yes\n" if fits else b"no\n", b"", 0 if fits else 1)

    def test_cost_operand_forms(self):
        for operand, cost in [("4", 4), ("04", 4), ("+5", 5), ("-0004", 10), ("-1", 10), ("3", 10),
                              ("-2147483648", 10), (None, 10)]:
            with self.subTest(operand=operand):
                line = self.hash(b"pw", *([] if operand is None else [operand]))
                self.assertRegex(line, hash_line(cost))

    def test_fresh_hashes_fit_their_password(self):
        for password in [b"correct horse", b"", b"\xff\xa3 caf\xc3\xa9 \x01"]:
            with self.subTest(password=password):
                first = self.hash(password, "4")
                second = self.hash(password, "4")
                # A new salt each time, hence a new hash text.
                self.assertNotEqual(first[7:29], second[7:29])
                self.assertNotEqual(first[29:], second[29:])
                self.assertMatch(password, first, True)
                self.assertMatch(password, second, True)
                self.assertMatch(password + b"x", first, False)

    def test_only_the_first_72_bytes_count(self):
        password = bytes(range(33, 133))
        line = self.hash(password, "4")
        self.assertMatch(password[:72], line, True)
        self.assertMatch(password[:72] + b"something else", line, True)
        self.assertMatch(password[:71], line, False)
        self.assertMatch(password[:71] + b"!", line, False)

    def test_cost_reads_back_what_hash_wrote(self):
        line = self.hash(b"pw", "7")
        self.assertRun(self.run_tool("cost", line.rstrip(b"\n")), b"7\n", b"", 0)


def emulator_memory(pid):
    """The emulator's writable memory but its own stack (which holds its command
    line) and its translated code: the guest's stack is in it, and with it the
    guest's argument strings, which a real kernel shows as /proc/PID/cmdline."""
    with open(f"/proc/{pid}/maps") as maps:
        mappings = [line.split() for line in maps.read().splitlines()]
    chunks = []
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for fields in mappings:
            low, high = (int(x, 16) for x in fields[0].split("-"))
            if not fields[1].startswith("rw") or fields[-1] == "[stack]" or high - low > 64 << 20:
                continue
            try:
                chunks.append(os.pread(mem.fileno(), high - low, low))
            except OSError:
                pass
    return b"\0".join(chunks)


class PasswordInArguments(ToolTest):
    """Any user can read a running process's arguments (/proc/PID/cmdline, ps):
    the password operand is overwritten as soon as it has been copied, and a
    look taken while the hash is still being computed finds it gone. Under
    qemu-user /proc/PID/cmdline is the emulator's own command line, which the
    tool cannot change; there the guest's argument strings are looked at in the
    emulator's memory."""

    tool = "pwsmith"
    # A cost whose hash would take days: the run cannot end before it has
    # been looked at, however slowly the looks come; it is killed once seen.
    COST = b"31"
    # How long the looks go on for a password that never goes.
    LOOK_SECONDS = 600

    def arguments(self, pid):
        if EMULATOR:
            return emulator_memory(pid)
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"\0" + f.read()

    def look_while_running(self, action, password, last):
        """Starts the action and looks at its arguments until the password has
        gone from them; kills the run and returns the last look."""
        shown = b"\0" + action + b"\0" + password + b"\0"
        wiped = b"\0" + action + b"\0" + bytes(len(password)) + b"\0" + last + b"\0"
        proc = subprocess.Popen(command(self.tool, [action, password, last]), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        seen = None
        deadline = time.monotonic() + self.LOOK_SECONDS
        try:
            while time.monotonic() < deadline:
                try:
                    look = self.arguments(proc.pid)
                except PermissionError as e:
                    self.skipTest(f"the emulator's memory cannot be read: {e}")
                if proc.poll() is not None:
                    self.fail(f"the run ended while it was looked at: {proc.communicate()[1]!r}")
                seen = look
                if wiped in seen and shown not in seen:
                    break
                time.sleep(0.01)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
        # Memory is too big to print; a command line is not.
        what = "in the guest's memory" if EMULATOR else repr(seen)
        self.assertFalse(shown in seen, f"the password still shows in the arguments: {what}")
        self.assertTrue(wiped in seen, f"the overwritten arguments are not found: {what}")

    def test_password_leaves_the_arguments(self):
        password = b"pw-" + os.urandom(6).hex().encode()
        self.look_while_running(b"hash", password, self.COST)
        # match takes its cost from the hash string.
        quick = self.run_tool("hash", password, "4")
        self.assertRegex(quick.stdout, hash_line(4))
        self.look_while_running(b"match", password, quick.stdout.rstrip(b"\n").replace(b"$04$", b"$31$", 1))


class AroundTheTool(ToolTest):
    """What pwsmith finds around it: the random device, and its caller's timer."""
    tool = "pwsmith"

    def test_salt_only_from_the_kernels_generator(self):
        """Without getrandom, as on kernels before 3.17, the salt comes from
        /dev/urandom only when that is the kernel's device (1:9); whatever else
        is there fails the run, at once (a pipe is not waited on), before any
        hash is printed."""
        reason = own_dev_unavailable()
        if reason:
            self.skipTest(reason)
        not_the_device = b"open /dev/urandom: not the kernel's random device\n"
        cases = {
            "the device": (dict(devices={"urandom": (1, 9)}), None),
            "a regular file": (dict(files={"urandom": bytes(range(256))}), not_the_device),
            "another device": (dict(devices={"urandom": (1, 5)}), not_the_device),
            "a named pipe": (dict(files={"urandom": None}), not_the_device),
            "a link to the device": (dict(files={"urandom": "random"}),
                                     b"open /dev/urandom: too many levels of symbolic links\n"),
            "missing": (dict(), b"open /dev/urandom: no such file or directory\n"),
        }
        for name, (dev, message) in cases.items():
            with self.subTest(name):
                if EMULATOR and name == "a named pipe":
                    self.skipTest("the emulator itself would wait on the pipe at start, for want of getrandom")
                # /dev/random is there for the emulator's own start; the tool
                # never takes it in place of /dev/urandom.
                dev["devices"] = {"random": (1, 8), **dev.get("devices", {})}
                result = self.run_tool("hash", "pw", "4", timeout=60,
                                       preexec=with_own_dev(no_getrandom=True, **dev))
                if message is None:
                    self.assertEqual((result.stderr, result.returncode), (b"", 0))
                    self.assertRegex(result.stdout, hash_line(4))
                else:
                    self.assertRun(result, stderr=message, status=2)

    def test_an_alarm_set_before_exec_still_ends_the_run(self):
        """alarm; exec pwsmith hash pw 31: the caller's timer outlives the exec
        and must end the hash, which would run for days, by SIGALRM."""
        result = self.run_tool("hash", "pw", "31", timeout=120,
                               preexec=lambda: signal.setitimer(signal.ITIMER_REAL, 2.0))
        self.assertEqual((result.stdout, result.returncode), (b"", -signal.SIGALRM))
