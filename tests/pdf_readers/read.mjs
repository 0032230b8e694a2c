#!/usr/bin/env node
// Reads the text and the word boxes of a PDF the way one PDF reader does, so
// that tests can check a text layer in the programs people open PDFs with.
//
//   node read.mjs READER FILE.pdf      READER: pdftotext | mutool | pdfjs | pdfium
//
// Prints {"pages":[{"text":..., "words":[{"text","x0","y0","x1","y1"}]}]}:
// each page's text as the reader extracts it (lines end in "\n"), and its words
// (runs of non-space characters, in the order the reader gives them) with their
// boxes in points, in the page as displayed: origin at the top-left corner of
// the crop box, y growing downwards, the page's /Rotate and /UserUnit applied.
//
// pdftotext and mutool are the Poppler and MuPDF command-line tools on PATH;
// pdf.js and PDFium are the npm packages installed beside this file.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);

const readers = { pdftotext, mutool, pdfjs, pdfium };

// Decodes the five XML entities and numeric references the tools write.
function unescapeXml(s) {
  return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g, (_, e) => {
    if (e[0] === "#") {
      return String.fromCodePoint(e[1] === "x" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10));
    }
    return { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" }[e];
  });
}

function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"] });
}

function round(v) {
  return Math.round(v * 100) / 100;
}

function word(text, x0, y0, x1, y1) {
  return { text, x0: round(x0), y0: round(y0), x1: round(x1), y1: round(y1) };
}

// Splits a sequence of characters with boxes into words at whitespace; a word's
// box is the union of its characters' boxes.
function charsToWords(chars) {
  const words = [];
  let cur = null;
  for (const c of chars) {
    if (c.breaks || /^\s+$/u.test(c.text)) {
      cur = null;
      continue;
    }
    if (!cur) {
      cur = { text: "", x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
      words.push(cur);
    }
    cur.text += c.text;
    cur.x0 = Math.min(cur.x0, c.x0);
    cur.y0 = Math.min(cur.y0, c.y0);
    cur.x1 = Math.max(cur.x1, c.x1);
    cur.y1 = Math.max(cur.y1, c.y1);
  }
  return words.map((w) => word(w.text, w.x0, w.y0, w.x1, w.y1));
}

// Poppler: the text of `pdftotext` (pages end in a form feed; right-to-left
// runs come wrapped in U+202A..U+202C bidi marks) and the words of
// `pdftotext -bbox`, whose boxes are in the displayed page's frame and whose
// characters are in content-stream order, not reading order. -cropbox makes
// both use the crop box, as viewers do, rather than the media box.
function pdftotext(file) {
  const texts = run("pdftotext", ["-enc", "UTF-8", "-cropbox", file, "-"]).split("\f");
  const html = run("pdftotext", ["-enc", "UTF-8", "-cropbox", "-bbox", file, "-"]);
  const pages = [];
  for (const page of html.split(/<page\b/).slice(1)) {
    const words = [];
    for (const m of page.matchAll(
      /<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<\/word>/g,
    )) {
      words.push(word(unescapeXml(m[5]), +m[1], +m[2], +m[3], +m[4]));
    }
    pages.push({ text: texts[pages.length] ?? "", words });
  }
  return pages;
}

// MuPDF: the text of `mutool draw -F txt` (pages end in a form feed) and the
// characters of `-F stext`, whose quads are in the displayed page's frame.
function mutool(file) {
  const texts = run("mutool", ["draw", "-q", "-F", "txt", "-o", "-", file]).split("\f");
  const xml = run("mutool", ["draw", "-q", "-F", "stext", "-o", "-", file]);
  const pages = [];
  for (const page of xml.split(/<page\b/).slice(1)) {
    const chars = [];
    for (const line of page.split(/<line\b/).slice(1)) {
      for (const m of line.matchAll(/<char quad="([^"]+)"[^>]*? c="([^"]*)"/g)) {
        const q = m[1].split(" ").map(Number);
        const xs = [q[0], q[2], q[4], q[6]];
        const ys = [q[1], q[3], q[5], q[7]];
        chars.push({
          text: unescapeXml(m[2]),
          x0: Math.min(...xs),
          y0: Math.min(...ys),
          x1: Math.max(...xs),
          y1: Math.max(...ys),
        });
      }
      chars.push({ breaks: true });
    }
    pages.push({ text: (texts[pages.length] ?? "").replace(/^\n/, ""), words: charsToWords(chars) });
  }
  return pages;
}

const rtlLetter = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;

const latinLetter = /\p{Script=Latin}|\p{Script=Greek}|\p{Script=Cyrillic}/u;
const isSpace = (t) => /^\s+$/u.test(t);

// The words of a pdf.js item with their offsets, in characters from the
// item's left end. The item's text is in logical order. In a right-to-left
// item the words run from the right, except that a Latin word and the Latin
// words and numbers after it read left to right as one run (a number on its
// own stays a run of its own, as the bidi algorithm has it); in a
// left-to-right item, runs of right-to-left words run from the right.
function placeItemWords(str, rtl) {
  const tokens = str.split(/(\s+)/u).filter((t) => t !== "");
  const latin = (t) => latinLetter.test(t);
  const arabic = (t) => rtlLetter.test(t);
  // Runs in logical order, each a list of token indices; a foreign run is one
  // that reads against the item's direction.
  const runs = [];
  let open = false;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (isSpace(t)) {
      runs.push({ tokens: [i], foreign: false });
      continue;
    }
    const joins = rtl ? latin(t) || !arabic(t) : arabic(t) || !latin(t);
    const before = runs[runs.length - 2];
    if (open && joins && before?.foreign && isSpace(tokens[runs[runs.length - 1].tokens[0]])) {
      const space = runs.pop();
      before.tokens.push(...space.tokens, i);
      continue;
    }
    open = rtl ? latin(t) : arabic(t);
    runs.push({ tokens: [i], foreign: open });
  }
  // Left to right: a right-to-left item's runs in reverse order, a foreign
  // run in a left-to-right item turned round.
  const visual = (rtl ? [...runs].reverse() : runs).flatMap((run) =>
    !rtl && run.foreign ? [...run.tokens].reverse() : run.tokens,
  );
  const spans = new Array(tokens.length);
  let offset = 0;
  for (const i of visual) {
    const len = [...tokens[i]].length;
    spans[i] = [offset, offset + len];
    offset += len;
  }
  return tokens.map((t, i) => ({ text: t, span: spans[i] })).filter((w) => !isSpace(w.text));
}

