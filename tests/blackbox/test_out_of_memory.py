"""Running out of memory ends a tool with its one-line message and failure
status, never by a signal or an exception's unwinding (which on an FPU-less MIPS
core would itself die of SIGILL).

The tools' memory is capped with RLIMIT_DATA, which the kernel applies to the
heap and private mappings of the process, the emulator's included, so the same
test runs natively and under qemu-user. The smallest cap a small run needs is
found first; a walk of a wide directory, which holds every name of it at once,
then needs megabytes more than that.
"""

import os
import subprocess
import unittest

from harness import ToolTest

MiB = 1 << 20
# Names of 200 bytes: the walk holds about 5 MiB of them at once.
ENTRIES = 20000
# What the cap leaves above the small run's need: room for the emulator to
# translate the walk's code, far less than the names take.
HEADROOM = 2 * MiB
# A small run takes well under a second; under a cap just below what the
# emulator itself needs, qemu-user can hang instead of failing, so a run that
# outlasts this counts as one that did not succeed.
SEARCH_TIMEOUT = 30


# A sanitizer build keeps its own allocator, which reports running out itself,
# and reserves its shadow memory under the same cap, so nothing here applies.
@unittest.skipIf(os.environ.get("TOOLS_SANITIZED") == "1", "sanitizer build: its own allocator")
class OutOfMemory(ToolTest):
    tool = "sumwise"

    def run_capped(self, limit, *args, **kw):
        return self.run_tool(*args, data_limit=limit, **kw)

    def succeeds_capped(self, limit, *args):
        try:
            return self.run_capped(limit, *args, timeout=SEARCH_TIMEOUT).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def smallest_cap(self, *args):
        """The least cap (to 64 KiB) under which the run succeeds."""
        low, high = 0, 1024 * MiB
        self.assertTrue(self.succeeds_capped(high, *args), "the small run fails even with 1 GiB")
        while high - low > 64 << 10:
            middle = (low + high) // 2
            if self.succeeds_capped(middle, *args):
                high = middle
            else:
                low = middle
        return high

    def test_wide_walk_runs_out_of_memory(self):
        self.write_file("small", b"x")
        os.mkdir(self.path("wide"))
        for i in range(ENTRIES):
            open(self.path("wide", "n" * 195 + f"{i:05d}"), "wb").close()
        cap = self.smallest_cap("-a", "crc32", "small") + HEADROOM
        self.assertRun(self.run_capped(cap, "-a", "crc32", "wide"), b"", b"out of memory\n", 4)


if __name__ == "__main__":
    unittest.main()
