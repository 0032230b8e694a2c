"""Writes small PDFs whose only content is invisible text in the glyph-less font.

The font is the program's own pdf.ttf, embedded as Tesseract's PDF output does:
a Type0 font, Identity-H encoding, a CIDFontType2 descendant whose CIDToGIDMap
sends every code to glyph 1, and a ToUnicode CMap mapping each 2-byte code to
the same UTF-16 value. So a string is shown as its UTF-16 code units in hex, and
every code advances by half an em (500/1000), scaled with Tz to a word's width.

Coordinates given to Page are in user-space units (points unless the page has
a /UserUnit) with the origin at the top-left corner of the displayed page
(crop box), the frame the reader harness reports in.
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = os.path.join(HERE, "..", "..", "src", "pdf", "fonts", "pdf.ttf")
# pdf.ttf: 2048 units per em, advance 1024, ascent 1638, descent 410.
ADVANCE = 0.5
ASCENT = 0.8
DESCENT = 0.2

TO_UNICODE = b"""/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def
/CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
1 beginbfrange
<0000> <FFFF> <0000>
endbfrange
endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""


def hex_codes(text):
    """The string operand that shows `text` in the glyph-less font."""
    return "<" + text.encode("utf-16-be").hex().upper() + ">"


def text_string(text):
    """A PDF text string (as in ActualText): UTF-16BE with its byte-order mark."""
    return "<FEFF" + text.encode("utf-16-be").hex().upper() + ">"


def tz_for(text, width, size):
    """Horizontal scaling (percent) that makes `text` span `width` points."""
    n = len(text.encode("utf-16-be")) // 2
    return 100.0 * width / (n * ADVANCE * size) if n else 100.0


def fmt(v):
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return s if s not in ("-0", "") else "0"


class Page:
    """One page: a media box, an optional crop box and /Rotate, and content."""

    def __init__(self, width, height, crop=None, rotate=0, user_unit=1):
        self.media = (0, 0, width, height)
        self.crop = crop  # (x0, y0, x1, y1) in PDF user space, or None
        self.rotate = rotate
        self.user_unit = user_unit  # points per user-space unit
        self.ops = []

    def box(self):
        return self.crop or self.media

    def to_user(self, x, y):
        """Top-left display coordinates (unrotated page) to PDF user space."""
        bx0, by0, bx1, by1 = self.box()
        return bx0 + x, by1 - y

    def baseline(self, top, size):
        """The baseline (user space y) of text whose box starts at `top`."""
        return self.to_user(0, top + ASCENT * size)[1]

    def word(self, text, x0, top, width, size, codes=None):
        """Shows `codes` (default `text`) on the box x0..x0+width, top..top+size,
        in its own BT/ET."""
        codes = text if codes is None else codes
        x, y = self.to_user(x0, 0)[0], self.baseline(top, size)
        self.ops.append(
            f"BT 3 Tr /F1 {fmt(size)} Tf {fmt(tz_for(codes, width, size))} Tz "
            f"1 0 0 1 {fmt(x)} {fmt(y)} Tm {hex_codes(codes)} Tj ET"
        )

    def raw(self, op):
        self.ops.append(op)

    def content(self):
        return ("\n".join(self.ops) + "\n").encode("ascii")


class Writer:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, data, extra="", compress=False):
        if compress:
            data = zlib.compress(data, 9)
            extra += " /Filter /FlateDecode"
        return self.add(f"<< /Length {len(data)}{extra} >>\nstream\n".encode() + data + b"\nendstream")

    def write(self, path, pages):
        with open(FONT, "rb") as f:
            ttf = f.read()
        font_file = self.stream(ttf, f" /Length1 {len(ttf)}")
        cid_to_gid = self.stream(b"\x00\x01" * 65536, compress=True)
        to_unicode = self.stream(TO_UNICODE)
        descriptor = self.add(
            f"<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 "
            f"/FontBBox [0 -200 500 800] /ItalicAngle 0 /Ascent 800 /Descent -200 "
            f"/CapHeight 800 /StemV 80 /FontFile2 {font_file} 0 R >>".encode()
        )
        cid_font = self.add(
            f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
            f"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
            f"/FontDescriptor {descriptor} 0 R /DW 500 /CIDToGIDMap {cid_to_gid} 0 R >>".encode()
        )
        font = self.add(
            f"<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H "
            f"/DescendantFonts [{cid_font} 0 R] /ToUnicode {to_unicode} 0 R >>".encode()
        )
        pages_id = len(self.objects) + 1 + 2 * len(pages)
        kids = []
        for page in pages:
            content = self.stream(page.content())
            extra = ""
            if page.crop:
                extra += " /CropBox [" + " ".join(fmt(v) for v in page.crop) + "]"
            if page.rotate:
                extra += f" /Rotate {page.rotate}"
            if page.user_unit != 1:
                extra += f" /UserUnit {fmt(page.user_unit)}"
            media = " ".join(fmt(v) for v in page.media)
            page_dict = (
                f"<< /Type /Page /Parent {pages_id} 0 R /MediaBox [{media}]{extra} "
                f"/Resources << /Font << /F1 {font} 0 R >> >> /Contents {content} 0 R >>"
            )
            kids.append(self.add(page_dict.encode()))
        assert self.add(
            f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>".encode()
        ) == pages_id
        catalog = self.add(f"<< /Type /Catalog /Pages {pages_id} 0 R >>".encode())
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += f"{i} 0 obj\n".encode() + body + b"\nendobj\n"
        xref = len(out)
        out += f"xref\n0 {len(self.objects) + 1}\n0000000000 65535 f \n".encode()
        for off in offsets:
            out += f"{off:010d} 00000 n \n".encode()
        out += (
            f"trailer\n<< /Size {len(self.objects) + 1} /Root {catalog} 0 R >>\n"
            f"startxref\n{xref}\n%%EOF\n"
        ).encode()
        with open(path, "wb") as f:
            f.write(out)


def write_pdf(path, pages):
    Writer().write(path, pages)
