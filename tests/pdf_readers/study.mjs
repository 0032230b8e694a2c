#!/usr/bin/env node
// Prints which text-layer forms extract right-to-left lines in logical order.
//
//   node study.mjs DIR [--dump]
//
// DIR holds the PDFs and forms.json that forms.py writes. For every form and
// reader the table gives the lines that extract exactly (after whitespace is
// collapsed) out of all lines, then the words found with their text on their
// box (intersection over union at least 0.5). --dump also prints each reader's
// text of each form.
import { readFileSync } from "node:fs";
import path from "node:path";

import { iou, plainText, read, readerNames } from "./read.mjs";

const norm = plainText;
const bare = (s) => norm(s).replace(/ /g, "");

// Per expected line: "E" when it extracts exactly (whitespace collapsed), "o"
// when only its characters' order is right (spaces ignored), "x" otherwise;
// and the expected words found on their box.
export function score(page, expected) {
  const got = page.text.split(/\n/).map(norm).filter(Boolean);
  const marks = expected.lines
    .map((l) => (got.includes(norm(l)) ? "E" : got.map(bare).includes(bare(l)) ? "o" : "x"))
    .join("");
  // A reader may keep a word's characters in content order (pdftotext -bbox),
  // so a word's box also counts when its text comes reversed; the line
  // marks are where order is judged.
  const same = (a, b) => norm(a) === norm(b) || [...norm(a)].reverse().join("") === norm(b);
  const boxes = expected.words.filter((w) => page.words.some((g) => same(g.text, w.text) && iou(g, w) >= 0.5)).length;
  return { marks, boxes, got };
}

async function main() {
  const [dir, flag] = process.argv.slice(2);
  if (!dir) {
    console.error("usage: node study.mjs DIR [--dump]");
    process.exit(2);
  }
  const manifest = JSON.parse(readFileSync(path.join(dir, "forms.json"), "utf8"));
  const nw = manifest.pages.reduce((n, p) => n + p.words.length, 0);
  console.log("Lines, in page order (page breaks as |):");
  manifest.pages.forEach((p, n) => p.lines.forEach((l, i) => console.log(`  ${n + 1}.${i + 1} ${l}`)));
  console.log(
    `\nCells: per line E = exact, o = right order once spaces are ignored, x = wrong; then words found on their box (of ${nw})\n`,
  );
  console.log(`| form | ${readerNames.join(" | ")} | what |`);
  console.log(`|---|${readerNames.map(() => "---").join("|")}|---|`);
  const dumps = [];
  for (const form of manifest.forms) {
    const cells = [];
    for (const reader of readerNames) {
      let cell;
      try {
        const { pages } = await read(reader, path.join(dir, form.name + ".pdf"));
        const t = { marks: [], boxes: 0, got: [] };
        manifest.pages.forEach((expected, n) => {
          const s = score(pages[n] ?? { text: "", words: [] }, expected);
          t.marks.push(s.marks);
          t.boxes += s.boxes;
          t.got.push(...s.got);
        });
        cell = `${t.marks.join("\\|")} · ${t.boxes}`;
        dumps.push(`## ${form.name} ${reader}\n${t.got.join("\n")}`);
      } catch (e) {
        cell = "error";
        dumps.push(`## ${form.name} ${reader}\n${e.message}`);
      }
      cells.push(cell);
    }
    console.log(`| ${form.name} | ${cells.join(" | ")} | ${form.what} |`);
  }
  if (flag === "--dump") console.log("\n" + dumps.join("\n\n"));
}

await main();
