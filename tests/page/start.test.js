'use strict';
// First start, the token, the interface language, settings and quit, against
// the real program with an empty data folder.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const h = require('./harness');

let browser;
let prog;

before(async () => {
  browser = await h.launchBrowser();
  prog = await h.startProgram();
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
});

test('first start with no job shows the empty list in French', async () => {
  const page = await h.openPage(browser, prog);
  assert.equal(await page.title(), 'Zimbrel PDF OCR');
  assert.equal(await page.locator('html').getAttribute('lang'), 'fr');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).direction), 'ltr');
  assert.equal(await page.locator('#drop b').innerText(), 'Déposez vos PDF ou images scannés ici');
  assert.equal(await page.locator('#drop span').innerText(), 'ou cliquez pour choisir · plusieurs fichiers possibles');
  const empty = page.locator('#list .empty');
  await empty.waitFor();
  assert.equal(await empty.innerText(), 'Rien en cours. Déposez un fichier en haut pour commencer.');
  assert.deepEqual(await page.locator('#tabs .tab [data-t]').allInnerTexts(), ['En cours', 'Terminés', 'Erreurs', 'Annulés']);
  assert.equal(await page.locator('#nA').innerText(), '0');
  assert.equal(await page.locator('#nD').innerText(), '0');
  assert.equal(await page.locator('#nE').innerText(), '0');
  assert.equal(await page.locator('#ver').innerText(), 'v' + h.VERSION);
  assert.equal(await page.locator('#list .job').count(), 0);
  // the choices of a first start: the three languages, good quality, all outputs
  const on = sel => page.locator(sel + ' .chip.on').allInnerTexts();
  assert.deepEqual((await on('#langs')).map(s => s.replace('✓ ', '')), ['Français', 'العربية', 'English']);
  assert.deepEqual((await on('#dpi')).map(s => s.replace('✓ ', '')), ['Bonne (conseillé)']);
  assert.deepEqual((await on('#outs')).map(s => s.replace('✓ ', '')), ['PDF cherchable', 'Word', 'Texte']);
  assert.equal(await page.locator('footer').innerText(),
    "Zimbrel PDF OCR · Tout est traité sur votre PC, rien n'est envoyé sur internet. Moteur : Tesseract + Poppler (open source).");
  // the icon is the program's own, drawn in the header
  const icon = page.locator('header img');
  assert.equal(await icon.getAttribute('src'), '/icon.svg');
  assert.equal(await icon.evaluate(img => img.complete && img.naturalWidth > 0), true);
  await h.closePage(page);
});

test('the icon served by the program shows the sheet with its lines inside the scanner brackets', async () => {
  const r = await fetch(prog.base + '/icon.svg');
  assert.equal(r.headers.get('content-type'), 'image/svg+xml');
  const svg = Buffer.from(await r.arrayBuffer());
  assert.equal(svg.length, 605);
  assert.equal(svg.subarray(-2).toString(), '\r\n');
  const page = await h.openPage(browser, prog);
  // drawn at its own size of 64 units, each probe is one unit of the design
  const px = await page.evaluate(async () => {
    const img = new Image();
    img.src = '/icon.svg';
    await img.decode();
    const c = document.createElement('canvas');
    c.width = c.height = 64;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0, 64, 64);
    const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data);
    return { corner: at(0, 0), topLeft: at(8, 6), bottomRight: at(56, 58), sheet: at(30, 20), line: at(30, 30),
      shortLine: at(38, 42), fold: at(39, 19), cut: at(44, 13), bracket: at(10, 18), bracketArm: at(51, 50) };
  });
  const near = (a, b) => a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) <= 24);
  assert.equal(px.corner[3], 0, 'rounded corner left open');
  assert.ok(near(px.topLeft, [0x7c, 0x3a, 0xed]), 'violet at the top left: ' + px.topLeft);
  assert.ok(near(px.bottomRight, [0x25, 0x63, 0xeb]), 'blue at the bottom right: ' + px.bottomRight);
  assert.ok(near(px.sheet, [255, 255, 255]), 'white sheet: ' + px.sheet);
  assert.ok(near(px.line, [0x7c, 0x3a, 0xed]), 'text line: ' + px.line);
  assert.ok(near(px.shortLine, [255, 255, 255]), 'the third line is shorter: ' + px.shortLine);
  assert.ok(near(px.fold, [0xdd, 0xd6, 0xfe]), 'folded corner: ' + px.fold);
  assert.ok(!near(px.cut, [255, 255, 255]), 'corner cut off the sheet: ' + px.cut);
  assert.ok(near(px.bracket, [255, 255, 255]), 'left bracket: ' + px.bracket);
  assert.ok(near(px.bracketArm, [255, 255, 255]), 'bottom right bracket: ' + px.bracketArm);
  await h.closePage(page);
});

