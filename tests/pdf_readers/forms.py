#!/usr/bin/env python3
"""Writes the same right-to-left and mixed lines in candidate text-layer forms.

Usage: forms.py OUTDIR [FONT.ttf]      (FORMS_GAP=points sets the word gap)
Writes OUTDIR/<form>.pdf for every form below and OUTDIR/forms.json: the
expected lines (logical order) and word boxes, and what each form does. The
lines are laid out as a page shows them (the Unicode bidi algorithm on their
characters), every word on a box of its own; a form decides only how the
words' codes are put into the content stream. study.mjs reads the PDFs with
each reader and prints which forms extract in logical order.
"""
import json
import os
import sys
import unicodedata

import glyphless_pdf
from glyphless_pdf import Page, fmt, hex_codes, text_string, tz_for, write_pdf

# Readers such as Poppler pick one direction for a whole page from its
# majority of letters, so an Arabic page and a French page with Arabic words
# in it are both measured; the third page has the first one's lines with the
# uneven word gaps of real scans (see GAPS).
PAGES = [
    [
        "رقم الفاتورة ٧١٧٢١٨ بتاريخ ٢٠٢٤/٠٣/١٥",
        "المبلغ الإجمالي 1250,00 دينار رقم 717218",
        "شركة النور Atlas Conseil تونس",
        "المادة (٣) بتاريخ ٢٠٢٤م الرقم: ٤٥/ب",
    ],
    [
        "Facture n° 2024-117 pour شركة النور du ١٥ mars",
        "Total 1250,00 EUR soit ألف ومائتان وخمسون دينار",
        "Client : Société Atlas Conseil, 12 rue de Marseille, Tunis",
        "رقم الفاتورة ٧١٧٢١٨ بتاريخ ٢٠٢٤/٠٣/١٥",
    ],
]
PAGES.append(PAGES[0])
SIZE = 20
CHAR = 9  # points of box width per character
GAP = float(os.environ.get("FORMS_GAP", "6"))  # points between words
# Per page, per line: the gaps between words in ems of SIZE, repeated along
# the line; None takes GAP. pdf.js ends a run of text at a gap wider than 0.6
# em, or under 0.1 em after a blank: wide gaps, narrow gaps, gaps of both
# kinds in one line, and gaps too different for any one font size.
GAPS = [None, None, [[0.7], [0.06], [0.3, 0.9], [0.05, 1.0]]]
LEFT, RIGHT = 40, 555
PAGE_W, PAGE_H = 595, 330


MIRRORED = {"(": ")", ")": "(", "[": "]", "]": "[", "{": "}", "}": "{", "<": ">", ">": "<"}


def char_levels(text):
    """Embedding levels of a line's characters by the Unicode bidi algorithm
    for plain text without explicit embeddings or bracket pairs: P2/P3, the
    weak rules W1-W7, the neutral rules N1/N2 and the implicit rules I1/I2."""
    types = [unicodedata.bidirectional(c) or "L" for c in text]
    para = next((1 if t in ("R", "AL") else 0 for t in types if t in ("L", "R", "AL")), 0)
    sos = "R" if para else "L"
    # W1: a mark takes the type of what it follows.
    for i, t in enumerate(types):
        if t == "NSM":
            types[i] = types[i - 1] if i else sos
    # W2, W3: European digits after Arabic letters are Arabic numbers.
    last = sos
    for i, t in enumerate(types):
        if t in ("L", "R", "AL"):
            last = t
        elif t == "EN" and last == "AL":
            types[i] = "AN"
    types = ["R" if t == "AL" else t for t in types]
    # W4: one separator between two numbers of a kind joins them.
    for i in range(1, len(types) - 1):
        a, t, b = types[i - 1], types[i], types[i + 1]
        if t == "ES" and a == b == "EN" or t == "CS" and a == b and a in ("EN", "AN"):
            types[i] = a
    # W5: terminators (%, currency) next to European digits are digits.
    for i, t in enumerate(types):
        if t == "ET":
            j = i
            while j < len(types) and types[j] == "ET":
                j += 1
            if (i and types[i - 1] == "EN") or (j < len(types) and types[j] == "EN"):
                for k in range(i, j):
                    types[k] = "EN"
    # W6, W7.
    types = ["ON" if t in ("ES", "ET", "CS") else t for t in types]
    last = sos
    for i, t in enumerate(types):
        if t in ("L", "R"):
            last = t
        elif t == "EN" and last == "L":
            types[i] = "L"
    # N1, N2: a run of neutrals between two strong sides of one direction
    # takes it (numbers count as R), else the paragraph's.
    strong = lambda t: None if t not in ("L", "R", "EN", "AN") else ("L" if t == "L" else "R")
    i = 0
    while i < len(types):
        if strong(types[i]):
            i += 1
            continue
        j = i
        while j < len(types) and not strong(types[j]):
            j += 1
        before = strong(types[i - 1]) if i else sos
        after = strong(types[j]) if j < len(types) else sos
        d = before if before == after else sos
        for k in range(i, j):
            types[k] = d
        i = j
    levels = []
    for t in types:
        if para == 0:
            levels.append({"L": 0, "R": 1}.get(t, 2))
        else:
            levels.append({"R": 1, "L": 2}.get(t, 2))
    return para, levels


