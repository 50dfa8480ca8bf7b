#!/usr/bin/env python3
"""Writes the Unicode tables of the Arabic reshaper and the bidi algorithm as C++.

Reads the Unicode Character Database (Debian's unicode-data package):
  extracted/DerivedBidiClass.txt  Bidi_Class of every code point (defaults included)
  BidiMirroring.txt               Bidi_Mirroring_Glyph
  BidiBrackets.txt                Bidi_Paired_Bracket and Bidi_Paired_Bracket_Type
  UnicodeData.txt                 names and decompositions: presentation forms of the
                                  letters, ligatures, canonical equivalents of brackets

Usage: gen_unicode_tables.py <ucd-dir> <output.cpp>
The table layout is described in docs/unicode-tables.md.
"""

import os
import re
import sys

# Bidi class numbers used by the C++ side (BidiReference).
CLASSES = ["L", "LRE", "LRO", "R", "AL", "RLE", "RLO", "PDF", "EN", "ES", "ET", "AN", "CS", "NSM",
           "BN", "B", "S", "WS", "ON", "LRI", "RLI", "FSI", "PDI"]
CLASS_NUM = {name: i for i, name in enumerate(CLASSES)}

# The letters the reshaper knows, in table order; ZERO WIDTH JOINER last.
LETTER_RANGES = [(0x0621, 0x063A), (0x0640, 0x064A), (0x0671, 0x0671), (0x0677, 0x0677),
                 (0x0679, 0x067B), (0x067E, 0x0680), (0x0683, 0x0684), (0x0686, 0x0688),
                 (0x068C, 0x068E), (0x0691, 0x0691), (0x0698, 0x0698), (0x06A4, 0x06A4),
                 (0x06A6, 0x06A6), (0x06A9, 0x06A9), (0x06AD, 0x06AD), (0x06AF, 0x06AF),
                 (0x06B1, 0x06B1), (0x06B3, 0x06B3), (0x06BA, 0x06BB), (0x06BE, 0x06BE),
                 (0x06C0, 0x06C1), (0x06C5, 0x06C9), (0x06CB, 0x06CC), (0x06D0, 0x06D0),
                 (0x06D2, 0x06D3), (0x200D, 0x200D)]
TATWEEL = 0x0640
ZWJ = 0x200D
FORM_TAGS = ["<isolated>", "<initial>", "<medial>", "<final>"]
NO_FORM = 0x0001
FORM_SUFFIX = re.compile(r" (ISOLATED|INITIAL|MEDIAL|FINAL) FORM$")


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    return int(text, 16), int(text, 16)


def read_bidi_classes(ucd):
    path = os.path.join(ucd, "extracted", "DerivedBidiClass.txt")
    classes = bytearray([CLASS_NUM["L"]]) * 0x110000
    # The @missing lines give the defaults of unassigned code points; the data lines follow.
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*@missing:\s*([0-9A-F.]+)\s*;\s*(\w+)", line)
            if m:
                lo, hi = code_range(m.group(1))
                long_name = m.group(2)
                classes[lo:hi + 1] = bytes([CLASS_NUM[LONG_CLASS_NAMES[long_name]]]) * (hi - lo + 1)
    for fields in data_lines(path):
        lo, hi = code_range(fields[0])
        classes[lo:hi + 1] = bytes([CLASS_NUM[fields[1]]]) * (hi - lo + 1)
    return classes


LONG_CLASS_NAMES = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL", "European_Number": "EN",
    "European_Separator": "ES", "European_Terminator": "ET", "Arabic_Number": "AN",
    "Common_Separator": "CS", "Nonspacing_Mark": "NSM", "Boundary_Neutral": "BN",
    "Paragraph_Separator": "B", "Segment_Separator": "S", "White_Space": "WS", "Other_Neutral": "ON",
    "Left_To_Right_Embedding": "LRE", "Left_To_Right_Override": "LRO", "Right_To_Left_Embedding": "RLE",
    "Right_To_Left_Override": "RLO", "Pop_Directional_Format": "PDF", "Left_To_Right_Isolate": "LRI",
    "Right_To_Left_Isolate": "RLI", "First_Strong_Isolate": "FSI", "Pop_Directional_Isolate": "PDI",
}


def read_unicode_data(ucd):
    names = {}
    decomps = {}
    for fields in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp = int(fields[0], 16)
        names[cp] = fields[1]
        if fields[5]:
            parts = fields[5].split()
            tag = parts[0] if parts[0].startswith("<") else None
            cps = [int(p, 16) for p in (parts[1:] if tag else parts)]
            decomps[cp] = (tag, cps)
    return names, decomps


def letter_table(decomps):
    letters = [cp for lo, hi in LETTER_RANGES for cp in range(lo, hi + 1)]
    forms = {}
    for cp in sorted(decomps):
        tag, seq = decomps[cp]
        if tag in FORM_TAGS and len(seq) == 1:
            forms.setdefault((seq[0], FORM_TAGS.index(tag)), cp)
    table = []
    for letter in letters:
        if letter in (TATWEEL, ZWJ):
            table.append((letter, [letter] * 4))
        else:
            table.append((letter, [forms.get((letter, i), NO_FORM) for i in range(4)]))
    return table