test('the token leaves the address, survives a reload, and a tab without it is told where to open the program', async t => {
  if (!await prog.needs(t, ['settings'])) return;
  const page = await h.openPage(browser, prog);
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/');
  await page.reload();
  await page.locator('#drop b').filter({ hasText: 'Déposez' }).waitFor();
  await page.locator('#list .empty').filter({ hasText: 'Rien en cours' }).waitFor();
  await h.closePage(page);

  const bare = await h.openPage(browser, prog, { path: '/', noWait: true, allowErrors: true });
  // an action refused by the guard shows the status number
  await bare.locator('#bSet').click();
  await bare.locator('#bSave').click();
  await h.waitToast(bare, '403');
  // the program runs: the tab is told where to open it from, never that it is closed
  await bare.locator('#setup [role=alert]').filter({ hasText: 'ouvrez-le depuis sa fenêtre ou son raccourci' }).waitFor();
  await bare.waitForTimeout(3000);
  assert.deepEqual(await bare.evaluate(() => window.__toasts), ['403']);
  // nothing of the program's state ever arrived
  assert.equal(await bare.locator('#list .job').count(), 0);
  assert.equal(await bare.locator('#drop b').innerText(), '');
  await bare.context().close();

  // a browser set to English reads it in English
  const en = await h.openPage(browser, prog, { path: '/', noWait: true, allowErrors: true, locale: 'en-GB' });
  await en.locator('#setup [role=alert]').filter({ hasText: 'This address is not allowed. Zimbrel PDF OCR is running: open it from its window or its launcher.' }).waitFor();
  await en.context().close();
});

test('a window address carries a one-time code that the page trades for the token, once', async () => {
  const issued = await prog.api('code', {});
  assert.equal(issued.status, 200);
  const code = issued.json.code;
  assert.match(code, /^[0-9a-f]{32}$/);
  const page = await h.openPage(browser, prog, { path: '/?c=' + code });
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('vswn')), prog.token);
  // the guarded API answers the page: its state arrived, and still does after a reload
  await page.locator('#ver').filter({ hasText: 'v' + h.VERSION }).waitFor();
  await page.locator('#list .empty').filter({ hasText: 'Rien en cours' }).waitFor();
  await page.reload();
  await page.locator('#list .empty').filter({ hasText: 'Rien en cours' }).waitFor();
  assert.equal(await page.evaluate(() => sessionStorage.getItem('vswn')), prog.token);
  await h.closePage(page);

  // spent: refused like any wrong code, and a tab opened with it has no token
  const again = await fetch(prog.base + '/api/token', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code })
  });
  assert.equal(again.status, 403);
  assert.equal(await again.text(), 'code refusé\n');
  const spent = await h.openPage(browser, prog, { path: '/?c=' + code, noWait: true, allowErrors: true });
  await spent.locator('#setup [role=alert]').filter({ hasText: 'ouvrez-le depuis sa fenêtre ou son raccourci' }).waitFor();
  assert.equal(await spent.evaluate(() => sessionStorage.getItem('vswn')), '');
  assert.equal(new URL(spent.url()).search, '');
  await spent.context().close();
});

