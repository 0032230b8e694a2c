'use strict';
// The page as assistive technology meets it, on one program with jobs in
// every state (one of them running): axe-core on every view in the three
// languages and both themes, the focus over redraws and actions, the names
// of the row buttons, the text view by keyboard and the focus rings.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { ID, LONG, finalJobs } = require('./seed');

const LANGS = [['FR', 'fr'], ['ع', 'ar'], ['EN', 'en']];
const LINES = Array.from({ length: 300 }, (_, i) => 'Ligne ' + (i + 1) + ' du relevé : 1 250,00 €').join('\n');

const ctx = h.sharedProgram(async browser => {
  const seed = await finalJobs(browser, { active: true, longPages: 400 });
  seed.texts = { [ID.done]: LINES };
  // one page at a time keeps the running job long and the machine free
  seed.settings = { pageTasks: 1 };
  return seed;
}, { before, after });

const axe = h.axeViolations;

async function chooseLang(page, button) {
  await page.locator('#lang button', { hasText: button }).click();
}

async function showTab(page, f) {
  await page.locator(`#tabs .tab[data-f=${f}]`).click();
}

const running = page => h.row(page, LONG);

// The eight views with jobs; the empty list is looked at by the last test.
async function jobViews(page, view) {
  const bad = [];
  await showTab(page, 'actifs');
  await running(page).locator('.bar').waitFor();
  bad.push(...await axe(page, view + ' actifs'));
  await showTab(page, 'termine');
  bad.push(...await axe(page, view + ' termine'));
  await showTab(page, 'erreur');
  bad.push(...await axe(page, view + ' erreur'));
  await showTab(page, 'annule');
  bad.push(...await axe(page, view + ' annule'));

  await page.locator('#bSet').click();
  await page.locator('#mSet').waitFor();
  bad.push(...await axe(page, view + ' settings'));
  await page.locator('#sDir').fill('relatif');
  await page.locator('#bSave').click();
  await page.locator('#sDirErr').filter({ hasText: /\S/ }).waitFor();
  bad.push(...await axe(page, view + ' folder error'));
  await page.keyboard.press('Escape');

  await showTab(page, 'termine');
  await h.row(page, 'Facture_2024_mars.pdf').locator('[data-a=see]').click();
  await page.locator('#txt').filter({ hasText: 'Ligne 300' }).waitFor();
  bad.push(...await axe(page, view + ' text'));
  await page.keyboard.press('Escape');

  await page.locator('#bClear').click();
  await page.locator('#mClr').waitFor();
  bad.push(...await axe(page, view + ' clear'));
  await page.keyboard.press('Escape');
  return bad;
}

test('axe-core finds nothing in the views with jobs, in three languages and both themes', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  const bad = [];
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [button, code] of LANGS) {
      await chooseLang(page, button);
      bad.push(...await jobViews(page, `${code} ${scheme}`));
    }
  }
  await chooseLang(page, 'FR');
  assert.deepEqual(bad, []);
  await h.closePage(page);
});

test('names: the heading with the version, row buttons with their file and no sign, the running bar; one live region', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  await page.getByRole('heading', { name: 'Zimbrel PDF OCR, version ' + h.VERSION, exact: true }).waitFor();
  await page.getByRole('progressbar', { name: 'Avancement de ' + LONG, exact: true }).waitFor();
  await showTab(page, 'termine');
  await page.getByRole('tabpanel', { name: 'Terminés 3', exact: true }).waitFor();
  const r = await h.seeRow(page, 'Facture_2024_mars.pdf');
  const names = ['Ouvrir le PDF de', 'Ouvrir le document Word de', 'Ouvrir le fichier texte de', 'Voir le texte de']
    .map(n => n + ' Facture_2024_mars.pdf').concat(['Montrer Facture_2024_mars.pdf dans son dossier', 'Retirer Facture_2024_mars.pdf de la liste']);
  for (const name of names) await r.getByRole('button', { name, exact: true }).waitFor();
  await chooseLang(page, 'EN');
  await r.getByRole('button', { name: 'Open the PDF of Facture_2024_mars.pdf', exact: true }).waitFor();
  await chooseLang(page, 'FR');

  // no name of the page carries a pictograph or sign
  const sign = /[\p{Extended_Pictographic}\u2190-\u21ff\u2300-\u23ff\u2600-\u27bf]/u;
  for (const f of ['actifs', 'termine', 'erreur', 'annule']) {
    await showTab(page, f);
    const tree = await page.locator('body').ariaSnapshot();
    const signed = tree.split('\n').map(l => /^\s*- [\w-]+ "(.*)"/.exec(l)).filter(m => m && sign.test(m[1])).map(m => m[0].trim());
    assert.deepEqual(signed, [], f);
  }
  // the message strip is the one live region: a row's warning is not another
  await showTab(page, 'termine');
  assert.equal(await h.row(page, 'عقد_الإيجار.pdf').locator('.warn').count(), 1);
  const live = await page.evaluate(() => Array.from(document.querySelectorAll('[role=status],[role=alert],[aria-live],output'))
    .filter(e => !e.closest('[hidden]')).map(e => e.id || e.className));
  assert.deepEqual(live, ['toast']);
  await h.closePage(page);
});

