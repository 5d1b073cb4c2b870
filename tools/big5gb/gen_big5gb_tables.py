#!/usr/bin/env python3
"""Writes the Big5 <-> GB conversion tables of Quillora as a C++ source file.

Inputs (Debian packages):
  libc6          glibc's iconv converters BIG5 and GBK (the byte <-> Unicode maps)
  libopencc-data /usr/share/opencc/STCharacters.ocd2 and TSCharacters.ocd2, read through
                 opencc_dict (package opencc)
  unicode-data   /usr/share/unicode/Unihan_Variants.txt.bz2 and UnicodeData.txt

Usage: gen_big5gb_tables.py OUTPUT.cpp      (writes the file)
       gen_big5gb_tables.py --check FILE.cpp (exit 0 when FILE is what would be written,
                                              1 when it differs, 77 when inputs are missing)

Choice of one form among several, per character:
  GB -> Big5 (simplified to traditional): the traditional forms are OpenCC's list for the
    character, then Unihan's kTraditionalVariant. A character that is one of its own
    traditional forms stays itself when Big5 has it (GB 里 gives Big5 里, not 裡; 后 gives
    后). Otherwise the first form Big5 has; otherwise the character itself.
  Big5 -> GB (traditional to simplified): OpenCC's list, then Unihan's kSimplifiedVariant,
    first one GB has (於 gives 于, 乾 gives 干); otherwise the character itself.
  Both directions then try the character's variants (Unihan kZVariant, kSemanticVariant and
    their forms), its compatibility decomposition (UnicodeData.txt, ASCII results widened to
    the fullwidth forms) and the few symbol equivalences below, before the fill value.
"""

import bz2
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile

OPENCC_DIR = "/usr/share/opencc"
UNICODE_DIR = "/usr/share/unicode"
MISSING = 77

GB_FILL = (0xA1, 0x40)    # the Big5 ideographic space, for GB characters without a form
BIG5_FILL = (0xA1, 0xA1)  # the GB ideographic space, for Big5 characters without a form

# Symbols that the two code sets encode under different code points for the same mark.
SYMBOL_EQUIVALENTS = [
    (0x2014, 0x2015),  # em dash / horizontal bar
    (0x2014, 0x2500),  # em dash / box drawing horizontal
    (0x2013, 0x2014),  # en dash / em dash
    (0x2016, 0x2225),  # double vertical line / parallel to
    (0x00B7, 0x2027),  # middle dot / hyphenation point
    (0x00B7, 0x30FB),  # middle dot / katakana middle dot
    (0xFF5E, 0x301C),  # fullwidth tilde / wave dash
    (0x2026, 0x22EF),  # horizontal ellipsis / midline ellipsis
    (0x2225, 0xFF5C),  # parallel to / fullwidth vertical line
    (0x00AF, 0xFFE3),  # macron / fullwidth macron
    (0x02C9, 0xFFE3),  # modifier macron / fullwidth macron
    (0x2236, 0xFF1A),  # ratio / fullwidth colon
    (0xFFE0, 0x00A2),  # cent
    (0xFFE1, 0x00A3),  # pound
    (0xFFE5, 0x00A5),  # yen
    (0x2264, 0x2266),  # less-than or equal
    (0x2265, 0x2267),  # greater-than or equal
    (0x2248, 0x2252),  # almost equal / approximately equal
    (0x201C, 0x301D),  # left double quotation marks
    (0x201D, 0x301E),  # right double quotation marks
    (0x2223, 0xFF5C),  # divides / fullwidth vertical line
    (0x2215, 0xFF0F),  # division slash / fullwidth solidus
]


class Iconv:
    """One glibc iconv converter, applied to one character at a time."""

    def __init__(self, libc, to_code, from_code):
        self.libc = libc
        self.cd = libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd in (None, ctypes.c_void_p(-1).value):
            raise OSError(f"iconv cannot convert {from_code} to {to_code}")

    def __call__(self, data):
        libc = self.libc
        libc.iconv(self.cd, None, None, None, None)
        src = ctypes.create_string_buffer(data, len(data))
        dst = ctypes.create_string_buffer(16)
        src_ptr, src_left = ctypes.cast(src, ctypes.c_char_p), ctypes.c_size_t(len(data))
        dst_ptr, dst_left = ctypes.cast(dst, ctypes.c_char_p), ctypes.c_size_t(16)
        failed = ctypes.c_size_t(-1).value
        if libc.iconv(self.cd, ctypes.byref(src_ptr), ctypes.byref(src_left),
                      ctypes.byref(dst_ptr), ctypes.byref(dst_left)) == failed:
            return None
        if src_left.value:
            return None
        if libc.iconv(self.cd, None, None, ctypes.byref(dst_ptr),
                      ctypes.byref(dst_left)) == failed:
            return None
        return dst.raw[:16 - dst_left.value]


