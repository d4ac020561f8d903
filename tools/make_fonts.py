#!/usr/bin/env python3
"""Writes the two 8x16 fonts from compact glyph drawings.

The program's font (display/screen_font.txt) and the adapter's built-in font
(pc/rom_font.txt) share one squared design; they differ only at the codes the
player screen gives its own shapes (the copyright sign, the bars, the lamp...).
The drawings are tools/font_drawings.txt (both fonts) and tools/font_drawings_rom.txt (the
built-in font's own shapes); the accented letters, box drawing and the bars are made here.
The written fonts are what the build reads (tools/fontc.cpp); change a drawing and run this
again. A test (--check) keeps the fonts and the drawings equal.

    python3 tools/make_fonts.py           write both fonts
    python3 tools/make_fonts.py --check   exit 1 when a font file differs from the drawings
"""
import os
import sys

ROWS = 16
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Drawn glyphs (font_drawings.txt): "code top-row name" and then pixel rows from that row down.
DRAWINGS_FILE = os.path.join(HERE, "font_drawings.txt")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def parse(text):
    glyphs, names = {}, {}
    lines = [l.rstrip() for l in text.splitlines()]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line or line.startswith(";"):
            continue
        code, top, name = line.split(" ", 2)
        rows = []
        while i < len(lines) and lines[i]:
            rows.append(lines[i])
            i += 1
        if int(top) + len(rows) > ROWS or any(len(r) > 8 for r in rows):
            raise ValueError(f"glyph {code}: outside the 8x16 cell")
        glyph = [0] * ROWS
        for r, pixels in enumerate(rows):
            bits = 0
            for x, p in enumerate(pixels):
                if p == "#":
                    bits |= 0x80 >> x
                elif p != ".":
                    raise ValueError(f"glyph {code}: bad pixel {p!r}")
            glyph[int(top) + r] = bits
        glyphs[int(code, 16)] = glyph
        names[int(code, 16)] = name
    return glyphs, names


def rows_of(pattern_rows, top):
    glyph = [0] * ROWS
    for r, pixels in enumerate(pattern_rows):
        glyph[top + r] = sum(0x80 >> x for x, p in enumerate(pixels) if p == "#")
    return glyph


# Accents: (rows over a lower-case letter from row 2, rows over a capital from row 0).
ACCENTS = {
    "acute": ([".......", "....##.", "...##.."], ["....##.", "...##.."]),
    "grave": ([".......", ".##....", "..##..."], [".##....", "..##..."]),
    "circumflex": ([".......", "..###..", ".##.##."], ["..###..", ".##.##."]),
    "diaeresis": ([".......", ".##.##.", ".##.##."], [".##.##.", ".##.##."]),
    "ring": (["..###..", "..#.#..", "..###.."], ["..###..", "..#.#..", "..###.."]),
    "tilde": ([".......", ".###.##", "##.###."], [".###.##", "##.###."]),
}
CEDILLA = rows_of(["...##..", ".###..."], 12)

# code: (base letter, accent)
ACCENTED = {
    0x80: ("C", "cedilla"), 0x81: ("u", "diaeresis"), 0x82: ("e", "acute"),
    0x83: ("a", "circumflex"), 0x84: ("a", "diaeresis"), 0x85: ("a", "grave"),
    0x86: ("a", "ring"), 0x87: ("c", "cedilla"), 0x88: ("e", "circumflex"),
    0x89: ("e", "diaeresis"), 0x8A: ("e", "grave"), 0x8B: ("i", "diaeresis"),
    0x8C: ("i", "circumflex"), 0x8D: ("i", "grave"), 0x8E: ("A", "diaeresis"),
    0x8F: ("A", "ring"), 0x90: ("E", "acute"), 0x93: ("o", "circumflex"),
    0x94: ("o", "diaeresis"), 0x95: ("o", "grave"), 0x96: ("u", "circumflex"),
    0x97: ("u", "grave"), 0x98: ("y", "diaeresis"), 0x99: ("O", "diaeresis"),
    0x9A: ("U", "diaeresis"), 0xA0: ("a", "acute"), 0xA1: ("i", "acute"),
    0xA2: ("o", "acute"), 0xA3: ("u", "acute"), 0xA4: ("n", "tilde"), 0xA5: ("N", "tilde"),
}


def accented(glyphs, base, accent):
    glyph = list(glyphs[ord(base)])
    if accent == "cedilla":
        return [a | b for a, b in zip(glyph, CEDILLA)]
    lower, upper = ACCENTS[accent]
    if base.islower():
        glyph[:6] = [0] * 6  # the body only: no dot of i, no ascender
        mark = rows_of(lower, 2)
    else:
        mark = rows_of(upper, 0)
    return [a | b for a, b in zip(glyph, mark)]


