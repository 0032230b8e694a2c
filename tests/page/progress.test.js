'use strict';
// What a running job tells while the user waits, on real OCR jobs: the time
// left once a page is done, the progress in the window title, a moving bar
// while there is no share of pages to show, the assembly of the outputs, the
// speed once done, and how far a cancelled job got.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const fx = require('./fixtures');

let browser;
let prog;
let dir;
const files = {};

before(async () => {
  browser = await h.launchBrowser();
  // one page at a time, so that pages finish one after the other
  prog = await h.startProgram({ settings: { pageTasks: 1, langs: 'fra', dpi: 200, outputs: ['pdf', 'txt'] } });
  dir = h.mkTemp('zimbrel-progress-');
  const sheet = await fx.textImage(browser, ['Relevé de compte', 'Solde au 31 mars'], 'jpeg');
  const write = (name, bytes) => { files[name] = path.join(dir, name); fs.writeFileSync(files[name], bytes); };
  write('six.pdf', fx.imagePdf([sheet, sheet, sheet, sheet, sheet, sheet]));
  write('quarante.pdf', fx.imagePdf(Array(40).fill(sheet)));
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// Every progress text and window title the page shows, as it shows them.
async function watch(page) {
  await page.evaluate(() => {
    window.__seen = { labels: [], titles: [], moving: [] };
    const note = () => {
      for (const pr of document.querySelectorAll('#list .pr')) {
        const text = pr.innerText.replace(/\s+/g, ' ').trim();
        if (window.__seen.labels[window.__seen.labels.length - 1] !== text) window.__seen.labels.push(text);
        if (pr.querySelector('.bar.run')) window.__seen.moving.push(text);
      }
      if (window.__seen.titles[window.__seen.titles.length - 1] !== document.title) window.__seen.titles.push(document.title);
    };
    new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });
  });
}

async function upload(page, name) {
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#drop').click();
  await (await chooser).setFiles(files[name]);
}

test('a running job tells the time left and its progress in the window title, then its speed', async () => {
  const page = await h.openPage(browser, prog);
  await watch(page);
  await upload(page, 'six.pdf');
  const r = await h.seeRow(page, 'six.pdf');
  // once a page is done the time left shows beside the page counter
  const eta = r.locator('.pr .eta');
  await eta.waitFor({ timeout: 90000 });
  assert.match(await eta.innerText(), /^encore \d+ (s|min)$/);
  assert.match(await page.title(), /^\([1-5]\/6\) Zimbrel PDF OCR$/);
  await page.locator('#lang button', { hasText: 'EN' }).click();
  assert.match(await r.locator('.pr .eta').innerText(), /^\d+ (s|min) left$/);
  await page.locator('#lang button', { hasText: 'ع' }).click();
  assert.match(await r.locator('.pr .eta').innerText(), /^متبقٍّ [\d٠-٩]+ (ث|د)$/);
  await page.locator('#lang button', { hasText: 'FR' }).click();

  await page.locator('#tabs .tab[data-f=termine] .n', { hasText: '1' }).waitFor({ timeout: 120000 });
  const seen = await page.evaluate(() => window.__seen);
  // before the first page there is no estimate; every counter seen with one
  // has a page done
  for (const l of seen.labels) {
    if (/encore/.test(l)) assert.match(l, /^Page [1-5] \/ 6 encore \d+ (s|min)$/);
    if (/^Page 0 \/ 6/.test(l)) assert.equal(l, 'Page 0 / 6');
  }
  for (const title of seen.titles) assert.match(title, /^(\([0-6]\/6\) )?Zimbrel PDF OCR$/);
  assert.ok(seen.titles.some(x => /^\([1-5]\/6\)/.test(x)), 'the title showed the pages done: ' + seen.titles);
  assert.equal(await page.title(), 'Zimbrel PDF OCR', 'the title lets go once nothing runs');
  await page.locator('#tabs .tab[data-f=termine]').click();
  const done = await h.seeRow(page, 'six.pdf');
  assert.match(await done.locator('.det').innerText(), /^6 pages · Français · [\d\u202f]+ caractères · \d+ s · \d+(,\d)? pages\/min$/);
  const state = await prog.state();
  const job = state.jobs.find(j => j.name === 'six.pdf');
  const want = 6 * 60 / job.secs;
  const shown = Number(/([\d,]+) pages\/min/.exec(await done.locator('.det').innerText())[1].replace(',', '.'));
  assert.ok(Math.abs(shown - want) <= (want < 10 ? 0.051 : 0.51), `pages per minute ${shown} for 6 pages in ${job.secs} s`);
  await h.closePage(page);
});

