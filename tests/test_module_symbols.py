"""Every extension module of the installed package exports its own PyInit_ entry and nothing else.

A symbol a module exports can bind to a namesake in another module loaded into the
same kernel (a helper of pybind11's NumPy support is one such name), so each module
keeps everything but its entry to itself. The dynamic symbol table is read straight
from the ELF file, as `nm -D --defined-only` shows it.
"""

import importlib.machinery
import struct
from pathlib import Path

import pytest

import vexo

PACKAGE = Path(vexo.__file__).parent
MODULES = sorted(
    path for path in PACKAGE.rglob("*") if path.name.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))
)

SHT_DYNSYM = 11
SHN_UNDEF = 0
STB_LOCAL = 0


def defined_dynamic_symbols(path):
    """Names of the symbols a 64-bit little-endian ELF file defines in its dynamic symbol table."""
    data = path.read_bytes()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, f"{path.name}: not a 64-bit LSB ELF file"
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names = set()
    for _, kind, _, _, offset, size, link, _, _, entsize in sections:
        if kind != SHT_DYNSYM:
            continue
        strtab_offset = sections[link][4]
        for at in range(offset, offset + size, entsize):
            name, info, _, shndx, _, _ = struct.unpack_from("<IBBHQQ", data, at)
            if shndx == SHN_UNDEF or info >> 4 == STB_LOCAL:
                continue
            end = data.index(b"\0", strtab_offset + name)
            names.add(data[strtab_offset + name:end].decode())
    return names


def test_every_module_of_the_package_is_installed():
    found = {path.name.split(".")[0] for path in MODULES}
    assert {"fairness_panel", "fairness_api", "widgets", "util", "pipeline"} <= found


@pytest.mark.parametrize("path", MODULES, ids=[str(path.relative_to(PACKAGE)) for path in MODULES])
def test_module_exports_its_entry_only(path):
    assert defined_dynamic_symbols(path) == {"PyInit_" + path.name.split(".")[0]}