def ligature_table(names, decomps):
    """Arabic ligature presentation forms grouped by name without the form suffix.

    A ligature is a positional presentation form whose decomposition holds two or more
    characters besides the space or tatweel that carries isolated or medial marks.
    """
    groups = {}
    for cp in sorted(decomps):
        tag, seq = decomps[cp]
        if tag not in FORM_TAGS:
            continue
        letters = [c for c in seq if c not in (0x0020, TATWEEL)]
        if len(letters) < 2:
            continue
        name = FORM_SUFFIX.sub("", names[cp])
        entry = groups.setdefault(name, {"pattern": letters, "forms": [NO_FORM] * 4})
        slot = FORM_TAGS.index(tag)
        if entry["forms"][slot] == NO_FORM:
            entry["forms"][slot] = cp
    return sorted(groups.items())


def mirror_pairs(ucd):
    pairs = []
    for fields in data_lines(os.path.join(ucd, "BidiMirroring.txt")):
        pairs.append((int(fields[0], 16), int(fields[1], 16)))
    return sorted(pairs)


def bracket_pairs(ucd, decomps):
    def canonical(cp):
        d = decomps.get(cp)
        if d and d[0] is None and len(d[1]) == 1:
            return d[1][0]
        return cp

    entries = []
    for fields in data_lines(os.path.join(ucd, "BidiBrackets.txt")):
        cp, paired, kind = int(fields[0], 16), int(fields[1], 16), fields[2]
        opener = cp if kind == "o" else paired
        entries.append((cp, canonical(opener), 1 if kind == "o" else 2))
    return sorted(entries)


def hex_list(values, per_line=16, fmt="0x{:X}"):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(out)


def two_stage(classes, first, last):
    blocks = []
    block_index = {}
    index = []
    for base in range(first, last, 256):
        block = bytes(classes[base:base + 256])
        if block not in block_index:
            block_index[block] = len(blocks)
            blocks.append(block)
        index.append(block_index[block])
    return index, blocks


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    ucd, out_path = sys.argv[1], sys.argv[2]
    classes = read_bidi_classes(ucd)
    names, decomps = read_unicode_data(ucd)
    letters = letter_table(decomps)
    ligatures = ligature_table(names, decomps)
    mirrors = mirror_pairs(ucd)
    brackets = bracket_pairs(ucd, decomps)
    supp_index, supp_blocks = two_stage(classes, 0x10000, 0x110000)

    pool = []
    lig_rows = []
    for name, entry in ligatures:
        offset = len(pool)
        pool.extend(entry["pattern"])
        forms = ", ".join("0x{:04X}".format(f) for f in entry["forms"])
        lig_rows.append("    {{{}, {}, {}, {{{}}}}},".format(cpp_string(name), offset, len(entry["pattern"]),
                                                           forms))

    out = []
    out.append("// Generated by widgets/tools/gen_unicode_tables.py from the Unicode Character Database.")
    out.append("// Do not edit.")
    out.append('#include "widgets/UnicodeTables.h"')
    out.append("")
    out.append("namespace qel::unicode_tables {")
    out.append("")
    out.append("const uint8_t kBidiClassBmp[0x10000] = {")
    out.append(hex_list(list(classes[0:0x10000]), 32, "{}"))
    out.append("};")
    out.append("")
    out.append("const uint16_t kBidiClassSuppIndex[kSuppIndexSize] = {")
    out.append(hex_list(supp_index, 32, "{}"))
    out.append("};")
    out.append("")
    out.append("const uint8_t kBidiClassSuppBlocks[][256] = {")
    for block in supp_blocks:
        out.append("  {")
        out.append(hex_list(list(block), 32, "{}"))
        out.append("  },")
    out.append("};")
    out.append("")
    out.append("const CodePair kMirrorPairs[] = {")
    out.append("\n".join("    {{0x{:04X}, 0x{:04X}}},".format(a, b) for a, b in mirrors))
    out.append("};")
    out.append("const size_t kMirrorPairCount = {};".format(len(mirrors)))
    bits = [0] * 1024
    for a, _ in mirrors:
        if a < 0x10000:
            bits[a >> 6] |= 1 << (a & 63)
    out.append("const uint64_t kMirrorBmpBits[1024] = {")
    out.append(hex_list(bits, 8, "0x{:X}u"))
    out.append("};")
    out.append("")
    out.append("const BracketEntry kBrackets[] = {")
    out.append("\n".join("    {{0x{:04X}, 0x{:04X}, {}}},".format(*b) for b in brackets))
    out.append("};")
    out.append("const size_t kBracketCount = {};".format(len(brackets)))
    out.append("")
    out.append("const LetterForms kArabicLetters[] = {")
    out.append("\n".join("    {{0x{:04X}, {{{}}}}},".format(l, ", ".join("0x{:04X}".format(f) for f in fs))
                         for l, fs in letters))
    out.append("};")
    out.append("const size_t kArabicLetterCount = {};".format(len(letters)))
    out.append("")
    out.append("const char16_t kLigatureLetters[] = {")
    out.append(hex_list(pool, 16, "0x{:04X}"))
    out.append("};")
    out.append("const LigatureEntry kLigatures[] = {")
    out.append("\n".join(lig_rows))
    out.append("};")
    out.append("const size_t kLigatureCount = {};".format(len(ligatures)))
    out.append("")
    out.append("}  // namespace qel::unicode_tables")
    text = "\n".join(out) + "\n"

    tmp = out_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, out_path)


if __name__ == "__main__":
    main()
