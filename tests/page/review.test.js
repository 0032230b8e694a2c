'use strict';
// The review view of a finished job, driven from the keyboard: the page's
// image with the proposed numbers outlined, each proposal accepted or
// refused, and "Enregistrer" writing new outputs. Screenshots in three
// languages, light and dark.
//
// The job is read for real (one French page); its two numbers are then made
// proposals in the review record the run kept, as the digit review makes
// them on an Arabic page, so that the view has something to show whatever
// the engine reads.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const fx = require('./fixtures');

let browser;
let prog;
let dir;
let job;

// A Tesseract word table of the page's text layer as the record keeps it,
// and its words numbered as the review numbers them.
function tableOf(layer) {
  const px = b => [b[0], b[1], b[2] - b[0], b[3] - b[1]].map(Math.round);
  const rows = ['level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext',
    ['1', 1, 0, 0, 0, 0, 0, 0, layer.w, layer.h, -1, ''].join('\t')];
  const words = [];
  layer.lines.forEach((l, li) => {
    rows.push(['4', 1, 1, 1, li + 1, 0, ...px(l.box), -1, ''].join('\t'));
    l.words.forEach((w, wi) => {
      words.push({ n: words.length, text: w.t });
      rows.push(['5', 1, 1, 1, li + 1, wi + 1, ...px(w.box), 95, w.t].join('\t'));
    });
  });
  return { table: rows.join('\n') + '\n', words };
}

before(async () => {
  browser = await h.launchBrowser();
  prog = await h.startProgram({ settings: { langs: 'fra', outputs: ['pdf', 'txt', 'docx'], dpi: 200 } });
  dir = h.mkTemp('zimbrel-review-');
  fs.writeFileSync(path.join(dir, 'facture.png'), await fx.textImage(browser, ['Facture numéro 2024', 'Total dû : 315 euros']));
  const page = await h.openPage(browser, prog);
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#drop').click();
  await (await chooser).setFiles(path.join(dir, 'facture.png'));
  job = await prog.waitJob(j => j.name === 'facture.png' && j.status === 'termine', 90000);
  await h.closePage(page);

  const work = path.join(prog.zdir, 'travail', job.id);
  const record = JSON.parse(fs.readFileSync(path.join(work, 'revue.json'), 'utf8'));
  // The run kept its record and nothing of the tools' work.
  assert.deepEqual(fs.readdirSync(work).filter(f => f !== 'revue.json' && !/^image-\d+\.bin$/.test(f)), []);
  const { table, words: w } = tableOf(record.pages[0].layer);
  const year = w.find(x => x.text === '2024'), total = w.find(x => x.text === '315');
  assert.ok(year && total, 'the engine read both numbers: ' + w.map(x => x.text).join(' '));
  record.pages[0].table = table;
  record.pages[0].changes = [{ old: '2024', new: '٢٠٢٤', word: year.n }, { old: '315', new: '٣١٥', word: total.n }];
  fs.writeFileSync(path.join(work, 'revue.json'), JSON.stringify(record));
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function openReview(page) {
  await page.locator('#tabs .tab[data-f=termine]').click();
  const check = (await h.seeRow(page, 'facture.png')).locator('button[data-a=review]');
  await check.focus();
  await page.keyboard.press('Enter');
  await page.locator('#mRev').waitFor();
  await page.locator('#revImg img').waitFor({ timeout: 20000 });
  await page.evaluate(() => Promise.all([document.fonts.ready, ...Array.from(document.images).map(i => i.decode().catch(() => {}))]));
}

// Tabs forward until `selector` has the focus; false when it never comes.
async function tabTo(page, selector) {
  for (let i = 0; i < 30; i++) {
    if (await page.evaluate(s => document.activeElement && document.activeElement.matches(s), selector)) return true;
    await page.keyboard.press('Tab');
  }
  return false;
}

test('the numbers are outlined where they stand and the choices made from the keyboard are written as new files', async () => {
  const page = await h.openPage(browser, prog);
  await openReview(page);
  assert.match(await page.locator('#revImg img').getAttribute('src'), /^data:image\/jpeg;base64,/);
  const items = page.locator('#revList li[data-p]');
  assert.deepEqual(await items.allInnerTexts().then(t => t.map(s => s.replace(/\s+/g, ' ').trim())),
    ['« \u20682024\u2069 » → « \u2068٢٠٢٤\u2069 » Accepter Refuser', '« \u2068315\u2069 » → « \u2068٣١٥\u2069 » Accepter Refuser']);
  // Each outline lies over its number: the year on the first line, above the total.
  const img = await page.locator('#revImg img').boundingBox();
  const boxes = await page.locator('#revImg .pbox').evaluateAll(ds => ds.map(d => d.getBoundingClientRect().toJSON()));
  assert.equal(boxes.length, 2);
  for (const b of boxes) {
    assert.ok(b.width > 10 && b.height > 5 && b.x >= img.x && b.x + b.width <= img.x + img.width + 1, JSON.stringify(b));
  }
  assert.ok(boxes[0].y + boxes[0].height <= boxes[1].y, 'the year stands above the total');

  // The view opens on the first proposal, not on "Enregistrer".
  assert.ok(await page.evaluate(() => document.activeElement.matches('#revList button[data-p="0"][data-c=accept]')));
  // Refuse the total, keep the year, all from the keyboard.
  assert.ok(await tabTo(page, '#revList button[data-p="1"][data-c=refuse]'));
  await page.keyboard.press('Space');
  assert.equal(await page.locator('#revList button[data-p="1"][data-c=refuse]').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('#revList button[data-p="1"][data-c=accept]').getAttribute('aria-pressed'), 'false');
  // Its outline turns dashed, and is the one marked as the focus is on its row.
  assert.deepEqual((await page.locator('#revImg .pbox[data-p="1"]').getAttribute('class')).split(' ').sort(), ['no', 'on', 'pbox']);
  assert.deepEqual((await page.locator('#revImg .pbox[data-p="0"]').getAttribute('class')).split(' '), ['pbox']);
  assert.ok(await tabTo(page, '#bRevSave'));
  await page.keyboard.press('Enter');
  await page.locator('#revMsg').filter({ hasText: 'Enregistré sous' }).waitFor({ timeout: 20000 });
  const said = await page.locator('#revMsg').innerText();
  for (const name of ['facture (OCR) (2).pdf', 'facture (OCR) (2).docx', 'facture (OCR) (2).txt']) assert.ok(said.includes(name), said);
  const results = path.join(prog.home, 'Documents', 'Zimbrel PDF OCR');
  const text = fs.readFileSync(path.join(results, 'facture (OCR) (2).txt'), 'utf8');
  assert.ok(text.includes('٢٠٢٤') && text.includes('315') && !text.includes('٣١٥'), text);
  assert.ok(!fs.readFileSync(path.join(results, 'facture (OCR).txt'), 'utf8').includes('٢٠٢٤'));
  // Escape closes the view and gives the focus back to its button.
  await page.keyboard.press('Escape');
  await page.locator('#mRev').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.a), 'review');
  assert.deepEqual(page.problems, []);
  await h.closePage(page);
});