def visual_indices(levels):
    """Rule L2: the logical indices of the characters from left to right."""
    order = list(range(len(levels)))
    if not levels:
        return order
    top = max(levels)
    odd = [l for l in levels if l % 2]
    lowest = min(odd) if odd else top + 1
    for level in range(top, lowest - 1, -1):
        i = 0
        while i < len(order):
            if levels[order[i]] >= level:
                j = i
                while j < len(order) and levels[order[j]] >= level:
                    j += 1
                order[i:j] = order[i:j][::-1]
                i = j
            else:
                i += 1
    return order


def bidi_words(text):
    """A line's direction (True for right to left), its words (split at
    single spaces) in logical order with their characters in the order they
    show from left to right (without and with glyph mirroring), and the
    words' indices from left to right."""
    para, levels = char_levels(text)
    where = {logical: pos for pos, logical in enumerate(visual_indices(levels))}
    words, start = [], 0
    for w in text.split(" "):
        idx = list(range(start, start + len(w)))
        start += len(w) + 1
        shown = sorted(idx, key=lambda i: where[i])
        words.append(
            {
                "text": w,
                "level": min(levels[i] for i in idx),
                "visual": "".join(text[i] for i in shown),
                "mirrored": "".join(MIRRORED.get(text[i], text[i]) if levels[i] % 2 else text[i] for i in shown),
                "pos": min(where[i] for i in idx),
            }
        )
    return bool(para), words, sorted(range(len(words)), key=lambda i: words[i]["pos"])


def layout(texts, gaps=None):
    """Every line's words, in logical order, with their characters in the
    order they show and their boxes; and the words' order from left to right.
    `gaps` gives each line's word gaps in ems (default: GAP points)."""
    lines = []
    for n, text in enumerate(texts):
        rtl, words, order = bidi_words(text)
        widths = [CHAR * len(w["text"]) for w in words]
        cycle = [g * SIZE for g in gaps[n]] if gaps else [GAP]
        spaces = [cycle[k % len(cycle)] for k in range(len(words) - 1)]
        total = sum(widths) + sum(spaces)
        x = RIGHT - total if rtl else LEFT
        for k, i in enumerate(order):
            words[i]["x0"], words[i]["x1"] = x, x + widths[i]
            x += widths[i] + (spaces[k] if k < len(spaces) else 0)
        lines.append({"text": text, "rtl": rtl, "top": 40 + 70 * n, "order": order, "words": words})
    return lines


def visual_chars(word):
    """The word's characters in the order they show from left to right."""
    return word["visual"]


def line_box(line):
    return min(w["x0"] for w in line["words"]), max(w["x1"] for w in line["words"])


