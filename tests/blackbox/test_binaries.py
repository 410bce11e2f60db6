"""Properties of the built executables themselves, as the kernel's loader sees them."""

import re
import shutil
import subprocess
import unittest

from harness import TARGET, tool_path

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


if __name__ == "__main__":
    unittest.main()