test('the text view takes the focus, is named by its document and scrolls with the keys', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  await showTab(page, 'termine');
  await (await h.seeRow(page, 'Facture_2024_mars.pdf')).locator('[data-a=see]').click();
  const txt = page.locator('#txt');
  await txt.filter({ hasText: 'Ligne 300' }).waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'txt');
  await page.getByRole('region', { name: 'Facture_2024_mars.pdf', exact: true }).waitFor();
  const top = () => txt.evaluate(e => e.scrollTop);
  let last = await top();
  for (const key of ['PageDown', 'ArrowDown', 'Space']) {
    await page.keyboard.press(key);
    await page.waitForFunction(was => document.getElementById('txt').scrollTop > was, last);
    last = await top();
  }
  await page.keyboard.press('End');
  await page.waitForFunction(() => { const e = document.getElementById('txt'); return e.scrollTop + e.clientHeight >= e.scrollHeight - 2; });
  await page.screenshot({ path: h.shotPath('views-text-focused-fr') });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.a), 'see');
  await h.closePage(page);
});

// The contrast of a focused element's ring with what lies around it.
function ring(sel) {
  const rgb = s => /rgba?\(([^)]+)\)/.exec(s)[1].split(',').map(Number).slice(0, 3);
  const lum = c => { const f = x => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
  const el = document.querySelector(sel), st = getComputedStyle(el);
  let bg = null;
  for (let e = el.parentElement; e && !bg; e = e.parentElement) {
    const b = getComputedStyle(e).backgroundColor;
    if (!/rgba\(.*, 0\)|transparent/.test(b)) bg = rgb(b);
  }
  const a = lum(rgb(st.outlineColor)), b = lum(bg);
  return { focused: document.activeElement === el, style: st.outlineStyle, width: parseFloat(st.outlineWidth),
    ratio: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
}

test('the drop zone and the folder field show the focus with a ring of 3:1 at least, in both themes', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.locator('h1').click();
    for (let i = 0; i < 12 && await page.evaluate(() => document.activeElement.id) !== 'drop'; i++) await page.keyboard.press('Tab');
    const drop = await page.evaluate(ring, '#drop');
    assert.ok(drop.focused && drop.style === 'solid' && drop.width >= 2 && drop.ratio >= 3, `${scheme} drop zone: ${JSON.stringify(drop)}`);
    await page.screenshot({ path: h.shotPath(`views-drop-focus-${scheme}`), clip: { x: 0, y: 0, width: 1180, height: 420 } });
    await page.locator('#bSet').click();
    await page.locator('#mSet').waitFor();
    const dir = await page.evaluate(ring, '#sDir');
    assert.ok(dir.focused && dir.style === 'solid' && dir.width >= 2 && dir.ratio >= 3, `${scheme} folder field: ${JSON.stringify(dir)}`);
    await page.locator('#mSet .box').screenshot({ path: h.shotPath(`views-folder-focus-${scheme}`) });
    await page.keyboard.press('Escape');
  }
  await h.closePage(page);
});

const focusIn = page => page.evaluate(() => {
  const a = document.activeElement, row = a.closest('.job');
  return { tag: a.tagName, act: a.dataset.a || '', tab: a.classList.contains('tab') ? a.dataset.f : '', row: row ? row.querySelector('.nm').textContent : '' };
});