def show(page, codes, x0, x1, top, wrap=""):
    page.word("", x0, top, x1 - x0, SIZE, codes=codes)
    if wrap:
        page.ops[-1] = wrap + " " + page.ops[-1] + " EMC"


def span(text):
    return f"/Span << /ActualText {text_string(text)} >> BDC"


# Each form writes one line; `line` is an element of layout().
def line_logical(page, line):
    x0, x1 = line_box(line)
    show(page, line["text"], x0, x1, line["top"])


def line_logical_words(page, line):
    ops = []
    y = page.baseline(line["top"], SIZE)
    for w in line["words"]:
        x = page.to_user(w["x0"], 0)[0]
        tz = tz_for(w["text"], w["x1"] - w["x0"], SIZE)
        ops.append(f"{fmt(tz)} Tz 1 0 0 1 {fmt(x)} {fmt(y)} Tm {hex_codes(w['text'])} Tj")
    page.raw(f"BT 3 Tr /F1 {SIZE} Tf " + " ".join(ops) + " ET")


def words(order, chars, wrap_word=False):
    def form(page, line):
        seq = line["order"] if order == "visual" else range(len(line["words"]))
        for i in seq:
            w = line["words"][i]
            codes = {"visual": w["visual"], "mirrored": w["mirrored"]}.get(chars, w["text"])
            show(page, codes, w["x0"], w["x1"], line["top"], span(w["text"]) if wrap_word else "")

    return form


def words_trailing_space(page, line):
    """Logical words, each but the last shown with a space code after it, the
    space's advance running on past the word's box as Tesseract writes it."""
    last = len(line["words"]) - 1
    for i, w in enumerate(line["words"]):
        codes = w["text"] + (" " if i < last else "")
        tz = tz_for(w["text"], w["x1"] - w["x0"], SIZE)
        x, y = page.to_user(w["x0"], 0)[0], page.baseline(line["top"], SIZE)
        page.raw(f"BT 3 Tr /F1 {SIZE} Tf {fmt(tz)} Tz 1 0 0 1 {fmt(x)} {fmt(y)} Tm {hex_codes(codes)} Tj ET")


def gap_spaces(page, line, order):
    """Space codes, one object each, filling the gaps between the words that
    follow each other in `order`."""
    ws = line["words"]
    for i, j in zip(order, order[1:]):
        a, b = sorted([(ws[i]["x0"], ws[i]["x1"]), (ws[j]["x0"], ws[j]["x1"])])
        show(page, " ", a[1], b[0], line["top"])


def with_gap_spaces(form, order="logical"):
    """`form`, each word followed by a space object in the gap after it: in
    reading order, or left to right for a form that writes words that way."""

    def both(page, line):
        seq = line["order"] if order == "visual" else list(range(len(line["words"])))
        marker = len(page.ops)
        form(page, line)
        word_ops = page.ops[marker:]
        del page.ops[marker:]
        gap_spaces(page, line, seq)
        space_ops = page.ops[marker:]
        del page.ops[marker:]
        for k, op in enumerate(word_ops):
            page.ops.append(op)
            if k < len(space_ops) and len(word_ops) == len(seq):
                page.ops.append(space_ops[k])

    return both


def line_visual(wrap_line=False):
    def form(page, line):
        x0, x1 = line_box(line)
        codes = " ".join(visual_chars(line["words"][i]) for i in line["order"])
        show(page, codes, x0, x1, line["top"], span(line["text"]) if wrap_line else "")

    return form


def words_visual_line_span(page, line):
    page.raw(span(line["text"]))
    words("visual", "visual")(page, line)
    page.raw("EMC")


def split_runs(text):
    """Digit runs and the characters between them: "2024-117" -> 2024, -, 117."""
    runs, cur, cur_digit = [], "", None
    for c in text:
        d = unicodedata.category(c) == "Nd"
        if cur and d != cur_digit:
            runs.append(cur)
            cur = ""
        cur += c
        cur_digit = d
    return runs + ([cur] if cur else [])