// pdf.js: getTextContent's items, joined as pdf.js's own find and copy do
// (an item's text, then a line end where the item has one). An item is a run
// of text in one font and size on one baseline, often several words; its width
// is shared among its characters in proportion to their count (exact for a
// font whose glyphs all have one advance, as a text layer's glyph-less font,
// an estimate otherwise), words placed left or right according to its
// direction.
async function pdfjs(file) {
  const pdfjsLib = await import("pdfjs-dist/legacy/build/pdf.mjs");
  const root = require.resolve("pdfjs-dist/package.json").replace(/package\.json$/, "");
  const doc = await pdfjsLib.getDocument({
    data: new Uint8Array(readFileSync(file)),
    standardFontDataUrl: root + "standard_fonts/",
    cMapUrl: root + "cmaps/",
    cMapPacked: true,
    useSystemFonts: false,
    verbosity: 0,
  }).promise;
  const pages = [];
  for (let n = 1; n <= doc.numPages; n++) {
    const page = await doc.getPage(n);
    const viewport = page.getViewport({ scale: 1 });
    const content = await page.getTextContent();
    let text = "";
    const words = [];
    for (const item of content.items) {
      if (item.str === undefined) continue;
      text += item.str + (item.hasEOL ? "\n" : "");
      const [a, b, c, d, e, f] = item.transform;
      const len = [...item.str].length;
      if (!len) continue;
      const height = Math.hypot(c, d) || item.height;
      // Unit vectors along the baseline and up, in user space.
      const scale = Math.hypot(a, b) || 1;
      const [ux, uy] = [a / scale, b / scale];
      const step = item.width / len;
      const at = (along, up) => viewport.convertToViewportPoint(e + ux * along - uy * up, f + uy * along + ux * up);
      // The font's ascent and descent (in ems) as pdf.js read them.
      const style = content.styles[item.fontName] ?? {};
      const up = (style.ascent ?? 0.8) * height;
      const down = (style.descent ?? -0.2) * height;
      for (const w of placeItemWords(item.str, item.dir === "rtl")) {
        const [from, to] = [w.span[0] * step, w.span[1] * step];
        const corners = [at(from, down), at(to, down), at(from, up), at(to, up)];
        const xs = corners.map((p) => p[0]);
        const ys = corners.map((p) => p[1]);
        words.push(word(w.text, Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)));
      }
    }
    pages.push({ text, words });
    page.cleanup();
  }
  await doc.destroy();
  return pages;
}

