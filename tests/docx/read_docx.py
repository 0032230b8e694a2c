"""Reads a DOCX the way a consumer does and prints what it found, one fact a line.

ENTRY name method year-month-day-hour-minute-second   (zipfile, in archive order)
PARA L|R|B text                                       (python-docx paragraphs)
FONT ascii hAnsi cs size sizeCs lang bidi             (document defaults)
PAGE width height top right bottom left header footer gutter   (twips)
"""
import sys
import zipfile

import docx
from docx.oxml.ns import qn

path = sys.argv[1]
sys.stdout.reconfigure(encoding="utf-8")

with zipfile.ZipFile(path) as z:
    for info in z.infolist():
        print("ENTRY", info.filename, info.compress_type, "-".join(map(str, info.date_time)))

d = docx.Document(path)
for p in d.paragraphs:
    if p._p.xpath("./w:r/w:br[@w:type='page']"):
        kind = "B"
    elif p._p.xpath("./w:pPr/w:bidi") and p._p.xpath("./w:r/w:rPr/w:rtl"):
        kind = "R"
    else:
        kind = "L"
    # python-docx gives a page break as "\n": a break paragraph is shown bare.
    if kind == "B":
        print("PARA B")
    else:
        print("PARA", kind, p.text)

rpr = d.styles.element.xpath("w:docDefaults/w:rPrDefault/w:rPr")[0]
fonts = rpr.find(qn("w:rFonts"))
lang = rpr.find(qn("w:lang"))
print("FONT", fonts.get(qn("w:ascii")), fonts.get(qn("w:hAnsi")), fonts.get(qn("w:cs")),
      rpr.find(qn("w:sz")).get(qn("w:val")), rpr.find(qn("w:szCs")).get(qn("w:val")),
      lang.get(qn("w:val")), lang.get(qn("w:bidi")))

s = d.sections[0]
twips = [v.twips for v in (s.page_width, s.page_height, s.top_margin, s.right_margin,
                           s.bottom_margin, s.left_margin, s.header_distance,
                           s.footer_distance, s.gutter)]
print("PAGE", *twips)
