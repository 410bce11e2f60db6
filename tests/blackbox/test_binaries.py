"""Properties of the built executables themselves, as the kernel's loader sees them."""

import collections
import fnmatch
import os
import re
import shutil
import struct
import subprocess
import unittest

from harness import BIN_DIR, EMULATOR, MAP_DIR, MULTICALL, TARGET, tool_path

TOOLS = ("sumwise", "pwsmith", "pipesplit")


def shipped_binaries():
    """The files the build ships: the three tools, or the one multi-call
    binary their links lead to."""
    return ["embedded-tools"] if MULTICALL else list(TOOLS)


def read_map(binary):
    """The text of a binary's link map, or None when there is none (an
    installed tree, or a linker that writes none)."""
    try:
        with open(os.path.join(MAP_DIR, f"{binary}.map"), errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return None


Section = collections.namedtuple("Section", "name type flags address offset size")
SHT_NOBITS = 8
SHF_EXECINSTR = 0x4
PT_INTERP = 3


class Elf:
    """What these tests read of an ELF file: its byte order, machine, program
    header types and section headers (kept by the stripped binaries)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x7fELF":
            raise ValueError(f"{path}: not an ELF file")
        wide = self.data[4] == 2
        self.order = "<" if self.data[5] == 1 else ">"
        (_, self.machine, _, _, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
         shstrndx) = struct.unpack_from(self.order + ("HHIQQQIHHHHHH" if wide else "HHIIIIIHHHHHH"),
                                        self.data, 16)
        # p_type comes first in both classes.
        self.segment_types = [struct.unpack_from(self.order + "I", self.data, phoff + i * phentsize)[0]
                              for i in range(phnum)]
        headers = [struct.unpack_from(self.order + ("IIQQQQIIQQ" if wide else "IIIIIIIIII"),
                                      self.data, shoff + i * shentsize)[:6] for i in range(shnum)]
        names = headers[shstrndx][4] if headers else 0
        self.sections = [Section(self.data[names + name:self.data.index(b"\0", names + name)].decode(),
                                 *rest) for name, *rest in headers]
        # glibc's start files put the kernel version it needs in this note;
        # musl's carry none.
        self.glibc = any(section.name == ".note.ABI-tag" for section in self.sections)


# Major opcodes (bits 31..26) of every MIPS32 coprocessor 1 instruction: the
# moves, branches and arithmetic (COP1, COP1X), the loads and stores.
FPU_OPCODES = {0x11: "COP1", 0x13: "COP1X", 0x31: "LWC1", 0x35: "LDC1", 0x39: "SWC1", 0x3D: "SDC1"}


def code_words(elf):
    """(address, 32-bit word, section name) of every word of the code sections."""
    for section in elf.sections:
        if section.flags & SHF_EXECINSTR and section.type != SHT_NOBITS:
            words = struct.unpack_from(f"{elf.order}{section.size // 4}I", elf.data, section.offset)
            for i, word in enumerate(words):
                yield section.address + 4 * i, word, section.name


def fpu_instructions(elf):
    """(address, word, section name) of each FPU instruction in the code."""
    return ((address, word, name) for address, word, name in code_words(elf) if word >> 26 in FPU_OPCODES)


def disassemble(path, address):
    """objdump's line for one instruction, or "" without a MIPS objdump."""
    objdump = shutil.which(f"{TARGET}-linux-gnu-objdump")
    if not objdump:
        return ""
    text = subprocess.run([objdump, "-d", f"--start-address={address:#x}",
                           f"--stop-address={address + 4:#x}", path],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    line = re.search(rf"^\s*{address:x}:\s+\S+\s+(.*)$", text, re.M)
    return " ".join(line.group(1).split()) if line else ""


# The instructions of 64-bit ARM that an ARMv8.0-A core may lack, by encoding
# (mask, value): the optional crypto extension (SHA, AES, 64-bit PMULL), CRC32
# (optional in ARMv8.0), and ARMv8.2's SHA-512 and SHA-3.
AARCH64_OPTIONAL = {
    "CRC32": (0x7FE0E000, 0x1AC04000),
    "SHA1/SHA256 (three registers)": (0xFFE08C00, 0x5E000000),
    "SHA1H/SHA1SU1/SHA256SU0": (0xFFFE0C00, 0x5E280800),
    "AES": (0xFFFE0C00, 0x4E280800),
    "PMULL (64-bit)": (0xBFE0FC00, 0x0EE0E000),
    "SHA512H/H2/SU1, RAX1": (0xFFE0F000, 0xCE608000),
    "SHA512SU0": (0xFFFFF000, 0xCEC08000),
    "EOR3/BCAX": (0xFF808000, 0xCE000000),
}
# The functions that may hold them: the digests' block functions for those
# instructions, which run only where the kernel reports them.
AARCH64_CHOSEN_AT_RUN_TIME = re.compile(r"_ZN6digest11accelerated\d+\w+Armv8E")


def optional_instructions(elf):
    """(address, word, kind) of each instruction of AARCH64_OPTIONAL in the code."""
    for address, word, _ in code_words(elf):
        for kind, (mask, value) in AARCH64_OPTIONAL.items():
            if word & mask == value:
                yield address, word, kind


def function_ranges(map_text, pattern):
    """{mangled name: (start, end)} of the functions whose own sections
    (-ffunction-sections) the link map places, for names matching pattern."""
    ranges = {}
    for m in re.finditer(r"^ \.text\.(\S+)\n\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) ", map_text, re.M):
        if pattern.match(m.group(1)):
            start = int(m.group(2), 16)
            ranges[m.group(1)] = (start, start + int(m.group(3), 16))
    return ranges


# Archive members of the C++ runtime's exception machinery and the unwinder
# (with the demangler the verbose terminate handler brings).
EXCEPTION_MEMBERS = ("eh_*.o", "guard.o", "guard_error.o", "unwind*.o", "pr-support.o",
                     "libunwind.o", "cp-demangle.o", "vterminate.o")
EXCEPTION_ARCHIVES = ("libgcc_eh.a", "libsupc++.a")
ARCHIVE_MEMBERS = "Archive member included to satisfy reference by file (symbol)\n"
# archive(member), then (after two spaces or on the next, indented line) the
# file and symbol that pulled it in. A section title never has "(" right
# after a word, so it ends the list.
MEMBER_LINE = re.compile(r"(?P<archive>[^()]*[^()\s])\((?P<member>[^()]+)\)(?: {2,}(?P<by>\S.*))?$")


def archive_members(map_text):
    """(archive, member, file, symbol) for each archive member the link took
    in, with the file and symbol that pulled it in; None when the map has no
    such list."""
    found, list_ = map_text.partition(ARCHIVE_MEMBERS)[1:]
    if not found:
        return None
    entries, pending = [], None
    for line in list_.splitlines():
        if not line.strip():
            continue
        if line[0].isspace() and pending:
            by = line.strip()
        else:
            match = MEMBER_LINE.match(line)
            if not match:
                break
            pending, by = match.group("archive", "member"), match.group("by")
        if by:
            file, _, symbol = by.partition(" (")
            entries.append((*pending, file, symbol[:-1]))
            pending = None
    return entries


def is_exception_machinery(archive, member):
    return (os.path.basename(archive) in EXCEPTION_ARCHIVES
            or any(fnmatch.fnmatchcase(member, pattern) for pattern in EXCEPTION_MEMBERS))


def short_name(file):
    """An archive member as archive(member) without the archive's folder."""
    match = MEMBER_LINE.match(file)
    return f"{os.path.basename(match['archive'])}({match['member']})" if match else file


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
        for binary in shipped_binaries():
            with self.subTest(binary=binary):
                text = read_map(binary)
                if text is None:
                    self.skipTest("no link map (an installed tree, or a linker without one)")
                table = text.partition("Cross Reference Table")[2]
                # The symbol's line names the file that defines it; the lines
                # below, indented, the files that refer to it.
                entry = re.search(r"^__stack_chk_fail\s.*\n((?:\s+\S.*\n)*)", table, re.M)
                self.assertIsNotNone(entry, f"{binary}: nothing calls __stack_chk_fail")
                ours = [line.strip() for line in entry.group(1).splitlines() if ".cpp.o" in line]
                self.assertTrue(ours, f"{binary}: none of the project's objects carries the stack protector")

    @unittest.skipUnless(TARGET in ("mips", "mipsel"), "MIPS builds only")
    def test_mips_code_holds_no_fpu_instruction(self):
        """Router MIPS cores often lack an FPU and their kernels the emulator
        for it: one FPU instruction on any path ends the tool by SIGILL."""
        for binary in shipped_binaries():
            with self.subTest(binary=binary):
                path = os.path.join(BIN_DIR, binary)
                elf = Elf(path)
                self.assertEqual(elf.machine, 8, f"{binary}: not a MIPS executable")
                self.assertTrue(any(s.flags & SHF_EXECINSTR for s in elf.sections),
                                f"{binary}: no code sections (no section headers?)")
                if elf.glibc:
                    self.skipTest("glibc: its static library holds FPU code off the tools' paths (the"
                                  " floating-point conversions of printf, the unwinder of its start-up);"
                                  " that none runs is shown by the whole suite on the 24Kc")
                found = list(fpu_instructions(elf))
                lines = [f"  {address:#010x} {name}: {word:08x} {FPU_OPCODES[word >> 26]:5}  "
                         f"{disassemble(path, address)}".rstrip()
                         for address, word, name in found[:8]]
                if found:
                    self.fail(f"{binary}: {len(found)} FPU instructions, the first:\n" + "\n".join(lines))

    @unittest.skipUnless(TARGET == "aarch64", "64-bit ARM builds only")
    def test_aarch64_optional_instructions_only_where_chosen_at_run_time(self):
        """The build is for ARMv8.0-A: the Raspberry Pi 3 and 4 and some router
        cores have no crypto extension, and every qemu core has it, so a stray
        SHA, CRC32 or PMULL instruction outside the block functions chosen by
        the kernel's report would pass every run and end the tool by SIGILL
        there. The link map says where those functions lie."""
        for binary in shipped_binaries():
            with self.subTest(binary=binary):
                path = os.path.join(BIN_DIR, binary)
                elf = Elf(path)
                self.assertEqual(elf.machine, 183, f"{binary}: not a 64-bit ARM executable")
                text = read_map(binary)
                if text is None:
                    self.skipTest("no link map (an installed tree, or a linker without one)")
                allowed = function_ranges(text, AARCH64_CHOSEN_AT_RUN_TIME)
                found = list(optional_instructions(elf))
                outside = [(address, word, kind) for address, word, kind in found
                           if not any(start <= address < end for start, end in allowed.values())]
                lines = [f"  {address:#x} {word:08x} {kind}  {disassemble(path, address)}".rstrip()
                         for address, word, kind in outside[:8]]
                if outside:
                    self.fail(f"{binary}: {len(outside)} optional instructions outside the run-time"
                              " chosen functions, the first:\n" + "\n".join(lines))
                # The scan sees them where they are meant to be: sumwise's
                # block functions hold them, the other tools have none.
                inside = {name for name, (start, end) in allowed.items()
                          if any(start <= address < end for address, _, _ in found)}
                self.assertEqual(inside, set(allowed), f"{binary}: functions without their instructions")
                self.assertEqual(bool(allowed), binary in ("sumwise", "embedded-tools"), binary)

    def test_static_binaries_carry_no_exception_machinery(self):
        """The code is built without exceptions and brings its own operator
        new and terminate handler; the C++ runtime's throw, catch and
        unwinding code would only be dead weight on a router's flash. The
        link map names each archive member taken in and what pulled it in.
        One exception: glibc's static start-up itself reaches fclose, whose
        cancellation cleanup needs libgcc's unwinder, so a glibc link carries
        that unwinder whatever the program; it may enter there, and only there."""
        for binary in shipped_binaries():
            with self.subTest(binary=binary):
                elf = Elf(os.path.join(BIN_DIR, binary))
                if PT_INTERP in elf.segment_types:
                    self.skipTest("dynamically linked: the C++ runtime is the system's shared library")
                text = read_map(binary)
                if text is None:
                    self.skipTest("no link map (an installed tree, or a linker without one)")
                members = archive_members(text)
                if members is None:
                    self.skipTest("the link map lists no archive members (a linker with another map format)")
                lines, entries = [], set()
                for archive, member, file, symbol in members:
                    if is_exception_machinery(archive, member):
                        # * marks where a chain enters from outside the machinery.
                        by = MEMBER_LINE.match(file)
                        inside = by and is_exception_machinery(by["archive"], by["member"])
                        lines.append(f"{' ' if inside else '*'} {os.path.basename(archive)}({member})"
                                     f" <- {short_name(file)} ({symbol})")
                        if not inside:
                            entries.add((os.path.basename(archive), os.path.basename(by["archive"])
                                         if by else file))
                if elf.glibc and entries and entries <= {("libgcc_eh.a", "libc.a")}:
                    lines = []
                if lines:
                    self.fail(f"{binary}: {len(lines)} archive members of exception or unwind machinery"
                              " linked in (member <- file (symbol) that pulled it in; * where it"
                              " enters from outside):\n" + "\n".join(lines))


if __name__ == "__main__":
    unittest.main()
