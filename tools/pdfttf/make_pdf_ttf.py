#!/usr/bin/env python3
"""Builds pdf.ttf, the glyph-less TrueType font of the searchable PDF's text layer.

The recognised text of a page is drawn as an invisible layer over the page; the font only has to exist and give every character the same
advance. So it holds two glyphs, 2048 units per em, advance 1024, and nothing
but the required tables. Its only name text is "Version 1.0". .notdef is empty;
the glyph every character maps to is a rectangle spanning its advance from the
descent to the ascent. It is never painted (the layer uses text rendering mode
3), but readers need the outline: MuPDF drops invisible text whose glyphs have
no extent, and PDFium gives such characters boxes of zero height.

The slanted fonts (--slant V, V from 0 to 4) are the same font with a box
half an em tall whose baseline stands V quarters of the way down it (0.02 em
from its top and bottom at the ends): a page scanned askew draws its words
with them, each at the height of its slanted word, on baselines kept level
along the line (see src/pdf/layer.cpp).

Usage: make_pdf_ttf.py [--slant V] OUT       writes the font
       make_pdf_ttf.py --check [--slant V] F  exits 1 when F differs from what we build
Only the standard library is used, so that the bytes depend on this file alone.
"""
import datetime
import struct
import sys

UNITS_PER_EM = 2048
ADVANCE = 1024
ASCENT = 1638
DESCENT = 410
NUM_GLYPHS = 2
SPACE = 0x20
VERSION_TEXT = "Version 1.0"
# Fixed, so that the bytes never change between builds.
STAMP = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)


def long_datetime(when):
    epoch = datetime.datetime(1904, 1, 1, tzinfo=datetime.timezone.utc)
    return int((when - epoch).total_seconds())


def head():
    return struct.pack(
        ">IIIIHHqqhhhhHHhhh",
        0x00010000,  # version
        0x00010000,  # fontRevision 1.0
        0,  # checkSumAdjustment, filled in last
        0x5F0F3CF5,  # magicNumber
        0x000B,  # baseline at y=0, left side bearing at x=0, integer ppem
        UNITS_PER_EM,
        long_datetime(STAMP),  # created
        long_datetime(STAMP),  # modified
        0, -DESCENT, ADVANCE, ASCENT,  # xMin yMin xMax yMax: the one rectangle
        0,  # macStyle
        8,  # lowestRecPPEM
        2,  # fontDirectionHint
        0,  # indexToLocFormat: short offsets
        0,  # glyphDataFormat
    )


def hhea():
    return struct.pack(
        ">IhhhHhhhhhh4hhH",
        0x00010000,
        ASCENT,
        -DESCENT,
        0,  # lineGap
        ADVANCE,  # advanceWidthMax
        0, 0, ADVANCE,  # minLeftSideBearing minRightSideBearing xMaxExtent
        1, 0, 0,  # caretSlopeRise caretSlopeRun caretOffset
        0, 0, 0, 0,  # reserved
        0,  # metricDataFormat
        NUM_GLYPHS,  # numberOfHMetrics
    )


def maxp():
    # Version 1.0, as TrueType outlines require: one contour of 4 points, no
    # composite glyphs and no instructions.
    return struct.pack(">IH13H", 0x00010000, NUM_GLYPHS, 4, 1, 0, 0, 2, *([0] * 8))


def os2():
    return struct.pack(
        ">HhHHH10hh10s4I4sHHHhhhHHIIhhHHH",
        3,  # version
        ADVANCE,  # xAvgCharWidth
        400,  # usWeightClass: regular
        5,  # usWidthClass: medium
        0,  # fsType: installable, so PDF files may embed it
        1331, 1229, 0, 154,  # subscript x size, y size, x offset, y offset
        1331, 1229, 0, 717,  # superscript
        102, 512,  # strikeout size, position
        0,  # sFamilyClass
        bytes(10),  # panose: any
        1, 0, 0, 0,  # ulUnicodeRange: Basic Latin
        b"NONE",  # achVendID
        0x0040,  # fsSelection: regular
        SPACE, SPACE,  # usFirstCharIndex usLastCharIndex
        ASCENT, -DESCENT, 0,  # sTypoAscender sTypoDescender sTypoLineGap
        ASCENT, DESCENT,  # usWinAscent usWinDescent
        1, 0,  # ulCodePageRange: Latin 1
        0, 0,  # sxHeight sCapHeight
        0, SPACE, 1,  # usDefaultChar usBreakChar usMaxContext
    )


def hmtx():
    return struct.pack(">" + "Hh" * NUM_GLYPHS, *([ADVANCE, 0] * NUM_GLYPHS))


