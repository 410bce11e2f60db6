"""The ELF header of an executable as the release checks read it: which
machine, class, byte order and float ABI it is for, and whether it is linked
dynamically (scripts/check-dist, scripts/check-deb)."""

import struct


def elf_summary(data):
    """What the header of an ELF image says: class, byte order, machine,
    whether it has an interpreter, and the 32-bit ARM float ABI (None elsewhere)."""
    if data[:4] != b"\x7fELF":
        return None
    ei_class, ei_data = data[4], data[5]
    if ei_class not in (1, 2) or ei_data not in (1, 2):
        return dict(elf_class=ei_class, order=ei_data)
    e = "<" if ei_data == 1 else ">"
    machine = struct.unpack_from(e + "H", data, 18)[0]
    if ei_class == 1:
        phoff, _, flags = struct.unpack_from(e + "III", data, 28)
        phentsize, phnum = struct.unpack_from(e + "HH", data, 42)
    else:
        phoff, _, flags = struct.unpack_from(e + "QQI", data, 32)
        phentsize, phnum = struct.unpack_from(e + "HH", data, 54)
    types = [struct.unpack_from(e + "I", data, phoff + i * phentsize)[0] for i in range(phnum)]
    float_abi = None
    if machine == 40:  # EF_ARM_ABI_FLOAT_HARD 0x400, EF_ARM_ABI_FLOAT_SOFT 0x200
        float_abi = "hard" if flags & 0x400 else "soft" if flags & 0x200 else "unknown"
    return dict(elf_class=ei_class, order=ei_data, machine=machine, interpreter=3 in types,  # PT_INTERP
                float_abi=float_abi)
