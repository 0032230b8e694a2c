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

import { iou, read, readerNames } from "./read.mjs";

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
