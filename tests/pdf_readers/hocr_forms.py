#!/usr/bin/env python3
"""Writes candidate text-layer forms of a real OCR result, for study.mjs.

Usage: hocr_forms.py PAGE.hocr DPI WIDTH_PX HEIGHT_PX OUTDIR FORM...
Takes Tesseract's lines and words (boxes, baselines, logical text) from the
hOCR of one page, lays each form of forms.py over a page of the image's size,
and writes OUTDIR/<form>.pdf and OUTDIR/forms.json with Tesseract's lines as
the expected text. Bidi marks (U+200E, U+200F) that Tesseract puts into
words are dropped: they are not text and have no place in a text layer.
"""
import html
import json
import os
import re
import sys

import forms
from glyphless_pdf import Page, write_pdf

LINE = re.compile(
    r"<span class='ocr_(?:line|textfloat|header|caption)'[^>]*title=\"bbox (\d+) (\d+) (\d+) (\d+);"
    r" baseline [-\d.]+ ([-\d.]+)[^\"]*\"[^>]*>(.*?)(?=<span class='ocr_(?:line|textfloat|header|caption)'|</p>)",
    re.S,
)
WORD = re.compile(r"<span class='ocrx_word'[^>]*title='bbox (\d+) (\d+) (\d+) (\d+);[^']*'[^>]*>(.*?)</span>", re.S)
MARKS = re.compile("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")


def read_lines(hocr, scale):
    """Lines as {"base", "size", "words": [(text, x0, x1)]}, in points."""
    lines = []
    for m in LINE.finditer(hocr):
        x0, y0, x1, y1 = map(int, m.group(1, 2, 3, 4))
        words = []
        for w in WORD.finditer(m.group(6)):
            text = MARKS.sub("", re.sub(r"<[^>]+>", "", html.unescape(w.group(5)))).strip()
            if text:
                words.append((text, int(w.group(1)) * scale, int(w.group(3)) * scale))
        if words:
            lines.append({"base": (y1 + float(m.group(5))) * scale, "size": (y1 - y0) * scale, "words": words})
    return lines


def line_spec(line):
    """A line in the shape forms.py's forms take."""
    text = " ".join(t for t, _, _ in line["words"])
    rtl, words, order = forms.bidi_words(text)
    for w, (_, x0, x1) in zip(words, line["words"]):
        w["x0"], w["x1"] = x0, x1
    top = line["base"] - forms.glyphless_pdf.ASCENT * line["size"]
    return {"text": text, "rtl": rtl, "top": top, "order": order, "words": words}


def main(hocr_path, dpi, width, height, outdir, *names):
    scale = 72 / float(dpi)
    with open(hocr_path, encoding="utf-8") as f:
        lines = read_lines(f.read(), scale)
    known = {name: form for name, _, form in forms.FORMS}
    os.makedirs(outdir, exist_ok=True)
    for name in names:
        page = Page(int(width) * scale, int(height) * scale)
        for line in lines:
            # The forms size their text from these two module settings.
            forms.SIZE = line["size"]
            forms.GAP = 0
            known[name](page, line_spec(line))
        write_pdf(os.path.join(outdir, name + ".pdf"), [page])
    specs = [line_spec(l) for l in lines]
    words = [
        {"text": w["text"], "x0": w["x0"], "x1": w["x1"], "y0": s["top"], "y1": s["top"] + l["size"]}
        for s, l in zip(specs, lines)
        for w in s["words"]
    ]
    manifest = {"forms": [{"name": n, "what": dict((f[0], f[1]) for f in forms.FORMS)[n]} for n in names],
                "pages": [{"lines": [s["text"] for s in specs], "words": words}]}
    with open(os.path.join(outdir, "forms.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
