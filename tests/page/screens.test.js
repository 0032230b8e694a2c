'use strict';
// Screenshots of the main screen with jobs in every state (one of them being
// processed for real), in three languages, light and dark, wide and narrow,
// written to tests/page/screenshots/. Each view is also checked for what a
// user would notice at once: colours of the scheme, no sideways scrolling,
// and the narrow layout.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { ID, LONG, finalJobs } = require('./seed');

let browser;
let prog;

before(async () => {
  browser = await h.launchBrowser();
  const seed = await finalJobs(browser, { active: true, longPages: 400 });
  // One page at a time, so that the long job is still running at the last view.
  seed.settings = Object.assign({}, seed.settings, { pageTasks: 1 });
  prog = await h.startProgram(seed);
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
});

const LANGS = [['fr', 'FR'], ['ar', 'ع'], ['en', 'EN']];
const TABS = ['actifs', 'termine', 'erreur'];

test('a running job shows its progress bar and page counter', async () => {
  await prog.waitJob(j => j.id === ID.long && j.status === 'encours' && j.pages > 0, 30000);
  const page = await h.openPage(browser, prog);
  const r = await h.seeRow(page, LONG);
  await r.locator('.b', { hasText: 'En cours' }).waitFor();
  const label = r.locator('.pr > span').first();
  await label.filter({ hasText: /^Page [1-9]\d* \/ 400$/ }).waitFor({ timeout: 60000 });
  const done = Number(/Page (\d+)/.exec(await label.innerText())[1]);
  // Both boxes from one look at the page: a poll may redraw the row between two reads.
  const [bar, fill] = await r.evaluate(job => ['.bar', '.bar i'].map(s => job.querySelector(s).getBoundingClientRect().toJSON()));
  // the bar may move on between the two reads; it never falls behind the label
  assert.ok(fill.width >= bar.width * done / 400 - 2, `bar at least ${done}/400 full`);
  assert.ok(fill.width <= bar.width + 0.5);
  assert.deepEqual(await h.buttonLabels(r), ['✕ Annuler']);
  await h.closePage(page);
});

test('screenshots of the main screen in three languages, light and dark, wide and narrow', async () => {
  for (const [lang, button] of LANGS) {
    for (const scheme of ['light', 'dark']) {
      for (const width of [1180, 600]) {
        const page = await h.openPage(browser, prog, { colorScheme: scheme, viewport: { width, height: 820 } });
        await page.locator('#lang button', { hasText: button }).click();
        await page.waitForFunction(l => document.documentElement.lang === l, lang);
        assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr');
        const colours = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color]);
        assert.deepEqual(colours, scheme === 'dark' ? ['rgb(11, 17, 32)', 'rgb(229, 231, 235)'] : ['rgb(245, 246, 251)', 'rgb(15, 23, 42)']);
        for (const tab of TABS) {
          await page.locator(`#tabs .tab[data-f=${tab}]`).click();
          await page.locator('#list .job').first().waitFor();
          await page.evaluate(() => document.fonts.ready);
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - innerWidth);
          assert.ok(overflow <= 0, `no sideways scrolling (${lang} ${scheme} ${width} ${tab}: ${overflow}px)`);
          await checkLayout(page, width);
          await page.screenshot({ path: h.shotPath(`main-${lang}-${scheme}-${width}-${tab}`), fullPage: true });
        }
        await page.locator('#bSet').click();
        await page.locator('#mSet').waitFor();
        await page.screenshot({ path: h.shotPath(`settings-${lang}-${scheme}-${width}`) });
        await page.locator('#sDir').fill('dossier/relatif');
        await page.locator('#bSave').click();
        await page.locator('#sDirErr').filter({ hasText: /\S/ }).waitFor();
        await page.screenshot({ path: h.shotPath(`settings-error-${lang}-${scheme}-${width}`) });
        await page.keyboard.press('Escape');
        await page.locator('#bClear').click();
        await page.locator('#mClr').waitFor();
        await page.screenshot({ path: h.shotPath(`clear-${lang}-${scheme}-${width}`) });
        await page.keyboard.press('Escape');
        await page.locator('#mClr').waitFor({ state: 'hidden' });
        await page.locator('#tabs .tab[data-f=termine]').click();
        await h.row(page, 'Facture_2024_mars.pdf').locator('button', { hasText: '👁' }).click();
        await page.locator('#txt').filter({ hasText: 'Facture' }).waitFor();
        await page.screenshot({ path: h.shotPath(`text-${lang}-${scheme}-${width}`) });
        await h.closePage(page);
      }
    }
  }
  const reset = await h.openPage(browser, prog);
  await reset.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(reset);
  // the long job was still being processed when the last view was taken
  const st = await prog.state();
  assert.equal(st.jobs.find(j => j.id === ID.long).status, 'encours', 'screenshots show a running job');
});

test('cancelling the running job moves it to the cancelled tab', async () => {
  const page = await h.openPage(browser, prog);
  const r = await h.seeRow(page, LONG);
  const cancel = r.locator('button', { hasText: 'Annuler' });
  await h.scrollTo(cancel);
  await cancel.click();
  await page.locator('#tabs .tab[data-f=annule]').click();
  const gone = await h.seeRow(page, LONG);
  await gone.locator('.b', { hasText: 'Annulé' }).waitFor({ timeout: 15000 });
  assert.deepEqual(await h.buttonLabels(gone), ['↻ Réessayer', '🗑']);
  await h.closePage(page);
});

// Wide windows: version label, 36 px icon, buttons beside the text.
// Narrow ones: no version label, 30 px icon, buttons on a row of their own.
async function checkLayout(page, width) {
  const verShown = await page.locator('#ver').isVisible();
  const icon = await page.locator('header img').boundingBox();
  const job = page.locator('#list .job').first();
  // Rows out of sight are not laid out; bring the first one into view.
  await h.scrollTo(job);
  // both boxes read at once: a running job's row is rewritten as it moves on
  const [text, buttons] = await job.evaluate(el => ['.jt', '.jb'].map(s => {
    const r = el.querySelector(s).getBoundingClientRect();
    return { y: r.y, height: r.height };
  }));
  if (width <= 640) {
    assert.equal(verShown, false, 'version label hidden');
    assert.equal(Math.round(icon.width), 30);
    assert.ok(buttons.y >= text.y + text.height - 1, 'buttons under the text');
  } else {
    assert.equal(verShown, true, 'version label shown');
    assert.equal(Math.round(icon.width), 36);
    assert.ok(buttons.y < text.y + text.height, 'buttons beside the text');
  }
}
