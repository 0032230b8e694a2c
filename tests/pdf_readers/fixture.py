#!/usr/bin/env python3
"""Writes the reader harness's fixture: a PDF of known words at known boxes.

Usage: fixture.py OUT.pdf OUT.json
The JSON holds, per page, the words in reading order with their boxes in the
frame the harness reports in (points, top-left origin of the displayed page).
Page 1 is a plain page, page 2 has a crop box inside an offset media box,
page 3 is turned by /Rotate 90 and page 4 has a /UserUnit of 2 (two points per
unit), so that a reader whose frame differs shows.
"""
import json
import sys

from glyphless_pdf import Page, write_pdf

SIZE = 12
GAP = 4


def layout(page, lines, left, top):
    """Places each line's words left to right; returns their unrotated boxes."""
    boxes = []
    for i, line in enumerate(lines):
        x = left
        y = top + i * 2 * SIZE
        for text in line.split():
            width = 7 * len(text)
            page.word(text, x, y, width, SIZE)
            boxes.append((text, x, y, x + width, y + SIZE))
            x += width + GAP
    return boxes


def turned(page, box):
    """A box in the unrotated frame as it shows on a page with /Rotate 90."""
    text, x0, y0, x1, y1 = box
    bx0, by0, bx1, by1 = page.box()
    height = by1 - by0
    return (text, height - y1, x0, height - y0, x1)


def main(pdf_path, json_path):
    plain = Page(300, 200)
    cropped = Page(400, 300, crop=(50, 40, 350, 240))
    rotated = Page(300, 200, rotate=90)
    large = Page(300, 200, user_unit=2)
    pages = [
        (plain, layout(plain, ["Invoice number 4711", "Total 99.50 EUR"], 20, 30)),
        (cropped, layout(cropped, ["Cropped page", "Zürich Genève"], 30, 20)),
        (rotated, [turned(rotated, b) for b in layout(rotated, ["Turned page text"], 40, 50)]),
        (large, [(t, 2 * x0, 2 * y0, 2 * x1, 2 * y1) for t, x0, y0, x1, y1 in layout(large, ["Large units"], 20, 30)]),
    ]
    write_pdf(pdf_path, [p for p, _ in pages])
    expected = {
        "pages": [
            {"words": [{"text": t, "x0": x0, "y0": y0, "x1": x1, "y1": y1} for t, x0, y0, x1, y1 in boxes]}
            for _, boxes in pages
        ]
    }
    with open(json_path, "w", encoding="utf-8") as f:
        json.dump(expected, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: fixture.py OUT.pdf OUT.json")
    main(sys.argv[1], sys.argv[2])