test('switching to Arabic turns the page right to left and is kept by the program', async t => {
  if (!await prog.needs(t, ['settings'])) return;
  const page = await h.openPage(browser, prog);
  await page.locator('#lang button', { hasText: 'ع' }).click();
  assert.equal(await page.locator('html').getAttribute('dir'), 'rtl');
  assert.equal(await page.locator('html').getAttribute('lang'), 'ar');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).direction), 'rtl');
  assert.equal(await page.locator('#drop b').innerText(), 'أفلت هنا ملفات PDF أو الصور الممسوحة ضوئيًا');
  assert.equal(await page.locator('#list .empty').innerText(), 'لا شيء قيد المعالجة. أفلت ملفًا في الأعلى للبدء.');
  // right to left on screen: the title sits at the right, the quit button at the left
  const title = await page.locator('header h1').boundingBox();
  const quit = await page.locator('#bQuit').boundingBox();
  assert.ok(quit.x < title.x, 'quit button left of the title');
  assert.ok(title.x + title.width > 1180 - 120, 'title at the right edge');
  const label = await page.locator('.opt .lb').first().boundingBox();
  const chip = await page.locator('#langs .chip').first().boundingBox();
  assert.ok(label.x > chip.x, 'labels before (right of) their choices');
  assert.equal(await page.locator('#bSet').getAttribute('title'), 'الإعدادات');

  // a new window reads the language from the program
  const again = await h.openPage(browser, prog);
  await again.waitForFunction(() => document.documentElement.dir === 'rtl');
  assert.equal(await again.locator('#tabs .tab').first().locator('[data-t]').innerText(), 'قيد المعالجة');
  await again.locator('#lang button', { hasText: 'EN' }).click();
  assert.equal(await again.locator('html').getAttribute('dir'), 'ltr');
  assert.equal(await again.locator('#drop b').innerText(), 'Drop your scanned PDFs or images here');
  await again.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(again);
  await h.closePage(page);
});

// A key missing from one language would silently show its French text.
test('each interface language has a text of the same kind for every key of the others', async () => {
  const page = await h.openPage(browser, prog);
  const kinds = await page.evaluate(() => Object.fromEntries(Object.entries(T).map(([lang, texts]) =>
    [lang, Object.entries(texts).map(([key, text]) => key + ': ' + typeof text).sort()])));
  assert.deepEqual(Object.keys(kinds), ['fr', 'ar', 'en']);
  assert.ok(kinds.fr.length > 100);
  assert.deepEqual(kinds.ar, kinds.fr);
  assert.deepEqual(kinds.en, kinds.fr);
  await h.closePage(page);
});