def open_libc():
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.iconv.restype = ctypes.c_size_t
    libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
    return libc


def is_private_use(cp):
    return 0xE000 <= cp <= 0xF8FF


class CodeSet:
    """The characters of one double-byte code set inside its table's cells."""

    def __init__(self, libc, name, cells):
        decode = Iconv(libc, "UTF-32LE", name)
        encode = Iconv(libc, name, "UTF-32LE")
        self.chars = {}
        for pair in cells:
            out = decode(bytes(pair))
            if out is None or len(out) != 4:
                continue
            cp = int.from_bytes(out, "little")
            if not is_private_use(cp):
                self.chars[pair] = cp
        # Where glibc encodes a character, that code wins over duplicates.
        self.codes = {}
        for pair, cp in self.chars.items():
            preferred = encode(cp.to_bytes(4, "little"))
            if preferred is not None and tuple(preferred) in self.chars:
                self.codes[cp] = tuple(preferred)
            else:
                self.codes.setdefault(cp, pair)


def read_opencc(name):
    """Character table of OpenCC as {character: [forms in OpenCC's order]}."""
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, name + ".txt")
        subprocess.run(["opencc_dict", "-i", os.path.join(OPENCC_DIR, name + ".ocd2"),
                        "-o", text, "-f", "ocd2", "-t", "text"],
                       check=True, stdout=subprocess.DEVNULL)
        table = {}
        with open(text, encoding="utf-8") as f:
            for line in f:
                key, _, values = line.rstrip("\n").partition("\t")
                if len(key) == 1:
                    table[ord(key)] = [ord(v) for v in values.split(" ") if len(v) == 1]
        return table


def read_unihan():
    """Unihan variants as {(code point, field): [code points]}."""
    variants = {}
    path = os.path.join(UNICODE_DIR, "Unihan_Variants.txt.bz2")
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, values = line.rstrip("\n").split("\t")
            targets = [int(v.split("<")[0][2:], 16) for v in values.split(" ")]
            variants[(int(code[2:], 16), field)] = targets
    return variants