def words_digit_runs(page, line):
    """Logical words; a word mixing digit runs with other characters is shown as
    one object per run, left to right (a number reads left to right)."""
    for w in line["words"]:
        runs = split_runs(w["text"])
        if len(runs) == 1 or w["level"] % 2:
            show(page, w["text"], w["x0"], w["x1"], line["top"])
            continue
        x = w["x0"]
        step = (w["x1"] - w["x0"]) / len(w["text"])
        for r in runs:
            show(page, r, x, x + step * len(r), line["top"])
            x += step * len(r)


def words_logical_placed_rtl(page, line):
    """Logical words; in a right-to-left word each code is placed where its
    glyph shows, right to left, by TJ offsets (codes stay in logical order)."""
    for w in line["words"]:
        if not w["level"] % 2:
            show(page, w["text"], w["x0"], w["x1"], line["top"])
            continue
        n = len(w["text"])
        tz = tz_for(w["text"], w["x1"] - w["x0"], SIZE)
        adv = (w["x1"] - w["x0"]) / n
        x = page.to_user(w["x1"] - adv, 0)[0]
        y = page.baseline(line["top"], SIZE)
        parts = [hex_codes(c) for c in w["text"]]
        # After each glyph (500 units) move back over it and the next one.
        tj = " 1000 ".join(parts)
        page.raw(f"BT 3 Tr /F1 {SIZE} Tf {fmt(tz)} Tz 1 0 0 1 {fmt(x)} {fmt(y)} Tm [{tj}] TJ ET")


def words_logical_mirrored(how):
    """Logical words; a right-to-left word is drawn leftwards from the right end
    of its box, by a negative horizontal scaling (Tz) or a mirrored text
    matrix, so that its codes stay in logical order and its glyphs advance
    right to left, as the letters do."""

    def form(page, line):
        for w in line["words"]:
            if not w["level"] % 2:
                show(page, w["text"], w["x0"], w["x1"], line["top"])
                continue
            tz = tz_for(w["text"], w["x1"] - w["x0"], SIZE)
            x = page.to_user(w["x1"], 0)[0]
            y = page.baseline(line["top"], SIZE)
            if how == "Tz":
                place = f"{fmt(-tz)} Tz 1 0 0 1 {fmt(x)} {fmt(y)} Tm"
            else:
                place = f"{fmt(tz)} Tz -1 0 0 1 {fmt(x)} {fmt(y)} Tm"
            page.raw(f"BT 3 Tr /F1 {SIZE} Tf {place} {hex_codes(w['text'])} Tj ET")

    return form


def runs_visual(page, line):
    """C, with the words of one direction run (e.g. a Latin phrase inside an
    Arabic line) in one BT ... ET, each word still placed by its own Tm."""
    ws = line["words"]
    groups = []
    for i in line["order"]:
        if groups and ws[groups[-1][-1]]["level"] % 2 == ws[i]["level"] % 2:
            groups[-1].append(i)
        else:
            groups.append([i])
    y = page.baseline(line["top"], SIZE)
    for g in groups:
        ops = []
        for i in g:
            w = ws[i]
            codes = visual_chars(w)
            tz = tz_for(codes, w["x1"] - w["x0"], SIZE)
            ops.append(f"{fmt(tz)} Tz 1 0 0 1 {fmt(page.to_user(w['x0'], 0)[0])} {fmt(y)} Tm {hex_codes(codes)} Tj")
        page.raw(f"BT 3 Tr /F1 {SIZE} Tf " + " ".join(ops) + " ET")


def tesseract_like(page, line):
    """The form Tesseract's PDF output writes: one BT per line, the words in
    logical order each with a trailing space code, scaled to reach the next
    word; a right-to-left line drawn leftwards from its right end through a
    mirrored text matrix (so its numbers and Latin words too)."""
    ws = line["words"]
    rtl = line["rtl"]
    starts = [w["x1"] if rtl else w["x0"] for w in ws]
    y = page.baseline(line["top"], SIZE)
    x = page.to_user(starts[0], 0)[0]
    ops = [f"BT 3 Tr {'-1' if rtl else '1'} 0 0 1 {fmt(x)} {fmt(y)} Tm /F1 {SIZE} Tf"]
    for i, w in enumerate(ws):
        reach = abs(starts[i + 1] - starts[i]) if i + 1 < len(ws) else w["x1"] - w["x0"] + GAP
        ops.append(f"{fmt(tz_for(w['text'] + ' ', reach, SIZE))} Tz [ {hex_codes(w['text'] + ' ')} ] TJ")
        if i + 1 < len(ws):
            ops.append(f"{fmt(abs(starts[i + 1] - starts[i]))} 0 Td")
    page.raw(" ".join(ops) + " ET")


