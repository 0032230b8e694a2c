#!/usr/bin/python3
"""Writes the starting inputs of the fuzz targets into fuzz/corpus/<name>/.

Run once by hand; the fuzzer's own finds are kept only after minimising.
Needs python3-pil and the Noto Arabic fonts."""
import io
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
FONT = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def drawn(text, size=30, w=150, h=48, font=FONT):
    """A word drawn black on white, as (width, height, packed bits, ink box)
    for the image format of the fuzz targets (1 bit a pixel, set is black)."""
    img = Image.new("L", (w, h), 255)
    ImageDraw.Draw(img).text((6, -8), text, font=ImageFont.truetype(font, size), fill=0)
    px = list(img.getdata())
    bits = bytearray((w * h + 7) // 8)
    for i, v in enumerate(px):
        if v < 160:
            bits[i // 8] |= 1 << (i % 8)
    x0, y0, x1, y1 = Image.eval(img, lambda v: 255 - v).getbbox()
    return w, h, bytes(bits), (max(0, x0 - 2), max(0, y0 - 2), min(w, x1 + 2), min(h, y1 + 2))


def image_bytes(w, h, bits):
    return bytes([w - 1, h - 1, 0]) + bits


def tsv(words):
    head = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n"
    rows = [f"5\t1\t1\t1\t1\t{i + 1}\t{x}\t{y}\t{bw}\t{bh}\t91\t{t}\n" for i, (x, y, bw, bh, t) in enumerate(words)]
    return head + "".join(rows)


def main():
    w, h, bits, box = drawn("١٢٣")
    img = image_bytes(w, h, bits)
    x0, y0, x1, y1 = box
    # digits_glyphs: box, threshold, image
    put("digits_glyphs", "drawn_123", struct.pack("<hhhhB", x0, y0, x1, y1, 160) + img)
    put("digits_glyphs", "whole_image", struct.pack("<hhhhB", 0, 0, w, h, 129) + img)
    put("digits_glyphs", "outside", struct.pack("<hhhhB", -5, -5, 400, 30, 185) + img)
    naskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"
    w2, h2, bits2, box2 = drawn("٤٥٦٧", 40, 150, 48, naskh)
    put("digits_glyphs", "drawn_4567", struct.pack("<hhhhB", *box2, 160) + image_bytes(w2, h2, bits2))
    w3, h3, bits3, box3 = drawn("٨٩٫٢", 36)
    put("digits_glyphs", "separator", struct.pack("<hhhhB", *box3, 160) + image_bytes(w3, h3, bits3))

    # digits_rewrite: flag, image, text NUL table
    table = tsv([(100, 5, 40, 30, "المبلغ"), (x0, y0, x1 - x0, y1 - y0, "128")])
    put("digits_rewrite", "one_word", b"\0" + img + "المبلغ 128\n".encode() + b"\0" + table.encode())
    table2 = tsv([(0, 0, 4, 20, "المبلغ"), (x0, y0, x1 - x0, y1 - y0, "lzE"), (120, 0, 20, 20, "x\ty")])
    put("digits_rewrite", "label_words", b"\0" + img + "المبلغ\nlzE x\ty\n".encode() + b"\0" + table2.encode())
    put("digits_rewrite", "no_image", b"\1" + bytes([0, 0, 1, 255]) + "أ ١٢٨\nب 450\n".encode() + b"\0" +
        tsv([(1, 1, 40, 20, "١٢٨"), (1, 30, 40, 20, "450")]).encode())

    # saved_state: reglages NUL liste
    put("saved_state", "full",
        '{"dir":"/tmp/x","langs":"fra+ara","dpi":400,"outputs":["pdf","txt"],"rotate":true,'
        '"keepText":false,"lang":"ar"}\0'
        '[{"id":"0123456789ab","name":"a.pdf","src":"/nonexistent/a.pdf","kind":"pdf","status":"termine",'
        '"pages":3,"done":3,"kept":1,"langs":"ara","dpi":300,"rotate":false,"outputs":["docx"],'
        '"outPDF":"/o/a.pdf","chars":12,"error":"","numReview":true,"numChanges":2,"added":1,"secs":4},'
        '{"ID":"ffffffffffff","Status":"encours","Src":"/etc/hostname","Kind":"image"},'
        '{"id":"../../etc","status":"erreur"},5,null]')
    put("saved_state", "wrong_types", '{"DPI":"300","Outputs":"pdf","Rotate":1}\0{"id":"x"}')

    # request_object: a JSON body
    put("request_object", "id", '{"id":"0123456789ab","kind":"pdf"}')
    put("request_object", "nested", '{"id":["a",{"b":[1,2.5e300,null]}],"x":"\\u00e9\\ud83d\\ude00"} trailing')
    put("request_object", "bad_id", '{"id":"../x"}')

    # upload: flags, Content-Type, [Content-Length], [limits], steps
    def s(x):
        x = x.encode() if isinstance(x, str) else x
        return bytes([len(x)]) + x
    ctype = s("multipart/form-data; boundary=XyZ")
    def part(name, filename, ptype):
        return b"\0" + s(name) + s(filename) + s(ptype)
    def chunk(data):
        data = data.encode() if isinstance(data, str) else data
        return b"\1" + bytes([len(data)]) + data
    opts = b"\x10" + s("") + s("") + s("")
    put("upload", "two_docs", b"\0" + ctype + part("files", "scan.pdf", "application/pdf") + chunk("%PDF-1.4 x") +
        chunk("more") + part("files", "dir\\photo.PNG", "image/png") + chunk("\x89PNG") + opts +
        chunk('{"langs":"ara","dpi":400,"rotate":true,"outputs":["txt","bad"]}'))
    put("upload", "not_pdf", b"\0" + ctype + part("f", "a.pdf", "") + chunk("%PDx") + part("f", "b.txt", "") +
        chunk("x"))
    put("upload", "broken", b"\0" + ctype + part("f", "a.jpg", "") + chunk("abc") + b"\3")
    put("upload", "limit", b"\x18" + ctype + s("120") + struct.pack("<H", 90) + part("f", "a.tif", "") +
        chunk("y" * 80))

    # docx_pages: pages split by NUL
    put("docx_pages", "pages", "Bonjour & <adieu>\n\nسلام ١٢٣\x00\x00page\ttrois\x01\x0b\xef\xbf\xbe".encode()
        + b"\xff\xfe bad \xc3(")

    put("tool_rotate", "osd", "Page number: 0\nOrientation in degrees: 270\nRotate: 90\n"
        "Orientation confidence: 9.8\nScript: Arabic\n")
    put("tool_rotate", "odd", "Rotate:   -180 \r\nRotate: 90\n")
    put("tool_pages", "pdfinfo", "Title:          x\nPages:          12\nEncrypted:      no\n")
    put("tool_pages", "odd", "Pages: +7\nPages:\t99999999999999999999\n")

    # image_frames: small images over the target's cap of 64 x 64 pixels
    for name, data in frames():
        put("image_frames", name, data)


def frames():
    """Each format and layout the frame readers take, a few kilobytes each."""
    img = Image.new("L", (120, 90), 235)
    ImageDraw.Draw(img).rectangle((0, 0, 59, 44), fill=20)
    rgb = img.convert("RGB")
    one = img.point(lambda v: 255 if v > 128 else 0).convert("1")
    out = []

    def save(name, image, fmt, **options):
        buf = io.BytesIO()
        image.save(buf, fmt, **options)
        out.append((name, buf.getvalue()))

    save("grey.bmp", img, "BMP")
    save("rgb.bmp", rgb, "BMP")
    save("bilevel.bmp", one, "BMP")
    save("grey.tif", img, "TIFF", compression="tiff_adobe_deflate")
    save("g4.tif", one, "TIFF", compression="group4")
    save("rgb.tif", rgb, "TIFF", compression="tiff_lzw")
    save("jpeg.tif", rgb, "TIFF", compression="jpeg")
    save("two.tif", img, "TIFF", save_all=True, append_images=[rgb])
    save("grey.gif", img, "GIF")
    save("laced.gif", img, "GIF", interlace=True)
    save("two.gif", img, "GIF", save_all=True, append_images=[rgb.convert("P")])
    save("grey.png", img, "PNG")
    save("grey.jpg", img, "JPEG")
    # Top-down: the height negated, the rows reversed.
    bmp = bytearray(out[0][1])
    w, h = struct.unpack_from("<ii", bmp, 18)
    start = struct.unpack_from("<I", bmp, 10)[0]
    stride = (w * 8 + 31) // 32 * 4
    rows = [bytes(bmp[start + i * stride:start + (i + 1) * stride]) for i in range(h)]
    struct.pack_into("<i", bmp, 22, -h)
    bmp[start:start + h * stride] = b"".join(reversed(rows))
    out.append(("topdown.bmp", bytes(bmp)))
    return out


if __name__ == "__main__":
    sys.exit(main())
