'use strict';
// The page by keyboard and screen reader, its contrast in both themes, and
// the Arabic forms of its details, on saved jobs in every final state.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { finalJobs } = require('./seed');

let browser;
let prog;

before(async () => {
  browser = await h.launchBrowser();
  prog = await h.startProgram(await finalJobs(browser));
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
});

const NAMES = {
  FR: { bSet: 'Réglages', bQuit: 'Quitter Zimbrel PDF OCR', dir: 'Montrer Facture_2024_mars.pdf dans son dossier', remove: 'Retirer Facture_2024_mars.pdf de la liste', close: 'Fermer', lang: "Langue de l'interface" },
  EN: { bSet: 'Settings', bQuit: 'Quit Zimbrel PDF OCR', dir: 'Show Facture_2024_mars.pdf in its folder', remove: 'Remove Facture_2024_mars.pdf from the list', close: 'Close', lang: 'Interface language' },
  'ع': { bSet: 'الإعدادات', bQuit: 'إنهاء Zimbrel PDF OCR', dir: 'إظهار Facture_2024_mars.pdf في مجلده', remove: 'إزالة Facture_2024_mars.pdf من القائمة', close: 'إغلاق', lang: 'لغة الواجهة' }
};

test('icon-only buttons have a name and a tooltip in the interface language', async () => {
  const page = await h.openPage(browser, prog);
  for (const [button, want] of Object.entries(NAMES)) {
    await page.locator('#lang button', { hasText: button }).click();
    await page.locator('#tabs .tab[data-f=termine]').click();
    const r = await h.seeRow(page, 'Facture_2024_mars.pdf');
    // what a screen reader announces, from the accessibility tree
    await page.getByRole('button', { name: want.bSet, exact: true }).waitFor();
    await page.getByRole('button', { name: want.bQuit, exact: true }).waitFor();
    await page.getByRole('group', { name: want.lang }).waitFor();
    await r.getByRole('button', { name: want.dir, exact: true }).waitFor();
    await r.getByRole('button', { name: want.remove, exact: true }).waitFor();
    assert.equal(await page.locator('#bSet').getAttribute('title'), want.bSet);
    assert.equal(await page.locator('#bQuit').getAttribute('title'), want.bQuit);
    assert.equal(await r.locator('[data-a="open:dir"]').getAttribute('title'), want.dir);
    assert.equal(await r.locator('[data-a=remove]').getAttribute('title'), want.remove);
    for (const el of await page.locator('[data-close]').all()) assert.equal(await el.getAttribute('aria-label'), want.close);
    for (const [label, name] of [['FR', 'FR – Français'], ['ع', 'ع – العربية'], ['EN', 'EN – English']]) {
      await page.getByRole('button', { name, exact: true }).filter({ hasText: label }).waitFor();
    }
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('the dialogs take the focus, keep Tab inside, close with Esc and give the focus back; Enter saves the folder', async () => {
  const page = await h.openPage(browser, prog);
  await page.locator('#bSet').focus();
  await page.keyboard.press('Enter');
  await page.locator('#mSet').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'sDir');
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
    assert.ok(await page.evaluate(() => document.getElementById('mSet').contains(document.activeElement)), 'focus stays in the dialog');
  }
  await page.keyboard.press('Escape');
  await page.locator('#mSet').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bSet');

  // Enter in the folder field saves it
  await page.keyboard.press('Enter');
  await page.locator('#mSet').waitFor();
  const chosen = prog.home + '/Résultats OCR';
  await page.locator('#sDir').fill(chosen);
  await page.keyboard.press('Enter');
  await h.waitToast(page, 'Réglages enregistrés');
  await page.locator('#mSet').waitFor({ state: 'hidden' });
  assert.equal((await prog.state()).settings.dir, chosen);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bSet');

  // the text viewer too, opened from a row's button
  await page.locator('#tabs .tab[data-f=termine]').click();
  const see = (await h.seeRow(page, 'Facture_2024_mars.pdf')).locator('[data-a=see]');
  await see.focus();
  await page.keyboard.press('Enter');
  await page.locator('#mTxt').waitFor();
  assert.ok(await page.evaluate(() => document.getElementById('mTxt').contains(document.activeElement)));
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.ok(await page.evaluate(() => document.getElementById('mTxt').contains(document.activeElement)));
  await page.keyboard.press('Escape');
  await page.locator('#mTxt').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.a), 'see');
  await h.closePage(page);
});