def read_decompositions():
    """Single-character decompositions of UnicodeData.txt, canonical and compatibility."""
    decompositions = {}
    with open(os.path.join(UNICODE_DIR, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            parts = [p for p in fields[5].split(" ") if p and not p.startswith("<")]
            if len(parts) == 1:
                decompositions[int(fields[0], 16)] = int(parts[0], 16)
    return decompositions


class Selector:
    def __init__(self, st, ts, unihan, decompositions):
        self.st, self.ts = st, ts
        self.unihan = unihan
        self.decompositions = decompositions
        self.equivalents = {}
        for a, b in SYMBOL_EQUIVALENTS:
            self.equivalents.setdefault(a, []).append(b)
            self.equivalents.setdefault(b, []).append(a)

    def forms(self, cp, table, field):
        result = []
        for f in table.get(cp, []) + self.unihan.get((cp, field), []):
            if f not in result:
                result.append(f)
        return result

    def fallbacks(self, cp, table, field):
        result = []
        for variant_field in ("kZVariant", "kSemanticVariant"):
            for v in self.unihan.get((cp, variant_field), []):
                result += [v] + self.forms(v, table, field)
        base = cp
        while base in self.decompositions:
            base = self.decompositions[base]
            result.append(base)
        if 0x21 <= base <= 0x7E:
            result.append(base - 0x21 + 0xFF01)
        for e in self.equivalents.get(cp, []) + self.equivalents.get(base, []):
            result.append(e)
        return result

    def to_traditional(self, cp):
        forms = self.forms(cp, self.st, "kTraditionalVariant")
        keep = [cp] if cp in forms else []
        return keep + forms + [cp] + self.fallbacks(cp, self.st, "kTraditionalVariant")

    def to_simplified(self, cp):
        forms = self.forms(cp, self.ts, "kSimplifiedVariant")
        return forms + [cp] + self.fallbacks(cp, self.ts, "kSimplifiedVariant")


def choose(candidates, target):
    for cp in candidates:
        if cp in target.codes:
            return target.codes[cp]
    return None


def gb_cells():
    leads = list(range(0xA1, 0xAA)) + list(range(0xB0, 0xFF))
    return [(lead, trail) for lead in leads for trail in range(0xA1, 0xFF)]


def big5_cells():
    return [(lead, trail) for lead in range(0xA1, 0xFF) for trail in range(0x40, 0xFF)]


def big5_is_identity(lead, trail):
    return 0x7F <= trail <= 0xA0 or lead >= 0xFA


def build():
    libc = open_libc()
    gb = CodeSet(libc, "GBK", gb_cells())
    big5 = CodeSet(libc, "BIG5", [c for c in big5_cells() if not big5_is_identity(*c)])
    selector = Selector(read_opencc("STCharacters"), read_opencc("TSCharacters"),
                        read_unihan(), read_decompositions())

    gb_to_big5 = []
    for cell in gb_cells():
        cp = gb.chars.get(cell)
        pair = choose(selector.to_traditional(cp), big5) if cp is not None else None
        gb_to_big5.append(pair or GB_FILL)

    big5_to_gb = []
    for cell in big5_cells():
        if big5_is_identity(*cell):
            big5_to_gb.append(cell)
            continue
        cp = big5.chars.get(cell)
        pair = choose(selector.to_simplified(cp), gb) if cp is not None else None
        big5_to_gb.append(pair or BIG5_FILL)
    return gb_to_big5, big5_to_gb


HEADER = """\
// Generated by tools/big5gb/gen_big5gb_tables.py; do not edit.
// Inputs: glibc's iconv BIG5 and GBK converters (libc6), OpenCC's STCharacters and
// TSCharacters (libopencc-data, read with opencc_dict from opencc), Unihan_Variants.txt and
// UnicodeData.txt (unicode-data).
// Command: python3 tools/big5gb/gen_big5gb_tables.py quillora/lyrics/big5gb_tables.cpp
//
// Each entry holds the two output bytes of a character, the first in the low half.
#include "quillora/lyrics/encoding_tables.h"
"""

PER_LINE = 11


def emit_table(lines, declaration, entries, row_length, lead_of_row):
    lines.append(f"{declaration} = {{")
    for row in range(len(entries) // row_length):
        lines.append(f"    {{ // lead 0x{lead_of_row(row):02X}")
        cells = entries[row * row_length:(row + 1) * row_length]
        for start in range(0, row_length, PER_LINE):
            chunk = cells[start:start + PER_LINE]
            lines.append("        " + " ".join(f"0x{b1:02X}{b0:02X}," for b0, b1 in chunk))
        lines.append("    },")
    lines.append("};")


def render():
    gb_to_big5, big5_to_gb = build()
    lines = [HEADER]
    emit_table(lines, "const WORD g_gbToBig5Table[88][94]", gb_to_big5, 94,
               lambda row: 0xA1 + row if row < 9 else 0xB0 + row - 9)
    lines.append("")
    emit_table(lines, "const WORD g_big5ToGbTable[94][191]", big5_to_gb, 191,
               lambda row: 0xA1 + row)
    return "\n".join(lines) + "\n"


def inputs_missing():
    needed = [os.path.join(OPENCC_DIR, "STCharacters.ocd2"),
              os.path.join(OPENCC_DIR, "TSCharacters.ocd2"),
              os.path.join(UNICODE_DIR, "Unihan_Variants.txt.bz2"),
              os.path.join(UNICODE_DIR, "UnicodeData.txt")]
    missing = [p for p in needed if not os.path.exists(p)]
    if shutil.which("opencc_dict") is None:
        missing.append("opencc_dict")
    try:
        libc = open_libc()
        Iconv(libc, "UTF-32LE", "BIG5")
        Iconv(libc, "UTF-32LE", "GBK")
    except OSError as error:
        missing.append(str(error))
    return missing


def main(argv):
    check = len(argv) == 3 and argv[1] == "--check"
    if not check and len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    missing = inputs_missing()
    if missing:
        print("inputs not installed: " + ", ".join(missing), file=sys.stderr)
        return MISSING
    text = render()
    if check:
        with open(argv[2], encoding="utf-8") as f:
            if f.read() == text:
                print("tables are up to date")
                return 0
        print(f"{argv[2]} differs from the generator's output", file=sys.stderr)
        return 1
    with open(argv[1], "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
