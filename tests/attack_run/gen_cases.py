#!/usr/bin/env python3
"""Hostile inputs for a manual attack run: writes every case into OUT (argv[1])."""
import os, struct, subprocess, sys, zlib
OUT = sys.argv[1] if len(sys.argv) > 1 else "/tmp/atk/cases"
os.makedirs(OUT, exist_ok=True)
W = lambda n, b: open(os.path.join(OUT, n), "wb").write(b)
sh = lambda c: subprocess.run(c, shell=True, check=True, cwd=OUT)

def pdf(objs, root=1, trailer_extra=b"", bad_xref=False):
    """objs: list of bytes bodies, object i+1. Returns a classic-xref PDF."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"); offs = []
    for i, body in enumerate(objs):
        offs.append(len(out)); out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offs: out += b"%010d 00000 n \n" % ((o + 7) if bad_xref else o)
    out += b"trailer\n<< /Size %d /Root %d 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, root, trailer_extra, x)
    return bytes(out)

def stream(d, extra=b""):
    return b"<< /Length %d %s>>\nstream\n" % (len(d), extra) + d + b"\nendstream"

TEXT = b"BT /F1 36 Tf 72 700 Td (Bonjour le monde facture) Tj ET"
def font(): return b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"

# A page drawn as one JPEG image (the usual scan), 1240x1754 at 150 dpi -> A4.
sh("convert -size 1240x1754 xc:white -font DejaVu-Sans -pointsize 40 -fill black "
   "-annotate +100+200 'Bonjour le monde facture 2027' -annotate +100+300 'Deuxieme ligne de texte lisible' base.png")
sh("convert base.png -quality 80 base.jpg")
JPG = open(os.path.join(OUT, "base.jpg"), "rb").read()
def img_page(mediabox=b"[0 0 595.2 841.9]", extra=b"", imgdict=b"/Filter /DCTDecode /ColorSpace /DeviceGray /BitsPerComponent 8", data=JPG, w=1240, h=1754, kids_count=b"1"):
    return [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count " + kids_count + b" >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox " + mediabox + b" /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R " + extra + b">>",
            stream(b"q 595.2 0 0 841.9 0 0 cm /Im0 Do Q"),
            stream(data, b"/Type /XObject /Subtype /Image /Width %d /Height %d " % (w, h) + imgdict + b" ")]

W("p01_good.pdf", pdf(img_page()))
W("p02_huge_count.pdf", pdf(img_page(kids_count=b"2000000000")))
# Kids loops back to the Pages node itself.
o = img_page(); o[1] = b"<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>"; W("p03_tree_cycle.pdf", pdf(o))
W("p04_bad_xref.pdf", pdf(img_page(), bad_xref=True))
W("p05_truncated.pdf", pdf(img_page())[: len(pdf(img_page())) // 2])
for r in (b"45", b"-90", b"450", b"(x)"):
    W("p06_rotate_%s.pdf" % r.decode().strip("()").replace("-", "m"), pdf(img_page(extra=b"/Rotate " + r + b" ")))
W("p07_mediabox_zero.pdf", pdf(img_page(mediabox=b"[0 0 0 0]")))
W("p08_mediabox_huge.pdf", pdf(img_page(mediabox=b"[0 0 14400 14400]")))
W("p09_mediabox_neg.pdf", pdf(img_page(mediabox=b"[595 842 0 0]")))
o = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count 0 >>"]; W("p10_zero_pages.pdf", pdf(o))
# Inline image of 200x40 gray noise plus text
inl = b"q 400 0 0 80 72 500 cm BI /W 200 /H 40 /BPC 8 /CS /G ID " + bytes((x * 7) % 256 for x in range(8000)) + b"\nEI Q " + TEXT
W("p11_inline_image.pdf", pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    stream(inl), font()]))
# Type3 font whose glyph procedure draws itself recursively
t3 = b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] /Resources << /Font << /F1 5 0 R >> >> >>"
W("p12_type3_recursive.pdf", pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    stream(b"BT /F1 48 Tf 72 600 Td (aaaaaaaa) Tj ET"), t3, stream(b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f BT /F1 1 Tf (a) Tj ET")]))
# Garbage JBIG2 / JPX / CCITT streams in place of the image
W("p13_jbig2_garbage.pdf", pdf(img_page(imgdict=b"/Filter /JBIG2Decode /ColorSpace /DeviceGray /BitsPerComponent 1", data=os.urandom(3000))))
W("p14_jpx_garbage.pdf", pdf(img_page(imgdict=b"/Filter /JPXDecode", data=b"\x00\x00\x00\x0cjP  \r\n\x87\n" + os.urandom(3000))))
# Real CCITT G4 from a TIFF strip
sh("convert base.png -monochrome -compress Group4 -define tiff:rows-per-strip=100000 g4.tif")
t = open(os.path.join(OUT, "g4.tif"), "rb").read()
def tiff_tag(t, tag):
    off = struct.unpack("<I", t[4:8])[0]; n = struct.unpack("<H", t[off:off+2])[0]
    for i in range(n):
        e = t[off+2+12*i: off+14+12*i]; tg, typ, cnt = struct.unpack("<HHI", e[:8])
        if tg == tag: return struct.unpack("<I", e[8:12])[0] if typ == 4 else struct.unpack("<H", e[8:10])[0]
so, sc = tiff_tag(t, 273), tiff_tag(t, 279)
W("p15_ccitt.pdf", pdf(img_page(imgdict=b"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1240 /Rows 1754 /BlackIs1 false >> /ColorSpace /DeviceGray /BitsPerComponent 1", data=t[so:so+sc])))
W("p16_ccitt_wrong_columns.pdf", pdf(img_page(imgdict=b"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 99999 /Rows 1754 >> /ColorSpace /DeviceGray /BitsPerComponent 1", data=t[so:so+sc])))
# Image that claims huge dimensions (decompression bomb in a flate stream)
bomb = zlib.compress(b"\xff" * (20000 * 2000), 9)
W("p17_flate_bomb_image.pdf", pdf(img_page(imgdict=b"/Filter /FlateDecode /ColorSpace /DeviceGray /BitsPerComponent 8", data=bomb, w=20000, h=20000)))
# Annotations: a link and a free-text with appearance
o = img_page(extra=b"/Annots [6 0 R 7 0 R] ")
o += [b"<< /Type /Annot /Subtype /Link /Rect [0 0 100 100] /A << /S /URI /URI (http://example.invalid) >> >>",
      b"<< /Type /Annot /Subtype /FreeText /Rect [100 100 400 200] /Contents (Note annotee) /DA (/Helv 12 Tf 0 g) >>"]
W("p18_annots.pdf", pdf(o))
# Many pages: 60 pages (good multipage with object streams)
sh("qpdf --empty --pages " + " ".join(["p01_good.pdf"] * 6) + " -- p19_six_pages.pdf")
sh("qpdf --object-streams=generate p19_six_pages.pdf p20_objstreams.pdf")
sh("qpdf --encrypt '' owner 256 -- p01_good.pdf p21_enc_empty_user.pdf")
sh("qpdf --encrypt secret owner 256 -- p01_good.pdf p22_enc_user_pw.pdf")
sh("qpdf --allow-weak-crypto --encrypt '' owner 40 -- p01_good.pdf p23_enc_rc4_40.pdf")
# Pages of mixed sizes and rotations (sizes must survive)
o = img_page(); o[1] = b"<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"
o += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Rotate 90 /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>"]
W("p24_mixed_sizes.pdf", pdf(o))
# Inherited MediaBox / Resources only on the Pages node
o = img_page(); o[1] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] /Rotate 270 >>"
o[2] = b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>"
W("p25_inherited.pdf", pdf(o))

# ---- images
sh("convert base.png -depth 16 -define png:bit-depth=16 i01_16bit.png")
sh("convert base.png -colors 4 -type Palette PNG8:i02_palette.png")
sh("convert base.png -colorspace CMYK -compress lzw i03_cmyk.tif")
sh("convert base.png -depth 16 -compress zip i04_16bit.tif")
sh("convert -size 1x1 xc:white i05_1x1.png")
sh("convert base.png -orient RightTop i07_orient.tif")
sh("convert base.png -density 0 -units PixelsPerInch i08_dpi0.tif || convert base.png i08_dpi0.tif")
sh("convert base.png base.png base.png -compress Group4 -monochrome i09_3pages.tif")
sh("convert base.png -alpha on -channel A -evaluate set 0 +channel i10_transparent.png")
sh("convert base.png -colorspace CMYK i11_cmyk.jpg")
sh("convert base.png -interlace Plane i12_progressive.jpg")
# PNG with a forged huge IHDR (65535x65535) and a tiny IDAT
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png_hdr = b"\x89PNG\r\n\x1a\n"
W("i13_huge_ihdr.png", png_hdr + chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"\0" * 65536)) + chunk(b"IEND", b""))
# PNG bomb: 20000x20000 gray, all real data (compresses to ~400 KB)
raw = (b"\0" + b"\xff" * 20000) * 20000
W("i14_png_bomb.png", png_hdr + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
del raw
W("i06_wide_strip.png", png_hdr + chunk(b"IHDR", struct.pack(">IIBBBBB", 60000, 1, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(b"\0" + b"\x80" * 60000)) + chunk(b"IEND", b""))
b = open(os.path.join(OUT, "base.png"), "rb").read(); W("i15_truncated.png", b[: len(b) // 2])
W("i16_truncated.jpg", JPG[: len(JPG) // 2])
W("i17_zero_len.png", b"")
# Polyglots: a PDF named .png, a PNG named .pdf, a JPEG named .tif
W("i18_pdf_named.png", pdf(img_page()))
W("i19_png_named.pdf", b)
W("i20_jpg_named.tif", JPG)
# TIFF with a zero width and an IFD loop
tt = bytearray(open(os.path.join(OUT, "i09_3pages.tif"), "rb").read())
W("i21_tiff_truncated.tif", bytes(tt[: len(tt) * 2 // 3]))
# A born-digital page with a short text (under 40 bytes) and nothing else, and one with a long text
def textpage(content):
    return pdf([b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        stream(content), font()])
W("p26_short_text_only.pdf", textpage(TEXT))
W("p27_long_text_only.pdf", textpage(b"BT /F1 24 Tf 72 700 Td (Bonjour le monde facture numero 2027 pour le client) Tj 0 -40 Td (Deuxieme ligne du document de test) Tj ET"))
# Inherited MediaBox and Rotate, with the image fitted to the inherited box
o = img_page(); o[1] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595.2 841.9] /Rotate 180 >>"
o[2] = b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>"
W("p25_inherited.pdf", pdf(o))
# The same short text beside an inline image of flat gray (no binary surprise in the data)
W("p28_inline_flat.pdf", textpage(b"q 400 0 0 80 72 500 cm BI /W 200 /H 40 /BPC 8 /CS /G ID " + b"\x80" * 8000 + b"\nEI Q " + TEXT))
W("p29_inline_after_text.pdf", textpage(TEXT + b" q 400 0 0 80 72 500 cm BI /W 200 /H 40 /BPC 8 /CS /G ID " + bytes((x * 7) % 256 for x in range(8000)) + b"\nEI Q"))
# The stored-image path: images whose look on the page is not the stored bytes
sh("convert base.png -colorspace CMYK -quality 80 cmyk.jpg")
CMYK = open(os.path.join(OUT, "cmyk.jpg"), "rb").read()
W("p30_dct_cmyk.pdf", pdf(img_page(imgdict=b"/Filter /DCTDecode /ColorSpace /DeviceCMYK /BitsPerComponent 8", data=CMYK)))
W("p31_dct_decode_inverted.pdf", pdf(img_page(imgdict=b"/Filter /DCTDecode /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]")))
o = img_page(); o[3] = stream(b"q -595.2 0 0 841.9 595.2 0 cm /Im0 Do Q"); W("p32_mirrored.pdf", pdf(o))
o = img_page(); o[3] = stream(b"q 595.2 0 0 -841.9 0 841.9 cm /Im0 Do Q"); W("p33_flipped_v.pdf", pdf(o))
o = img_page(); o[3] = stream(b"q 0 841.9 -595.2 0 595.2 0 cm /Im0 Do Q"); W("p34_cm_rotated.pdf", pdf(o))
o = img_page(); o[3] = stream(b"q 297.6 0 0 420.95 0 0 cm /Im0 Do Q"); W("p35_quarter_image.pdf", pdf(o))
o = img_page(); o[3] = stream(b"q 595.2 0 0 841.9 0 0 cm /Im0 Do Q 1 0 0 rg 0 0 595 420 re f"); W("p36_image_then_cover.pdf", pdf(o))
# Gray JPEG declared RGB
W("p37_dct_wrong_cs.pdf", pdf(img_page(imgdict=b"/Filter /DCTDecode /ColorSpace /DeviceRGB /BitsPerComponent 8")))
# An image with a soft mask that hides it all
o = img_page(imgdict=b"/Filter /DCTDecode /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R")
o.append(stream(zlib.compress(b"\0" * (62 * 88)), b"/Type /XObject /Subtype /Image /Width 62 /Height 88 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "))
W("p38_smask_hidden.pdf", pdf(o))
# A redaction: a black box drawn over the scan's first line
o = img_page(); o[3] = stream(b"q 595.2 0 0 841.9 0 0 cm /Im0 Do Q 0 g 30 720 560 60 re f"); W("p39_redacted_line.pdf", pdf(o))
# ---- more image oddities
sh("convert base.png -monochrome -define tiff:photometric=min-is-white -compress fax j01_miniswhite_fax.tif")
sh("convert base.png -define tiff:tile-geometry=256x256 -compress zip j02_tiled.tif")
sh("convert base.png -colors 16 -type Palette -depth 4 j03_palette4.tif")
sh("convert base.png -compress jpeg j04_jpeg_in_tiff.tif")
sh("convert base.png -density 1 -units PixelsPerInch j05_1dpi.png")
sh("convert base.png -density 60000 -units PixelsPerInch j06_60000dpi.png")
sh("convert base.png -flip -define bmp:format=bmp3 j07.bmp")
sh("convert base.png -monochrome j08_1bit.bmp")
sh("convert base.png \\( base.png -negate \\) -delay 10 j09_anim.gif")
sh("convert base.png -quality 70 j10.webp || true")
sh("convert base.png \\( base.png -rotate 90 \\) \\( -size 10x10 xc:white \\) -compress lzw j11_mixed_pages.tif")
# TIFF whose first IFD points to itself as the next one (an IFD loop)
t = bytearray(open(os.path.join(OUT, "j02_tiled.tif"), "rb").read())
off = struct.unpack("<I", t[4:8])[0]; cnt = struct.unpack("<H", t[off:off+2])[0]
t[off + 2 + 12 * cnt: off + 6 + 12 * cnt] = struct.pack("<I", off); W("j12_ifd_loop.tif", bytes(t))
# JPEG with a forged SOF of 65000x65000
j = bytearray(JPG); k = j.find(b"\xff\xc0")
if k < 0: k = j.find(b"\xff\xc2")
j[k + 5: k + 9] = struct.pack(">HH", 65000, 65000); W("j13_jpeg_huge_sof.jpg", bytes(j))
# EXIF orientation 6 in a JPEG
sh("convert base.jpg -orient RightTop j14_exif_orient6.jpg")
# A landscape scan whose text runs top to bottom (the page was fed sideways), no /Rotate
sh("convert base.png -rotate 90 -quality 80 sideways.jpg")
SW = open(os.path.join(OUT, "sideways.jpg"), "rb").read()
o = img_page(mediabox=b"[0 0 841.9 595.2]", data=SW, w=1754, h=1240); o[3] = stream(b"q 841.9 0 0 595.2 0 0 cm /Im0 Do Q")
W("p40_sideways_scan.pdf", pdf(o))
sh("convert base.png -rotate 180 -quality 80 upside.jpg")
W("p41_upside_down_scan.pdf", pdf(img_page(data=open(os.path.join(OUT, "upside.jpg"), "rb").read())))
# Images whose text does not read upright, and densities
sh("convert base.png -rotate 90 k01_sideways.png")
sh("convert base.png -rotate 90 -quality 80 k02_sideways.jpg")
sh("convert base.png -rotate 180 k03_upside.png")
sh("convert base.png -density 150 -units PixelsPerInch k04_150dpi.png")
sh("convert base.png -density 59 -units PixelsPerCentimeter k05_150dpi_cm.png")
# Tiled TIFFs: edge tiles, tiles that fit exactly, uncompressed, RGB
sh("convert base.png -extent 1280x1792 -define tiff:tile-geometry=256x256 -compress zip l01_tiled_exact.tif")
sh("convert base.png -define tiff:tile-geometry=256x256 -compress none l02_tiled_raw.tif")
sh("convert base.png -type TrueColor -define tiff:tile-geometry=256x256 -compress lzw l03_tiled_rgb.tif")