test('a focused button of the running row keeps the focus over the redraws; after an action the focus goes to a neighbour', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  const cancel = running(page).locator('[data-a=cancel]');
  await cancel.focus();
  await cancel.evaluate(b => { b.__first = true; });
  // the row is drawn anew as its pages go by
  await page.waitForFunction(() => !document.querySelector('#list [data-a=cancel]').__first, null, { timeout: 30000, polling: 100 });
  assert.deepEqual(await focusIn(page), { tag: 'BUTTON', act: 'cancel', tab: '', row: LONG });

  // cancelling the waiting job takes its row out of the tab: the running one gets the focus
  const waiting = h.row(page, 'scan_0042.png').locator('[data-a=cancel]');
  await waiting.focus();
  await page.keyboard.press('Enter');
  await h.row(page, 'scan_0042.png').waitFor({ state: 'detached' });
  assert.deepEqual(await focusIn(page), { tag: 'BUTTON', act: 'cancel', tab: '', row: LONG });
  // the running job has served its purpose
  await ctx.prog.api('cancel', { id: ID.long });
  await ctx.prog.waitJob(j => j.id === ID.long && j.status === 'annule', 20000);

  // a retry follows its job to the running tab, its row taking the focus
  await showTab(page, 'annule');
  await h.row(page, LONG).waitFor();
  const first = await page.locator('#list .job .nm').allTextContents();
  assert.ok(first.length >= 3, first.join());
  await h.row(page, first[0]).locator('[data-a=retry]').focus();
  await page.keyboard.press('Enter');
  await page.locator('#tabs .tab.on[data-f=actifs]').waitFor();
  assert.equal((await focusIn(page)).row, first[0]);
  await page.locator('#toast').filter({ hasText: 'remis en file' }).waitFor();
  // in the cancelled tab, remove hands the focus to the row that takes the place
  await showTab(page, 'annule');
  await h.row(page, first[1]).locator('[data-a=remove]').focus();
  await page.keyboard.press('Enter');
  await h.row(page, first[1]).waitFor({ state: 'detached' });
  assert.deepEqual(await focusIn(page), { tag: 'BUTTON', act: 'remove', tab: '', row: first[2] });
  // the last row of a tab gives the focus to its tab
  const rest = (await page.locator('#list .job .nm').allTextContents()).filter(n => n !== first[0]);
  for (const name of rest) {
    await h.row(page, name).locator('[data-a=remove]').focus();
    await page.keyboard.press('Enter');
    await h.row(page, name).waitFor({ state: 'detached' });
  }
  if (await h.row(page, first[0]).count()) {
    // the retried job came back cancelled meanwhile: it goes too
    await h.row(page, first[0]).locator('[data-a=remove]').focus();
    await page.keyboard.press('Enter');
    await h.row(page, first[0]).waitFor({ state: 'detached' });
  }
  assert.deepEqual(await focusIn(page), { tag: 'BUTTON', act: '', tab: 'annule', row: '' });
  // the tabs are one stop: the arrows and Home and End choose among them
  for (const [key, tab] of [['ArrowRight', 'actifs'], ['ArrowLeft', 'annule'], ['Home', 'actifs'], ['End', 'annule']]) {
    await page.keyboard.press(key);
    assert.deepEqual(await focusIn(page), { tag: 'BUTTON', act: '', tab, row: '' }, key);
    assert.equal(await page.locator('#tabs .tab.on').getAttribute('data-f'), tab, key);
  }
  assert.deepEqual(await page.locator('#tabs .tab').evaluateAll(ts => ts.map(t => t.tabIndex)), [-1, -1, -1, 0]);
  await h.closePage(page);
});

test('axe-core finds nothing in the empty list, in three languages and both themes', async () => {
  const prog = ctx.prog;
  for (const j of (await prog.state()).jobs) await prog.api('remove', { id: j.id });
  assert.deepEqual((await prog.state()).jobs, []);
  const page = await h.openPage(ctx.browser, prog);
  await page.locator('#list .empty').filter({ hasText: /\S/ }).waitFor();
  const bad = [];
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [button, code] of LANGS) {
      await chooseLang(page, button);
      bad.push(...await axe(page, `${code} ${scheme} empty`));
      await page.screenshot({ path: h.shotPath(`views-empty-${code}-${scheme}`) });
    }
  }
  await chooseLang(page, 'FR');
  assert.deepEqual(bad, []);
  await h.closePage(page);
});
