// Checks the reader harness itself: every reader finds the fixture's words, in
// reading order, on their boxes, in one frame, also on a cropped and a turned
// page; and the command line reports misuse clearly.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { iou, plainText, read, readerNames } from "./read.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const python = process.env.PYTHON3 || "python3";
let dir;
let pdf;
let expected;

before(() => {
  dir = mkdtempSync(path.join(tmpdir(), "pdf-readers-"));
  pdf = path.join(dir, "fixture.pdf");
  const json = path.join(dir, "fixture.json");
  execFileSync(python, [path.join(here, "fixture.py"), pdf, json]);
  expected = JSON.parse(readFileSync(json, "utf8"));
});

after(() => rmSync(dir, { recursive: true, force: true }));

describe("each reader reads the fixture", () => {
  for (const reader of readerNames) {
    test(reader, async () => {
      const { pages } = await read(reader, pdf);
      assert.equal(pages.length, expected.pages.length, "page count");
      pages.forEach((page, n) => {
        const want = expected.pages[n].words;
        assert.deepEqual(
          page.words.map((w) => w.text),
          want.map((w) => w.text),
          `words of page ${n + 1}`,
        );
        assert.deepEqual(page.text.split(/\s+/u).filter(Boolean), want.map((w) => w.text), `text of page ${n + 1}`);
        page.words.forEach((w, i) => {
          const overlap = iou(w, want[i]);
          assert.ok(overlap >= 0.8, `page ${n + 1} "${w.text}": box ${JSON.stringify(w)} overlaps the word by ${overlap}`);
        });
      });
    });
  }
});

describe("the command line", () => {
  const cli = path.join(here, "read.mjs");

  test("prints the JSON of a reader", () => {
    const out = execFileSync(process.execPath, [cli, "pdfium", pdf], { encoding: "utf8" });
    const parsed = JSON.parse(out);
    assert.equal(parsed.pages[0].words[0].text, "Invoice");
  });

  test("refuses an unknown reader, a missing file and a file that is no PDF", () => {
    const notPdf = path.join(dir, "not.pdf");
    writeFileSync(notPdf, "plain text, not a PDF\n");
    for (const args of [["acrobat", pdf], ["pdftotext", path.join(dir, "missing.pdf")], ["pdfium", notPdf], []]) {
      const r = spawnSync(process.execPath, [cli, ...args], { encoding: "utf8" });
      assert.notEqual(r.status, 0, `exit status for ${args.join(" ")}`);
      assert.equal(r.stdout, "", `no JSON for ${args.join(" ")}`);
      assert.match(r.stderr, /read\.mjs|usage/, `message for ${args.join(" ")}`);
    }
  });
});

// The text-layer form that forms.py and study.mjs found best for Arabic: the
// codes of each word in visual order, words left to right, space objects in
// the gaps. Its Arabic invoice lines must keep reading in logical order in
// pdftotext (spaces aside: it moves the one before a number), pdf.js and PDFium.
describe("the recommended right-to-left form", () => {
  let forms;
  let lines;

  before(() => {
    forms = path.join(dir, "forms");
    execFileSync(python, [path.join(here, "forms.py"), forms]);
    lines = JSON.parse(readFileSync(path.join(forms, "forms.json"), "utf8")).pages[0].lines.slice(0, 2);
  });

  for (const [reader, ignoreSpaces] of [
    ["pdftotext", true],
    ["pdfjs", false],
    ["pdfium", false],
  ]) {
    test(`reads in logical order in ${reader}`, async () => {
      const { pages } = await read(reader, path.join(forms, "C4.pdf"));
      const squash = (s) => (ignoreSpaces ? plainText(s).replace(/ /g, "") : plainText(s));
      const got = pages[0].text.split("\n").map(squash);
      for (const line of lines) assert.ok(got.includes(squash(line)), `"${line}" not in ${JSON.stringify(got)}`);
    });
  }
});