test('the start-at-login row says it starts the program with the session, in each language, and nothing about updates', async () => {
  const page = await h.openPage(browser, prog);
  assert.equal((await prog.state()).os, 'linux');
  const row = page.locator('#autoRow');
  const cases = [
    ['FR', 'Démarrer avec la session', "Zimbrel PDF OCR s'ouvre quand vous ouvrez votre session de bureau."],
    ['EN', 'Start with the session', 'Zimbrel PDF OCR opens when you log in to your desktop session.'],
    ['ع', 'التشغيل مع بدء الجلسة', 'يُفتح Zimbrel PDF OCR عند تسجيل دخولك إلى جلسة سطح المكتب.']
  ];
  for (const [button, label, hint] of cases) {
    await page.locator('#lang button', { hasText: button }).click();
    await page.locator('#bSet').click();
    await row.waitFor();
    assert.equal(await page.locator('#autoL').innerText(), label, button);
    assert.equal(await page.locator('#autoH').innerText(), hint, button);
    assert.doesNotMatch(await row.innerText(), /jour|update|تحديث|Windows/i, button);
    await page.keyboard.press('Escape');
    await page.locator('#mSet').waitFor({ state: 'hidden' });
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('settings are saved, and a relative folder is refused with the E_DIR text', async t => {
  if (!await prog.needs(t, ['settings'])) return;
  const page = await h.openPage(browser, prog);
  await page.locator('#bSet').click();
  const dialog = page.locator('#mSet');
  await dialog.waitFor();
  assert.equal(await dialog.locator('h2').innerText(), 'Réglages');
  const field = page.locator('#sDir');
  assert.equal(await field.inputValue(), path.join(prog.home, 'Documents', 'Zimbrel PDF OCR'));
  assert.equal(await page.locator('#sKeep').isChecked(), true);
  const target = path.join(prog.root, 'résultats choisis');
  await field.fill(target);
  await page.locator('#sKeep').uncheck();
  await page.locator('#bSave').click();
  await h.waitToast(page, 'Réglages enregistrés');
  await dialog.waitFor({ state: 'hidden' });
  assert.ok(fs.statSync(target).isDirectory(), 'the results folder was made');

  // reopened, the dialog shows what the program now holds
  await page.waitForTimeout(900);
  await page.locator('#bSet').click();
  assert.equal(await field.inputValue(), target);
  assert.equal(await page.locator('#sKeep').isChecked(), false);

  await field.fill('dossier/relatif');
  await page.locator('#sKeep').check();
  await page.locator('#bSave').click();
  // said under the field (the feedback tests look at it closely)
  await page.locator('#sDirErr', { hasText: 'Dossier impossible : donnez un chemin complet, ou choisissez un dossier que Windows ne protège pas (ex. Téléchargements).' }).waitFor();
  assert.equal(await dialog.isVisible(), true, 'the dialog stays open');
  const st = await prog.state();
  assert.equal(st.settings.dir, target);
  assert.equal(st.settings.keepText, false);

  // the cross closes without saving
  await dialog.locator('.x').click();
  await dialog.waitFor({ state: 'hidden' });
  await h.closePage(page);
});

test('PDF/A is off until chosen, and saved in the settings, named in the three languages', async t => {
  if (!await prog.needs(t, ['settings'])) return;
  const page = await h.openPage(browser, prog);
  const box = page.locator('#sPdfa');
  const row = page.locator('#mSet .sr', { has: box });
  for (const [button, label] of [['EN', 'PDF/A (archiving)'], ['ع', 'PDF/A (أرشفة)'], ['FR', 'PDF/A (archivage)']]) {
    await page.locator('#lang button', { hasText: button }).click();
    await page.locator('#bSet').click();
    assert.equal(await row.locator('[data-t="sPdfa"]').innerText(), label);
    assert.equal(await box.isChecked(), false);
    await page.keyboard.press('Escape');
  }
  await page.locator('#bSet').click();
  await box.check();
  await page.locator('#bSave').click();
  await h.waitToast(page, 'Réglages enregistrés');
  assert.equal((await prog.state()).settings.pdfa, true);
  await page.waitForTimeout(900);
  await page.locator('#bSet').click();
  assert.equal(await box.isChecked(), true);
  await box.uncheck();
  await page.locator('#bSave').click();
  await h.waitToast(page, 'Réglages enregistrés');
  assert.equal((await prog.state()).settings.pdfa, false);
  await h.closePage(page);
});

test('pages in parallel: Auto, 1, 2, 4, 8 and the processors, saved and shown in the three languages', async t => {
  if (!await prog.needs(t, ['settings'])) return;
  const page = await h.openPage(browser, prog);
  const cpus = (await prog.state()).processors;
  assert.ok(cpus >= 1);
  await page.locator('#bSet').click();
  const box = page.locator('#sTasks');
  const row = page.locator('#mSet .sr', { has: box });
  assert.equal(await row.locator('[data-t="sTasks"]').innerText(), 'Pages en parallèle');
  const expected = ['Auto', '1', '2', '4', '8', ...(cpus > 8 ? [String(cpus)] : [])];
  assert.deepEqual(await box.locator('option').allInnerTexts(), expected);
  assert.equal(await box.inputValue(), '0', 'a first start is on Auto');

  await box.selectOption('4');
  await page.locator('#bSave').click();
  await h.waitToast(page, 'Réglages enregistrés');
  assert.equal((await prog.state()).settings.pageTasks, 4);
  const file = path.join(prog.zdir, 'reglages.json');
  for (let i = 0; i < 50 && !/"pageTasks": 4/.test(fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : ''); i++) {
    await h.sleep(100);
  }
  assert.match(fs.readFileSync(file, 'utf8'), /"pageTasks": 4,\n "pdfa": false\n}$/);

  await page.waitForTimeout(900);
  await page.locator('#bSet').click();
  assert.equal(await box.inputValue(), '4', 'reopened, the dialog shows the saved choice');
  await page.keyboard.press('Escape');
  for (const [lang, label, auto] of [['EN', 'Pages in parallel', 'Auto'], ['ع', 'الصفحات المعالَجة معًا', 'تلقائي']]) {
    await page.locator('#lang button', { hasText: lang }).click();
    await page.locator('#bSet').click();
    assert.equal(await row.locator('[data-t="sTasks"]').innerText(), label);
    assert.equal(await box.locator('option').first().innerText(), auto);
    assert.equal(await box.inputValue(), '4');
    await page.keyboard.press('Escape');
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();

  // back to Auto
  await page.locator('#bSet').click();
  await box.selectOption('0');
  await page.locator('#bSave').click();
  await h.waitToast(page, 'Réglages enregistrés');
  assert.equal((await prog.state()).settings.pageTasks, 0);
  await h.closePage(page);
});

test('the engine line names the tools found, and no banner shows while the engine is complete', async () => {
  const page = await h.openPage(browser, prog);
  const st = await prog.state();
  assert.equal(await page.locator('#setup').innerText(), '');
  await page.locator('#bSet').click();
  assert.equal(await page.locator('#tools').innerText(), `Tesseract ${st.setup.version} · Poppler ✓ · ${st.setup.langs}`);
  assert.ok(st.setup.version, 'the engine is found on this machine');
  await page.locator('#mSet').click({ position: { x: 5, y: 5 } });
  await page.locator('#mSet').waitFor({ state: 'hidden' });
  await h.closePage(page);
});

test('repair on a complete engine shows no error and says the engine is ready, in the interface language', async () => {
  const page = await h.openPage(browser, prog);
  for (const [button, ready] of [['FR', 'Le moteur OCR est prêt.'], ['EN', 'The OCR engine is ready.'], ['ع', 'محرك OCR جاهز.']]) {
    await page.locator('#lang button', { hasText: button }).click();
    await page.locator('#bSet').click();
    await page.locator('#bInst2').click();
    await h.waitToast(page, ready);
    await page.keyboard.press('Escape');
    await page.locator('#mSet').waitFor({ state: 'hidden' });
    await page.waitForTimeout(900);
    assert.equal(await page.locator('#setup').innerText(), '', 'no banner after the repair');
    assert.equal((await prog.state()).setup.error, '');
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('an engine that cannot be found shows what is missing and the packages to install, with its retry button', async () => {
  // nothing but the desktop stubs on the search path: no Tesseract, no Poppler
  const own = await h.startProgram({ env: bin => ({ PATH: bin }) });
  try {
    const page = await h.openPage(browser, own);
    const banner = page.locator('#setup .ban');
    await banner.waitFor();
    const st = await own.state();
    const packages = 'tesseract-ocr, tesseract-ocr-fra, tesseract-ocr-ara, tesseract-ocr-eng, tesseract-ocr-osd';
    assert.equal(st.setup.error, 'E_ENGINE_PKGS');
    const fr = 'Moteur OCR incomplet, il manque : Tesseract, Poppler, Langue française, Langue arabe, Langue anglaise, ' +
      `Détection des pages tournées. Installez les paquets ${packages} et poppler-utils, puis cliquez sur Réparer.`;
    assert.equal(await banner.locator('.bt').innerText(), fr);
    assert.equal(await banner.getAttribute('role'), 'alert');
    assert.equal(await banner.evaluate(el => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor].join()),
      'rgb(127, 29, 29),rgb(254, 226, 226)');
    await banner.locator('button', { hasText: 'Réparer' }).click();
    await page.waitForTimeout(900);
    assert.equal(await page.locator('#setup .ban .bt').innerText(), fr);
    await page.locator('#lang button', { hasText: 'EN' }).click();
    assert.equal(await page.locator('#setup .ban .bt').innerText(),
      'The OCR engine is incomplete, missing: Tesseract, Poppler, French language, Arabic language, English language, ' +
      `Detection of rotated pages. Install the packages ${packages} and poppler-utils, then click Repair.`);
    await page.locator('#lang button', { hasText: 'FR' }).click();
    await page.locator('#bSet').click();
    assert.equal(await page.locator('#tools').innerText(), 'Tesseract — · Poppler — · —');
    await h.closePage(page);
  } finally {
    try { await own.stop(); } finally { own.cleanup(); }
  }
});

const BYE = 'Zimbrel PDF OCR est fermé. Vous pouvez fermer cette fenêtre. Pour le relancer, ouvrez-le depuis le menu des applications.';
test('quit shows the goodbye line and the program ends, in this tab and in another one', async () => {
  const own = await h.startProgram();
  try {
    const page = await h.openPage(browser, own);
    const other = await h.openPage(browser, own);
    await page.locator('#bQuit').click();
    // the other tab learns it from its next poll, before the program is gone
    await other.locator('.end').filter({ hasText: BYE }).waitFor({ timeout: 3000 });
    assert.deepEqual(await other.evaluate(() => window.__toasts), []);
    await h.closePage(other);
    await page.locator('.end').filter({ hasText: BYE }).waitFor();
    assert.equal(await page.locator('header').count(), 0, 'nothing else is left on the page');
    const code = await Promise.race([own.exited, h.sleep(5000).then(() => 'still running')]);
    assert.equal(code, 0);
    // the page sends nothing more and shows no offline message afterwards
    await page.waitForTimeout(2600);
    assert.equal(await page.locator('body').innerText(), BYE);
    await h.closePage(page);
  } finally {
    try { await own.stop(); } finally { own.cleanup(); }
  }
});
