"""Properties of the built executables themselves, as the kernel's loader sees them."""

import re
import shutil
import subprocess
import unittest

from harness import tool_path

TOOLS = ("sumwise", "pwsmith", "pipesplit")


class Binaries(unittest.TestCase):
    @unittest.skipUnless(shutil.which("readelf"), "no readelf")
    def test_stack_is_not_executable(self):
        """An executable stack is refused or warned about by hardened kernels."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                headers = subprocess.run(["readelf", "-lW", tool_path(tool)], check=True,
                                         stdout=subprocess.PIPE, text=True).stdout
                # Type, offset, two addresses, two sizes, then the flags and the alignment.
                stack = re.search(r"^\s*GNU_STACK(?:\s+0x[0-9a-f]+){5}\s+(.+?)\s+0x[0-9a-f]+$",
                                  headers, re.M)
                self.assertIsNotNone(stack, f"{tool}: no GNU_STACK header, so the stack is executable")
                self.assertEqual(stack.group(1), "RW")


if __name__ == "__main__":
    unittest.main()