test('the state document tells how long the run has gone and on how many page tasks', async () => {
  const page = await h.openPage(browser, prog);
  await upload(page, 'six.pdf');
  const job = await prog.waitJob(j => j.name === 'six.pdf' && j.status === 'encours' && j.pages === 6, 60000);
  const a = await prog.state();
  await h.sleep(600);
  const b = await prog.state();
  assert.equal(a.run.id, job.id);
  assert.equal(a.run.tasks, 1, 'one page task, as the settings ask');
  if (b.run.id === job.id) assert.ok(b.run.ms >= a.run.ms + 500, `the run time goes on (${a.run.ms} then ${b.run.ms})`);
  await page.locator('#tabs .tab[data-f=termine] .n', { hasText: '2' }).waitFor({ timeout: 120000 });
  assert.deepEqual((await prog.state()).run, { id: '', ms: 0, tasks: 0 });
  await h.closePage(page);
});

// The moments too short to catch on a real run, drawn from the program's own
// state document with the running job moved to them.
test('an unknown page count and a one-page job move the bar, and every page done says the outputs are assembled', async () => {
  const reading = { fr: 'Lecture de la page…', en: 'Reading the page…', ar: 'جارٍ قراءة الصفحة…' };
  const page = await h.openPage(browser, prog, { noWait: true });
  let stage = null;
  await page.route('**/api/state', async route => {
    // the document is changed on its way: the tag of the one the page holds
    // does not describe it, so every poll asks for the whole document
    const headers = Object.assign({}, route.request().headers());
    delete headers['if-none-match'];
    const res = await route.fetch({ headers });
    const d = await res.json();
    if (stage) d.jobs.push(Object.assign({}, d.jobs[0] || {}, { id: 'aaaaaaaaaaaa', name: 'moment.pdf', status: 'encours', pages: stage[0], done: stage[1] }));
    await route.fulfill({ response: res, json: d });
  });
  for (const [lang, button, assembling] of [['fr', 'FR', 'Assemblage…'], ['en', 'EN', 'Assembling…'], ['ar', 'ع', 'جارٍ التجميع…']]) {
    await page.locator('#lang button', { hasText: button }).click();
    stage = [0, 0];
    const r = h.row(page, 'moment.pdf');
    await r.locator('.bar.run').waitFor();
    assert.equal(await r.locator('.pr > span').first().innerText(), '…');
    // A one-page job being read: a moving bar, never "Page 0 / 1".
    stage = [1, 0];
    await r.locator('.pr > span', { hasText: reading[lang] }).waitFor();
    assert.equal(await r.locator('.bar.run').count(), 1);
    assert.ok(!/0 \/ 1/.test(await r.innerText()), 'a one-page job shows no "0 / 1"');
    stage = [5, 5];
    await r.locator('.pr > span', { hasText: assembling }).waitFor();
    assert.equal(await r.locator('.bar.run').count(), 0);
    assert.equal(await r.locator('.bar').getAttribute('aria-valuenow'), '100.0');
    assert.equal(await page.title(), '(5/5) Zimbrel PDF OCR');
    if (lang === 'fr') await page.screenshot({ path: h.shotPath('running-assembling-fr') });
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('a cancelled job shows how far it got', async () => {
  const page = await h.openPage(browser, prog);
  await upload(page, 'quarante.pdf');
  const r = await h.seeRow(page, 'quarante.pdf');
  await r.locator('.pr .eta').waitFor({ timeout: 90000 });
  // quitting now would stop it: the page asks first and says so
  await page.locator('#bQuit').click();
  await page.locator('#mQuit').waitFor();
  const asked = (await page.locator('#pQuit').innerText()).replace(/[\u2066-\u2069]/g, '');
  assert.ok(asked.startsWith('quarante.pdf est en cours : il sera arrêté et restera dans la liste comme « Annulé ». ' +
    'Vous pourrez le relancer avec Réessayer.'), asked);
  await page.keyboard.press('Escape');
  await page.locator('#mQuit').waitFor({ state: 'hidden' });
  await r.locator('button', { hasText: 'Annuler' }).click();
  const job = await prog.waitJob(j => j.name === 'quarante.pdf' && j.status === 'annule', 30000);
  assert.ok(job.done >= 1 && job.done < 40);
  await page.locator('#tabs .tab[data-f=annule]').click();
  const c = await h.seeRow(page, 'quarante.pdf');
  assert.match(await c.locator('.det').innerText(), new RegExp('^' + job.done + ' / 40 pages · Français'));
  await page.locator('#lang button', { hasText: 'EN' }).click();
  assert.match(await c.locator('.det').innerText(), new RegExp('^' + job.done + ' / 40 pages · '));
  await page.locator('#lang button', { hasText: 'ع' }).click();
  assert.match(await c.locator('.det').innerText(), new RegExp('^' + job.done + ' / 40 صفح'));
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});
