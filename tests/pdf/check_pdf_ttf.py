#!/usr/bin/env python3
"""Reads pdf.ttf with fontTools and checks what the PDF's text layer needs.

Usage: check_pdf_ttf.py FONT. Exits 0 when the font parses (checksums
included) and has exactly the expected shape.
"""
import sys

from fontTools.ttLib import TTFont

WANT_TABLES = ["OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"]


def main(path):
    font = TTFont(path, checkChecksums=2)  # a wrong table checksum raises
    problems = []

    def want(what, have, expected):
        if have != expected:
            problems.append("%s: %r, want %r" % (what, have, expected))

    want("tables", sorted(t for t in font.keys() if t != "GlyphOrder"), WANT_TABLES)
    want("sfnt version", font.sfntVersion, "\0\1\0\0")
    want("glyphs", font["maxp"].numGlyphs, 2)
    want("units per em", font["head"].unitsPerEm, 2048)
    want("advances", sorted({adv for adv, _ in font["hmtx"].metrics.values()}), [1024])
    want("names", sorted({n.toUnicode() for n in font["name"].names}), ["Version 1.0"])
    # .notdef is empty; the glyph every character maps to is one rectangle over
    # its advance from the descent to the ascent (readers need an extent).
    order = font.getGlyphOrder()
    glyf = font["glyf"]
    want("contours of " + order[0], getattr(glyf[order[0]], "numberOfContours", 0), 0)
    mapped = font.getBestCmap().get(0x20)
    want("glyph of the space", mapped, order[1])
    box = glyf[order[1]]
    want("contours of " + order[1], box.numberOfContours, 1)
    want("outline of " + order[1], [tuple(p) for p in box.getCoordinates(glyf)[0]],
         [(0, -410), (1024, -410), (1024, 1638), (0, 1638)])
    # The whole-file checksum that head.checkSumAdjustment must balance.
    data = open(path, "rb").read()
    data += bytes(-len(data) % 4)
    total = sum(int.from_bytes(data[i:i + 4], "big") for i in range(0, len(data), 4)) & 0xFFFFFFFF
    want("file checksum", hex(total), hex(0xB1B0AFBA))
    # Writing it out again must succeed: every table decompiles and compiles.
    import io
    font.save(io.BytesIO())
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