test('screenshots of the review in three languages, light and dark; axe-core finds nothing in it', async () => {
  const bad = [];
  for (const [lang, button] of [['fr', 'FR'], ['ar', 'ع'], ['en', 'EN']]) {
    for (const scheme of ['light', 'dark']) {
      const page = await h.openPage(browser, prog, { colorScheme: scheme, viewport: { width: 1180, height: 900 } });
      await page.locator('#lang button', { hasText: button }).click();
      await page.waitForFunction(l => document.documentElement.lang === l, lang);
      await openReview(page);
      assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr');
      // The page image keeps its own geometry; the text beside it is on the reading side.
      assert.equal(await page.locator('#revImg').getAttribute('dir'), 'ltr');
      const [imgX, sideX] = await page.evaluate(() => ['#revImg', '.revside'].map(s => document.querySelector(s).getBoundingClientRect().x));
      assert.ok(lang === 'ar' ? sideX < imgX : sideX > imgX, `${lang}: text beside the image on the reading side`);
      const overflow = await page.evaluate(() => { const b = document.querySelector('#mRev .box'); return b.scrollWidth - b.clientWidth; });
      assert.ok(overflow <= 0, `no sideways scrolling in the view (${lang} ${scheme}: ${overflow}px)`);
      await page.screenshot({ path: h.shotPath(`review-${lang}-${scheme}`) });
      bad.push(...await h.axeViolations(page, `review ${lang} ${scheme}`));
      assert.deepEqual(page.problems, []);
      await h.closePage(page);
    }
  }
  assert.deepEqual(bad, []);
});
