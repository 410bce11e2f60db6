"""Properties of the built executables themselves, as the kernel's loader sees them."""

import os
import re
import shutil
import subprocess
import unittest

from harness import BIN_DIR, EMULATOR, MULTICALL, TARGET, tool_path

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

    # What each ARM build's binaries must claim in their build attributes: the
    # baseline they start on, not the ARMv8 code they choose at run time.
    ARM_BASELINES = {
        "armel": {"Tag_CPU_arch": "v5TE", "Tag_FP_arch": None, "Tag_Advanced_SIMD_arch": None,
                  "Tag_ABI_VFP_args": None},
        "armhf": {"Tag_CPU_arch": "v7", "Tag_FP_arch": "VFPv3-D16", "Tag_Advanced_SIMD_arch": None,
                  "Tag_ABI_VFP_args": "VFP registers"},
    }

    @unittest.skipUnless(TARGET in ARM_BASELINES, "ARM builds only")
    @unittest.skipUnless(shutil.which("readelf"), "no readelf")
    def test_arm_attributes_describe_the_baseline(self):
        """Packagers read these to tell which boards a binary runs on."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                text = subprocess.run(["readelf", "-A", tool_path(tool)], check=True,
                                      stdout=subprocess.PIPE, text=True).stdout
                attributes = dict(re.findall(r"^\s*(Tag_\w+): (.*)$", text, re.M))
                for tag, expected in self.ARM_BASELINES[TARGET].items():
                    self.assertEqual(attributes.get(tag), expected, f"{tool}: {tag}")

    @unittest.skipUnless(TARGET == "host" and not EMULATOR, "host build only")
    @unittest.skipIf(os.environ.get("TOOLS_SANITIZED") == "1", "the sanitizer build is not a release build")
    @unittest.skipUnless(shutil.which("hardening-check"), "no hardening-check (devscripts)")
    def test_host_binaries_pass_hardening_check(self):
        """PIE, stack protector, fortified calls, full RELRO and immediate binding.
        Control-flow marks are not asked: the C library's own start files lack
        them, so no program linked here has them."""
        for tool in TOOLS:
            with self.subTest(tool=tool):
                run = subprocess.run(["hardening-check", "--nocfprotection", tool_path(tool)],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                self.assertEqual(run.returncode, 0, run.stdout)

    def test_code_carries_the_stack_protector(self):
        """The stripped static binaries keep no symbols; the link's map says
        which objects call the stack protector's failure handler."""
        binaries = ["embedded-tools"] if MULTICALL else list(TOOLS)
        for binary in binaries:
            with self.subTest(binary=binary):
                path = os.path.join(BIN_DIR, "..", "maps", f"{binary}.map")
                if not os.path.exists(path):
                    self.skipTest("no link map (an installed tree, or a linker without one)")
                with open(path, errors="replace") as f:
                    table = f.read().partition("Cross Reference Table")[2]
                # The symbol's line names the file that defines it; the lines
                # below, indented, the files that refer to it.
                entry = re.search(r"^__stack_chk_fail\s.*\n((?:\s+\S.*\n)*)", table, re.M)
                self.assertIsNotNone(entry, f"{binary}: nothing calls __stack_chk_fail")
                ours = [line.strip() for line in entry.group(1).splitlines() if ".cpp.o" in line]
                self.assertTrue(ours, f"{binary}: none of the project's objects carries the stack protector")


if __name__ == "__main__":
    unittest.main()