// WCAG contrast of every text against the background it is drawn on, and
// of control borders against theirs, from the styles as rendered.
function measure() {
  const rgb = s => { const m = /rgba?\(([^)]+)\)/.exec(s); if (!m) return null; const v = m[1].split(',').map(Number); return { c: v.slice(0, 3), a: v.length > 3 ? v[3] : 1 }; };
  const lum = c => { const f = x => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
  const ratio = (a, b) => { const x = lum(a), y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
  // the background drawn under an element: its own colour, else its parents';
  // a gradient counts by its darkest and lightest stops
  const backs = el => {
    for (let e = el; e; e = e.parentElement) {
      const st = getComputedStyle(e);
      if (st.backgroundImage.includes('gradient')) return (st.backgroundImage.match(/rgba?\([^)]+\)/g) || []).map(x => rgb(x).c);
      const b = rgb(st.backgroundColor);
      if (b && b.a > 0.5) return [b.c];
    }
    return [[255, 255, 255]];
  };
  const bad = [];
  const sel = 'h1 #ver, .b, .det, .h, .tab, .tab .n, .lb, #drop b, #drop span, .chip, .btn, .err, .errd, .warn, footer, #lang button, .empty, .pr span, #tools, label, .out, .ferr, #pClr';
  for (const el of document.querySelectorAll(sel)) {
    if (!el.offsetParent || !el.textContent.trim()) continue;
    const fg = rgb(getComputedStyle(el).color).c;
    for (const bg of backs(el)) {
      const r = ratio(fg, bg);
      if (r < 4.5) bad.push(`text ${el.className || el.tagName} "${el.textContent.trim().slice(0, 20)}" ${r.toFixed(2)}`);
    }
  }
  for (const el of document.querySelectorAll('#drop, .chip:not(.on), .btn:not(.pri), .ib, #lang, #sDir, .x')) {
    if (!el.offsetParent) continue;
    const st = getComputedStyle(el);
    const edge = rgb(st.borderTopColor).c;
    for (const bg of backs(el.parentElement)) {
      const r = ratio(edge, bg);
      if (r < 3) bad.push(`border ${el.id || el.className} ${r.toFixed(2)}`);
    }
  }
  return bad;
}

test('texts reach 4.5:1 and control borders 3:1 in both themes', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await h.openPage(browser, prog, { colorScheme: scheme });
    for (const tab of ['actifs', 'termine', 'erreur']) {
      await page.locator(`#tabs .tab[data-f=${tab}]`).click();
      await page.evaluate(() => { for (const r of document.querySelectorAll('.job')) r.style.contentVisibility = 'visible'; });
      assert.deepEqual(await page.evaluate(measure), [], `${scheme} ${tab}`);
    }
    await page.locator('#bSet').click();
    assert.deepEqual(await page.evaluate(measure), [], `${scheme} settings`);
    await page.locator('#sDir').fill('relatif');
    await page.locator('#bSave').click();
    await page.locator('#sDirErr').filter({ hasText: /\S/ }).waitFor();
    assert.deepEqual(await page.evaluate(measure), [], `${scheme} settings with a refused folder`);
    await page.keyboard.press('Escape');
    await page.locator('#bClear').click();
    await page.locator('#mClr').waitFor();
    assert.deepEqual(await page.evaluate(measure), [], `${scheme} clear dialog`);
    await h.closePage(page);
  }
});

test('Arabic details: durations with their unit, page counts in their forms, the version apart from the name', async () => {
  const page = await h.openPage(browser, prog);
  await page.locator('#lang button', { hasText: 'ع' }).click();
  await page.locator('#tabs .tab[data-f=termine]').click();
  const sec = n => new Intl.NumberFormat('ar').format(n) + ' ث';
  const three = await h.seeRow(page, 'Facture_2024_mars.pdf');
  const d3 = await three.locator('.det').innerText();
  assert.ok(d3.startsWith('3 صفحات · '), d3);
  assert.ok(d3.includes(' · ' + sec(14) + ' · '), d3);
  const two = await h.seeRow(page, 'عقد_الإيجار.pdf');
  assert.ok((await two.locator('.det').innerText()).startsWith('صفحتان · '));
  const one = await h.seeRow(page, 'lettre.png');
  assert.ok((await one.locator('.det').innerText()).startsWith('صفحة واحدة · '));
  // the version label keeps its gap from the name in right-to-left
  const gap = await page.evaluate(() => {
    const h1 = document.querySelector('h1'), ver = document.getElementById('ver');
    const range = document.createRange();
    range.selectNodeContents(h1.firstChild);
    const name = range.getBoundingClientRect(), v = ver.getBoundingClientRect();
    return v.left >= name.right ? v.left - name.right : name.left - v.right;
  });
  assert.ok(gap >= 6, `gap between name and version: ${gap}px`);
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});