def box_glyph():
    # One contour of four on-curve points, counter-clockwise from the bottom
    # left; coordinates are deltas, each stored as a signed 16-bit number.
    points = [(0, -DESCENT), (ADVANCE, -DESCENT), (ADVANCE, ASCENT), (0, ASCENT)]
    data = struct.pack(">hhhhh", 1, 0, -DESCENT, ADVANCE, ASCENT)
    data += struct.pack(">HH", len(points) - 1, 0)  # endPtsOfContours, no instructions
    data += bytes([0x01] * len(points))  # on curve, 16-bit x and y deltas
    xs = [x - px for (x, _), (px, _) in zip(points, [(0, 0)] + points)]
    ys = [y - py for (_, y), (_, py) in zip(points, [(0, 0)] + points)]
    data += struct.pack(">%dh" % len(xs), *xs) + struct.pack(">%dh" % len(ys), *ys)
    return data + bytes(-len(data) % 4)


def loca():
    # Short offsets (half the byte offset): .notdef is empty, glyph 1 is the box.
    return struct.pack(">3H", 0, 0, len(box_glyph()) // 2)


def glyf():
    return box_glyph()


def cmap():
    # Format 4 with the space on glyph 1 and the closing 0xFFFF segment;
    # shared by the Unicode and the Windows Unicode BMP records.
    seg_count = 2
    ends = [SPACE, 0xFFFF]
    starts = [SPACE, 0xFFFF]
    deltas = [(1 - SPACE) & 0xFFFF, 1]
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * seg_count, 0, 2 * seg_count, 4, 1, 0)
    sub += struct.pack(">2H", *ends) + struct.pack(">H", 0)
    sub += struct.pack(">2H", *starts) + struct.pack(">2H", *deltas) + struct.pack(">2H", 0, 0)
    records = [(0, 3), (3, 1)]
    offset = 4 + 8 * len(records)
    out = struct.pack(">HH", 0, len(records))
    for platform, encoding in records:
        out += struct.pack(">HHI", platform, encoding, offset)
    return out + sub


def name():
    text = VERSION_TEXT.encode("utf-16-be")
    # One record: Windows, Unicode BMP, English (United States), the version string.
    return struct.pack(">HHH", 0, 1, 6 + 12) + struct.pack(">6H", 3, 1, 0x0409, 5, len(text), 0) + text


def post():
    # Version 3: no glyph names. Every advance is the same, so fixed pitch.
    return struct.pack(">IIhhIIIII", 0x00030000, 0, -205, 102, 1, 0, 0, 0, 0)


def checksum(data):
    data += bytes(-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def build():
    tables = {
        b"OS/2": os2(),
        b"cmap": cmap(),
        b"glyf": glyf(),
        b"head": head(),
        b"hhea": hhea(),
        b"hmtx": hmtx(),
        b"loca": loca(),
        b"maxp": maxp(),
        b"name": name(),
        b"post": post(),
    }
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack(">IHHHH", 0x00010000, count, power * 16, power.bit_length() - 1,
                         count * 16 - power * 16)
    directory = b""
    body = b""
    offset = len(header) + 16 * count
    head_offset = 0
    for tag in tags:
        data = tables[tag]
        if tag == b"head":
            head_offset = offset
        directory += struct.pack(">4sIII", tag, checksum(data), offset, len(data))
        padded = data + bytes(-len(data) % 4)
        body += padded
        offset += len(padded)
    font = bytearray(header + directory + body)
    adjustment = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    struct.pack_into(">I", font, head_offset + 8, adjustment)
    return bytes(font)


# The ascent of slanted font V, in font units; its descent is the rest of
# the half-em box.
SLANT_BOX = UNITS_PER_EM // 2
SLANT_FONTS = 5


def slant_ascent(v):
    return round(SLANT_BOX * (0.02 + 0.96 * v / (SLANT_FONTS - 1)))


def main(argv):
    global ASCENT, DESCENT
    argv = list(argv)
    check = len(argv) > 1 and argv[1] == "--check"
    if check:
        del argv[1]
    if len(argv) == 4 and argv[1] == "--slant" and argv[2] in [str(v) for v in range(SLANT_FONTS)]:
        ASCENT = slant_ascent(int(argv[2]))
        DESCENT = SLANT_BOX - ASCENT
        del argv[1:3]
    font = build()
    if check and len(argv) == 2:
        argv = [argv[0], "--check", argv[1]]
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            same = f.read() == font
        if not same:
            print("%s differs from the generated font; run %s %s" % (argv[2], argv[0], argv[2]))
        return 0 if same else 1
    if len(argv) != 2:
        print(__doc__)
        return 2
    with open(argv[1], "wb") as f:
        f.write(font)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