# Box drawing: five row patterns each, for rows 0-6, 7, 8, 9 and 10-15. Single lines run
# along column 3 and row 8, double lines along columns 2 and 4 and rows 7 and 9, and every
# line reaches the cell edge, so lines join across cells.
V1, V2, E, H = "...#....", "..#.#...", "........", "########"
BOXES = {
    0xB3: (V1, V1, V1, V1, V1), 0xB4: (V1, V1, "####....", V1, V1),
    0xB5: (V1, "####....", V1, "####....", V1), 0xB6: (V2, V2, "###.#...", V2, V2),
    0xB7: (E, E, "#####...", V2, V2), 0xB8: (E, "####....", V1, "####....", V1),
    0xB9: (V2, "###.#...", "....#...", "###.#...", V2), 0xBA: (V2, V2, V2, V2, V2),
    0xBB: (E, "#####...", "....#...", "###.#...", V2),
    0xBC: (V2, "###.#...", "....#...", "#####...", E), 0xBD: (V2, V2, "#####...", E, E),
    0xBE: (V1, "####....", V1, "####....", E), 0xBF: (E, E, "####....", V1, V1),
    0xC0: (V1, V1, "...#####", E, E), 0xC1: (V1, V1, H, E, E), 0xC2: (E, E, H, V1, V1),
    0xC3: (V1, V1, "...#####", V1, V1), 0xC4: (E, E, H, E, E), 0xC5: (V1, V1, H, V1, V1),
    0xC6: (V1, "...#####", V1, "...#####", V1), 0xC7: (V2, V2, "..#.####", V2, V2),
    0xC8: (V2, "..#.####", "..#.....", "..######", E),
    0xC9: (E, "..######", "..#.....", "..#.####", V2), 0xCA: (V2, "###.####", E, H, E),
    0xCB: (E, H, E, "###.####", V2), 0xCC: (V2, "..#.####", "..#.....", "..#.####", V2),
    0xCD: (E, H, E, H, E), 0xCE: (V2, "###.####", E, "###.####", V2),
    0xCF: (V1, H, E, H, E), 0xD0: (V2, V2, H, E, E), 0xD1: (E, H, E, H, V1),
    0xD2: (E, E, H, V2, V2), 0xD3: (V2, V2, "..######", E, E),
    0xD4: (V1, "...#####", V1, "...#####", E), 0xD5: (E, "...#####", V1, "...#####", V1),
    0xD6: (E, E, "..######", V2, V2), 0xD7: (V2, V2, H, V2, V2), 0xD8: (V1, H, V1, H, V1),
    0xD9: (V1, V1, "####....", E, E), 0xDA: (E, E, "...#####", V1, V1),
}


def box(patterns):
    top, r7, r8, r9, bottom = patterns
    return rows_of([top] * 7 + [r7, r8, r9] + [bottom] * 6, 0)


def repeated(pair):
    return list(pair) * (ROWS // 2)


COMMON = {
    0xB0: ("light shade", repeated((0x11, 0x44))),
    0xB1: ("medium shade", repeated((0x55, 0xAA))),
    0xB2: ("dark shade", repeated((0xDD, 0x77))),
    0xDB: ("full block", [0xFF] * ROWS),
    0xFE: ("black square", [0] * 4 + [0x7C] * 7 + [0] * 5),
}

# The player screen's own shapes.
SCREEN_ONLY = {
    0x9F: ("copyright sign", [0x00, 0x00, 0x3C, 0x42, 0x81, 0x99, 0xA1, 0xA1,
                              0x99, 0x81, 0x42, 0x3C, 0x00, 0x00, 0x00, 0x00]),
    0xA8: ("blank", [0] * ROWS),
    0xFA: ("small centred dot", [0] * 8 + [0x18] + [0] * 7),
    0xFF: ("lamp", [0, 0, 0, 0, 0x38, 0x4C, 0x5C, 0x7C, 0x7C, 0x7C, 0x38, 0, 0, 0, 0, 0]),
}
for n in range(8):
    SCREEN_ONLY[0xA0 + n] = (f"bar {n + 1} pixels wide", [(0xFF00 >> (n + 1)) & 0xFF] * ROWS)

# The built-in font's code-page-437 shapes at those codes (font_drawings_rom.txt).
ROM_ONLY_DRAWINGS_FILE = os.path.join(HERE, "font_drawings_rom.txt")


def build():
    glyphs, names = parse(read(DRAWINGS_FILE))
    for code, (base, accent) in ACCENTED.items():
        glyphs[code] = accented(glyphs, base, accent)
        names[code] = f"{base} with {accent}"
    for code, patterns in BOXES.items():
        glyphs[code] = box(patterns)
        names[code] = "box drawing"
    for code, (name, rows) in COMMON.items():
        glyphs[code], names[code] = rows, name
    for code, name in ((0x00, "blank"), (0x20, "space")):
        glyphs[code], names[code] = [0] * ROWS, name

    rom, rom_names = dict(glyphs), dict(names)
    extra, extra_names = parse(read(ROM_ONLY_DRAWINGS_FILE))
    rom.update(extra)
    rom_names.update(extra_names)
    rom[0xFF], rom_names[0xFF] = [0] * ROWS, "no-break space"

    screen, screen_names = dict(glyphs), dict(names)
    for code, (name, rows) in SCREEN_ONLY.items():
        screen[code], screen_names[code] = rows, name
    return rom, rom_names, screen, screen_names


def text(path, title, glyphs, names):
    missing = [c for c in range(256) if c not in glyphs]
    if missing:
        raise SystemExit(f"{path}: glyphs missing: {' '.join('%02X' % c for c in missing)}")
    lines = [f"; {title}: 256 glyphs of 8x16 pixels, '#' set, '.' clear, top row first"]
    for code in range(256):
        lines.append(f"glyph {code:02X} {names[code]}")
        for bits in glyphs[code]:
            lines.append("".join("#" if bits & (0x80 >> x) else "." for x in range(8)))
    return "\n".join(lines) + "\n"


def main(argv):
    rom, rom_names, screen, screen_names = build()
    fonts = [(os.path.join("pc", "rom_font.txt"), "built-in adapter font", rom, rom_names),
             (os.path.join("display", "screen_font.txt"), "program font", screen, screen_names)]
    check = argv == ["--check"]
    if argv and not check:
        sys.exit(__doc__)
    differing = 0
    for path, title, glyphs, names in fonts:
        made = text(path, title, glyphs, names)
        full = os.path.join(ROOT, path)
        if not check:
            with open(full, "w") as out:
                out.write(made)
            continue
        with open(full) as current:
            if current.read() != made:
                print(f"{path} differs from the drawings in tools/make_fonts.py")
                differing += 1
    if check and not differing:
        print("both fonts are as the drawings make them")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