def mirrored_rtl_words(page, line):
    """Tesseract's form mended: one BT per line, words in logical order with a
    trailing space code, but only right-to-left words drawn leftwards through
    a mirrored text matrix from their right end; numbers and Latin words drawn
    rightwards from their left end."""
    y = page.baseline(line["top"], SIZE)
    ops = [f"BT 3 Tr /F1 {SIZE} Tf"]
    for w in line["words"]:
        codes = w["text"] + " "
        width = w["x1"] - w["x0"] + GAP
        if w["level"] % 2:
            ops.append(f"{fmt(tz_for(codes, width, SIZE))} Tz -1 0 0 1 {fmt(page.to_user(w['x1'], 0)[0])} {fmt(y)} Tm")
        else:
            ops.append(f"{fmt(tz_for(codes, width, SIZE))} Tz 1 0 0 1 {fmt(page.to_user(w['x0'], 0)[0])} {fmt(y)} Tm")
        ops.append(f"[ {hex_codes(codes)} ] TJ")
    page.raw(" ".join(ops) + " ET")


def foreign_runs_one_tj(page, line):
    """C4, but the words of a run against the line's direction (a Latin
    phrase in an Arabic line, an Arabic phrase in a French one) in a single
    Tj with space codes, scaled to span the run."""
    ws = line["words"]
    groups = []
    for i in line["order"]:
        foreign = (ws[i]["level"] % 2 == 0) == line["rtl"]
        if groups and groups[-1][0] and foreign:
            groups[-1][1].append(i)
        else:
            groups.append((foreign, [i]))
    prev = None
    for _, g in groups:
        x0, x1 = ws[g[0]]["x0"], ws[g[-1]]["x1"]
        if prev is not None and prev < x0:
            show(page, " ", prev, x0, line["top"])
        show(page, " ".join(ws[i]["visual"] for i in g), x0, x1, line["top"])
        prev = x1


def fitted_size(line):
    """The font size operand that puts every word gap of a right-to-left line
    between 0.11 and 0.55 of it (pdf.js then reads the line as one run), as
    close to SIZE as may be; SIZE when no size does or the line is all left
    to right."""
    ws = sorted(line["words"], key=lambda w: w["x0"])
    gaps = [b["x0"] - a["x1"] for a, b in zip(ws, ws[1:]) if b["x0"] > a["x1"]]
    if not gaps or not any(w["level"] % 2 for w in ws):
        return SIZE
    least, most = max(gaps) / 0.55, min(gaps) / 0.11
    return SIZE if least > most else min(max(SIZE, least), most)


def visual_fitted(page, line):
    """C4, the font size operand fitted to the line's gaps (fitted_size) and
    the text matrix scaled to keep the glyphs SIZE tall."""
    em = fitted_size(line)
    y = page.baseline(line["top"], SIZE)
    ws = sorted(line["words"], key=lambda w: w["x0"])
    prev = None
    for w in ws:
        if prev is not None and w["x0"] > prev:
            pieces = [(" ", prev, w["x0"])]
        else:
            pieces = []
        for codes, x0, x1 in pieces + [(w["visual"], w["x0"], w["x1"])]:
            tz = tz_for(codes, x1 - x0, em)
            x = page.to_user(x0, 0)[0]
            page.raw(f"BT 3 Tr /F1 {fmt(em)} Tf {fmt(tz)} Tz 1 0 0 {fmt(SIZE / em)} {fmt(x)} {fmt(y)} Tm "
                     f"{hex_codes(codes)} Tj ET")
        prev = w["x1"]


