'use strict';
// Documents made at test time: pictures of printed text drawn by the browser,
// PDFs that hold only such pictures (so every page needs OCR), and a PDF
// locked with a password by qpdf.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const PAGE_W = 1240; // A4 at 150 dpi
const PAGE_H = 1754;

async function textImage(browser, lines, type = 'png') {
  const ctx = await browser.newContext({ viewport: { width: PAGE_W, height: PAGE_H }, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  const body = lines.map(l => '<p>' + l + '</p>').join('');
  await page.setContent('<body style="margin:0;background:#fff;color:#000;font:44px/1.5 serif;padding:120px 110px">' + body + '</body>');
  const buf = await page.screenshot({ type, quality: type === 'jpeg' ? 88 : undefined, clip: { x: 0, y: 0, width: PAGE_W, height: PAGE_H } });
  await ctx.close();
  return buf;
}

// A PDF whose pages are the given JPEG pictures, each shown full page on A4.
// With `drawn`, a small mark over each picture makes the page one that is
// rendered before it is read (a slower run), not read as stored.
function imagePdf(jpegs, { drawn = false } = {}) {
  const objs = [];
  const add = body => { objs.push(body); return objs.length; };
  const catalog = add(null);
  const pagesObj = add(null);
  const kids = [];
  const images = new Map(); // pages that show the same picture share one object
  for (const jpg of jpegs) {
    let img = images.get(jpg);
    if (!img) {
      img = add(Buffer.concat([
        Buffer.from(`<< /Type /XObject /Subtype /Image /Width ${PAGE_W} /Height ${PAGE_H} /ColorSpace /DeviceRGB ` +
          `/BitsPerComponent 8 /Filter /DCTDecode /Length ${jpg.length} >>\nstream\n`),
        jpg, Buffer.from('\nendstream')]));
      images.set(jpg, img);
    }
    const draw = 'q 595 0 0 842 0 0 cm /Im0 Do Q' + (drawn ? ' 0 g 4 4 2 2 re f' : '');
    const content = add(Buffer.from(`<< /Length ${draw.length} >>\nstream\n${draw}\nendstream`));
    kids.push(add(Buffer.from(`<< /Type /Page /Parent ${pagesObj} 0 R /MediaBox [0 0 595 842] ` +
      `/Resources << /XObject << /Im0 ${img} 0 R >> >> /Contents ${content} 0 R >>`)));
  }
  objs[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${pagesObj} 0 R >>`);
  objs[pagesObj - 1] = Buffer.from(`<< /Type /Pages /Kids [${kids.map(k => k + ' 0 R').join(' ')}] /Count ${kids.length} >>`);
  const parts = [Buffer.from('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  const offsets = [];
  let size = parts[0].length;
  objs.forEach((body, i) => {
    const chunk = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from('\nendobj\n')]);
    offsets.push(size);
    parts.push(chunk);
    size += chunk.length;
  });
  let xref = `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) xref += String(off).padStart(10, '0') + ' 00000 n \n';
  parts.push(Buffer.from(xref + `trailer\n<< /Size ${objs.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${size}\n%%EOF\n`));
  return Buffer.concat(parts);
}

function lockedPdf(dir, pdf) {
  const plain = path.join(dir, 'plain.pdf');
  const locked = path.join(dir, 'locked.pdf');
  fs.writeFileSync(plain, pdf);
  execFileSync('qpdf', ['--encrypt', 'secret', 'owner-secret', '256', '--', plain, locked]);
  return fs.readFileSync(locked);
}

module.exports = { textImage, imagePdf, lockedPdf };
