"""Running out of memory ends a tool with its one-line message and failure
status, never by a signal or an exception's unwinding (which on an FPU-less MIPS
core would itself die of SIGILL).

The tool's memory is capped (harness.run's memory_limit): natively by
RLIMIT_DATA on the tool's process; under qemu-user by the size of the guest's
address space, so that the emulator's own memory, which varies with the load
of the machine, is no part of the cap. The smallest cap a small run needs is
found first; a walk of a wide directory, which holds every name of it at once,
then needs megabytes more than that.

qemu-user keeps room for the guest's heap after the program however small
its address space (16 MiB on 32-bit targets, 32 MiB on 64-bit ones): there
the directory is wide enough for its names to outgrow that room too.
"""

import os
import unittest

from harness import EMULATOR, ToolTest, is_64_bit, tool_path

MiB = 1 << 20
# Names of 255 bytes, the longest, which the walk keeps packed (a few bytes
# over the name each): about 5 MiB of them at once natively; under the
# emulator, about 25 MiB (32-bit) or 50 MiB (64-bit), well past its room.
NAME_LENGTH = 255
NATIVE_ENTRIES = 20000
EMULATED_ENTRIES = {False: 100000, True: 200000}
# What the cap leaves above the small run's need, for the walk's own code,
# far less than the names take.
HEADROOM = 2 * MiB


# A sanitizer build keeps its own allocator, which reports running out itself,
# and reserves its shadow memory under the same cap, so nothing here applies.
@unittest.skipIf(os.environ.get("TOOLS_SANITIZED") == "1", "sanitizer build: its own allocator")
class OutOfMemory(ToolTest):
    tool = "sumwise"

    def run_capped(self, limit, *args, **kw):
        return self.run_tool(*args, memory_limit=limit, **kw)

    def succeeds_capped(self, limit, *args):
        return self.run_capped(limit, *args).returncode == 0

    def smallest_cap(self, *args):
        """The least cap (to 64 KiB) under which the run succeeds."""
        step = 64 << 10
        low, high = 0, 1024 * MiB
        self.assertTrue(self.succeeds_capped(high, *args), "the small run fails even with 1 GiB")
        while high - low > step:
            middle = (low + high) // 2 // step * step
            if self.succeeds_capped(middle, *args):
                high = middle
            else:
                low = middle
        return high

    def test_wide_walk_runs_out_of_memory(self):
        self.write_file("small", b"x")
        os.mkdir(self.path("wide"))
        entries = EMULATED_ENTRIES[is_64_bit(tool_path(self.tool))] if EMULATOR else NATIVE_ENTRIES
        names = [f"{i:06d}".rjust(NAME_LENGTH, "n") for i in range(entries)]
        # The hundreds of thousands of files are made and removed relative to
        # the directory's descriptor: most of the test's time is spent here.
        wide = os.open(self.path("wide"), os.O_RDONLY | os.O_DIRECTORY)
        try:
            for name in names:
                os.close(os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=wide))
            cap = self.smallest_cap("-a", "crc32", "small") + HEADROOM
            self.assertRun(self.run_capped(cap, "-a", "crc32", "wide"), b"", b"out of memory\n", 4)
        finally:
            for name in names:
                try:
                    os.unlink(name, dir_fd=wide)
                except FileNotFoundError:
                    break
            os.close(wide)


if __name__ == "__main__":
    unittest.main()