FORMS = [
    ("T", "Tesseract's own PDF form (mirrored Tm for RTL lines, logical codes + spaces)", tesseract_like),
    ("A", "one text object per line, codes in logical order, one Tj", line_logical),
    ("A2", "one BT per line, each word its own Tm + Tj, logical order", line_logical_words),
    ("B", "one BT/ET per word, logical codes, words in reading order", words("logical", "logical")),
    ("B2", "one BT/ET per word, logical codes, words left to right", words("visual", "logical")),
    ("B3", "B + a space code at the end of each word (Tesseract-like)", words_trailing_space),
    ("B4", "B + a space object filling each gap, in reading order", with_gap_spaces(words("logical", "logical"))),
    ("C", "one BT/ET per word, visual (reversed) codes, words left to right", words("visual", "visual")),
    ("C2", "one Tj per line in visual order (as word processors write)", line_visual()),
    ("C3", "one BT/ET per word, visual codes, words in reading order", words("logical", "visual")),
    ("D1", "C, each word in /Span <</ActualText (word)>> BDC ... EMC", words("visual", "visual", True)),
    ("D2", "C2 inside one /Span <</ActualText (line)>> BDC ... EMC", line_visual(True)),
    ("D3", "B, each word in /Span <</ActualText (word)>> BDC ... EMC", words("logical", "logical", True)),
    ("D4", "C, the whole line in one /Span ActualText", words_visual_line_span),
    ("E", "B, with digit runs inside a word as objects of their own", words_digit_runs),
    ("F", "B, RTL words' codes placed right to left by TJ offsets", words_logical_placed_rtl),
    ("F2", "F + a space object filling each gap, in reading order", with_gap_spaces(words_logical_placed_rtl)),
    ("C4", "C + a space object filling each gap, left to right", with_gap_spaces(words("visual", "visual"), "visual")),
    ("C5", "C, the words of one direction run in one BT/ET", runs_visual),
    ("C6", "C4 with brackets in RTL runs mirrored, ( for ), as their glyphs show", with_gap_spaces(words("visual", "mirrored"), "visual")),
    ("G1", "B, RTL words drawn leftwards by a negative Tz from the box's right end", words_logical_mirrored("Tz")),
    ("G2", "B, RTL words drawn leftwards by a mirrored Tm (-1 0 0 1 x y)", words_logical_mirrored("Tm")),
    ("G3", "G1 + a space object filling each gap, in reading order", with_gap_spaces(words_logical_mirrored("Tz"))),
    ("C7", "C4, a run against the line's direction in one Tj with space codes", foreign_runs_one_tj),
    ("T2", "T, but only RTL words mirrored; numbers and Latin drawn rightwards", mirrored_rtl_words),
    ("C8", "C4, the font size operand fitted to the line's gaps, Tm keeping the glyphs' height", visual_fitted),
]


def main(outdir, font=None):
    if font:
        glyphless_pdf.FONT = font
    os.makedirs(outdir, exist_ok=True)
    pages = [layout(texts, gaps) for texts, gaps in zip(PAGES, GAPS)]
    manifest = {"forms": [], "pages": []}
    for lines in pages:
        words = [
            {"text": w["text"], "x0": w["x0"], "y0": line["top"], "x1": w["x1"], "y1": line["top"] + SIZE}
            for line in lines
            for w in line["words"]
        ]
        manifest["pages"].append({"lines": [l["text"] for l in lines], "words": words})
    for name, what, form in FORMS:
        pdf_pages = []
        for lines in pages:
            page = Page(PAGE_W, PAGE_H)
            for line in lines:
                form(page, line)
            pdf_pages.append(page)
        write_pdf(os.path.join(outdir, name + ".pdf"), pdf_pages)
        manifest["forms"].append({"name": name, "what": what})
    with open(os.path.join(outdir, "forms.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: forms.py OUTDIR [FONT.ttf]")
    main(*sys.argv[1:])