// PDFium: FPDFText_GetText for the text (with the spaces and line ends PDFium
// generates) and one box per character, turned into the displayed page's frame
// with FPDF_PageToDevice at one pixel per point.
async function pdfium(file) {
  const { init } = await import("@embedpdf/pdfium");
  const wasmBinary = readFileSync(require.resolve("@embedpdf/pdfium/pdfium.wasm"));
  const m = await init({ wasmBinary });
  m.PDFiumExt_Init();
  const mod = m.pdfium;
  const data = readFileSync(file);
  const malloc = (n) => mod.wasmExports.malloc(n);
  const free = (p) => mod.wasmExports.free(p);
  const buf = malloc(data.length);
  mod.HEAPU8.set(data, buf);
  const doc = m.FPDF_LoadMemDocument(buf, data.length, "");
  if (!doc) throw new Error(`PDFium cannot open ${file} (error ${m.FPDF_GetLastError()})`);
  const rect = malloc(4 * 4);
  const ints = malloc(4 * 2);
  const pages = [];
  try {
    for (let n = 0; n < m.FPDF_GetPageCount(doc); n++) {
      const page = m.FPDF_LoadPage(doc, n);
      const width = m.FPDF_GetPageWidthF(page);
      const height = m.FPDF_GetPageHeightF(page);
      const textPage = m.FPDFText_LoadPage(page);
      const count = m.FPDFText_CountChars(textPage);
      const out = malloc((count + 1) * 2);
      m.FPDFText_GetText(textPage, 0, count, out);
      const text = mod.UTF16ToString(out);
      free(out);
      // Device pixels at one per point: the page as displayed, top-left origin.
      const toDevice = (x, y) => {
        m.FPDF_PageToDevice(page, 0, 0, Math.round(width * 1000), Math.round(height * 1000), 0, x, y, ints, ints + 4);
        return [mod.getValue(ints, "i32") / 1000, mod.getValue(ints + 4, "i32") / 1000];
      };
      const chars = [];
      for (let i = 0; i < count; i++) {
        const code = m.FPDFText_GetUnicode(textPage, i);
        const ch = String.fromCodePoint(code);
        if (/^\s$/u.test(ch) || code === 0) {
          chars.push({ breaks: true });
          continue;
        }
        // The loose box spans the font's ascent to descent: a glyph-less font's
        // glyphs have no outline, so their tight boxes are empty.
        m.FPDFText_GetLooseCharBox(textPage, i, rect);
        const [l, t, r, b] = [0, 4, 8, 12].map((o) => mod.getValue(rect + o, "float"));
        const corners = [toDevice(l, b), toDevice(r, t)];
        chars.push({
          text: ch,
          x0: Math.min(corners[0][0], corners[1][0]),
          y0: Math.min(corners[0][1], corners[1][1]),
          x1: Math.max(corners[0][0], corners[1][0]),
          y1: Math.max(corners[0][1], corners[1][1]),
        });
      }
      m.FPDFText_ClosePage(textPage);
      m.FPDF_ClosePage(page);
      pages.push({ text: text.replace(/\r\n/g, "\n"), words: charsToWords(chars) });
    }
  } finally {
    free(rect);
    free(ints);
    m.FPDF_CloseDocument(doc);
    free(buf);
  }
  return pages;
}

// Intersection over union of two boxes {x0, y0, x1, y1}: 1 when they are the
// same, 0 when they do not overlap.
export function iou(a, b) {
  const ix = Math.max(0, Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0));
  const iy = Math.max(0, Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0));
  const area = (r) => (r.x1 - r.x0) * (r.y1 - r.y0);
  return ix * iy ? (ix * iy) / (area(a) + area(b) - ix * iy) : 0;
}

// A reader's text without bidi formatting marks (pdftotext wraps runs in
// U+202A..U+202C), whitespace collapsed, NFC: what a search or a comparison
// of text should see.
export function plainText(s) {
  return s
    .normalize("NFC")
    .replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu, "")
    .replace(/\s+/gu, " ")
    .trim();
}

// Each page's /UserUnit (points per unit), as pdf.js reads it.
async function userUnits(file) {
  const pdfjsLib = await import("pdfjs-dist/legacy/build/pdf.mjs");
  const doc = await pdfjsLib.getDocument({ data: new Uint8Array(readFileSync(file)), verbosity: 0 }).promise;
  const units = [];
  for (let n = 1; n <= doc.numPages; n++) units.push((await doc.getPage(n)).userUnit || 1);
  await doc.destroy();
  return units;
}

// pdftotext and PDFium give positions in user-space units, mutool and pdf.js
// in points: a page with a /UserUnit other than 1 shows the difference.
const inUnits = new Set(["pdftotext", "pdfium"]);

export async function read(reader, file) {
  const fn = readers[reader];
  if (!fn) throw new Error(`unknown reader "${reader}"; known: ${Object.keys(readers).join(", ")}`);
  const pages = await fn(file);
  if (inUnits.has(reader)) {
    const units = await userUnits(file);
    pages.forEach((page, n) => {
      const u = units[n] ?? 1;
      if (u === 1) return;
      page.words = page.words.map((w) => word(w.text, w.x0 * u, w.y0 * u, w.x1 * u, w.y1 * u));
    });
  }
  return { pages };
}

export const readerNames = Object.keys(readers);

if (import.meta.url === `file://${process.argv[1]}`) {
  // Standard output is for the JSON alone: library chatter goes to stderr.
  const print = (...args) => console.error(...args);
  console.log = print;
  console.warn = print;
  console.info = print;
  const [reader, file] = process.argv.slice(2);
  if (!reader || !file) {
    console.error(`usage: node read.mjs ${readerNames.join("|")} FILE.pdf`);
    process.exit(2);
  }
  try {
    const json = JSON.stringify(await read(reader, file));
    process.stdout.write(json + "\n");
  } catch (e) {
    console.error(`read.mjs: ${e.message}`);
    process.exit(1);
  }
}
