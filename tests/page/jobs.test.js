'use strict';
// Real documents sent through the page (file picker, drop, paste) and run
// by the program's worker with Tesseract and Poppler.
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
  prog = await h.startProgram();
  dir = h.mkTemp('zimbrel-docs-');
  const hello = await fx.textImage(browser, ['Bonjour tout le monde', 'Facture 2024']);
  const page = await fx.textImage(browser, ['Relevé de compte', 'Solde au 31 mars'], 'jpeg');
  const write = (name, bytes) => { files[name] = path.join(dir, name); fs.writeFileSync(files[name], bytes); };
  write('bonjour.png', hello);
  write('releve.pdf', fx.imagePdf([page, page, page, page, page, page], { drawn: true }));
  write('notes.txt', 'pas un document');
  write('faux.pdf', 'du texte, pas un PDF');
  write('verrou.pdf', fx.lockedPdf(dir, fx.imagePdf([page])));
  write('protege.pdf', fs.readFileSync(files['verrou.pdf']));
  write('lot.png', hello);
  write('colle.png', hello);
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function chip(page, row, label) {
  await page.locator(`#${row} .chip`, { hasText: label }).click();
}

async function dropFiles(page, names, type) {
  const payload = names.map(n => ({ name: n, b64: fs.readFileSync(files[n]).toString('base64') }));
  return page.evaluateHandle(([list, kind]) => {
    const dt = new DataTransfer();
    for (const f of list) {
      const bytes = Uint8Array.from(atob(f.b64), c => c.charCodeAt(0));
      dt.items.add(new File([bytes], f.name, { type: kind }));
    }
    return dt;
  }, [payload, type]);
}

test('a document chosen with the file picker is added, processed and offered with its outputs', async t => {
  if (!await prog.needs(t, ['upload', 'text', 'open'])) return;
  const page = await h.openPage(browser, prog, { clipboard: true });
  // only French, fast quality, no text file: the job carries these choices
  await chip(page, 'langs', 'العربية');
  await chip(page, 'langs', 'English');
  await chip(page, 'dpi', 'Rapide');
  await chip(page, 'outs', 'Texte');
  assert.deepEqual((await page.locator('#langs .chip.on').allInnerTexts()).map(s => s.replace('✓ ', '')), ['Français']);
  // the last language cannot be taken away
  await chip(page, 'langs', 'Français');
  await h.waitToast(page, 'Choisissez au moins une langue');
  assert.deepEqual((await page.locator('#langs .chip.on').allInnerTexts()).map(s => s.replace('✓ ', '')), ['Français']);

  const chooser = page.waitForEvent('filechooser');
  await page.locator('#drop').click();
  await (await chooser).setFiles(files['bonjour.png']);
  await h.waitToast(page, '1 fichier(s) ajouté(s)');
  await h.seeRow(page, 'bonjour.png');
  await h.waitToast(page, 'OCR terminé : bonjour.png', 60000);
  await page.locator('#tabs .tab', { hasText: 'Terminés' }).click();
  const done = await h.seeRow(page, 'bonjour.png');
  assert.equal(await done.locator('.b').innerText(), 'Terminé');
  assert.match(await done.locator('.det').innerText(), /^1 page · Français · \d+ caractères( · \d+ s · \d+(,\d)? pages\/min)?$/);
  assert.deepEqual(await h.buttonLabels(done), ['📕 PDF', '📘 Word', '👁 Voir le texte', '🔍 Vérifier', '📂', '🗑']);

  const before = prog.opened().length;
  await done.locator('button', { hasText: '📕 PDF' }).click();
  await h.waitFor(() => prog.opened().length > before);
  const opened = prog.opened()[before];
  assert.match(opened, /bonjour.*\.pdf$/);
  assert.ok(fs.existsSync(opened), 'the PDF that was opened exists');

  await done.locator('button', { hasText: 'Voir le texte' }).click();
  await page.locator('#txtName', { hasText: 'bonjour.png' }).waitFor();
  await page.locator('#txt', { hasText: 'Bonjour tout le monde' }).waitFor();
  await page.locator('#bCopy').click();
  await h.waitToast(page, 'Texte copié');
  const clip = await page.evaluate(() => navigator.clipboard.readText());
  assert.match(clip, /Bonjour tout le monde/);
  await page.locator('#mTxt .x').click();
  await page.locator('#mTxt').waitFor({ state: 'hidden' });

  // the choices of this upload are the defaults of the next window
  const again = await h.openPage(browser, prog);
  await again.locator('#dpi .chip.on').waitFor();
  assert.deepEqual((await again.locator('#dpi .chip.on').allInnerTexts()).map(s => s.replace('✓ ', '')), ['Rapide']);
  assert.deepEqual((await again.locator('#outs .chip.on').allInnerTexts()).map(s => s.replace('✓ ', '')), ['PDF cherchable', 'Word']);
  await h.closePage(again);
  await h.closePage(page);
});

test('a drop highlights the zone, refused files are left out, and the running job shows its pages', async t => {
  if (!await prog.needs(t, ['upload'])) return;
  const page = await h.openPage(browser, prog);
  // back to the three languages, at the highest quality: a slower run to watch
  await page.locator('#langs .chip.on').waitFor();
  await chip(page, 'langs', 'العربية');
  await chip(page, 'langs', 'English');
  await chip(page, 'dpi', 'Maximale');
  const drop = page.locator('#drop');
  const border = () => drop.evaluate(el => getComputedStyle(el).borderTopColor);
  const still = await border();
  const dt = await dropFiles(page, ['releve.pdf', 'notes.txt'], 'application/octet-stream');
  await page.dispatchEvent('body', 'dragenter', { dataTransfer: dt });
  await page.dispatchEvent('#drop', 'dragover', { dataTransfer: dt });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('drop')).borderTopColor === 'rgb(124, 58, 237)');
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: dt });
  await h.waitToast(page, '1 fichier(s) ajouté(s) · Non ajouté(s) : notes.txt (format non accepté)');
  await page.waitForFunction(c => getComputedStyle(document.getElementById('drop')).borderTopColor === c, still);
  assert.equal(await h.row(page, 'notes.txt').count(), 0);

  const r = await h.seeRow(page, 'releve.pdf');
  await r.locator('.b', { hasText: 'En cours' }).waitFor({ timeout: 30000 });
  const label = r.locator('.pr span');
  await label.filter({ hasText: /^Page \d \/ 6$/ }).waitFor({ timeout: 30000 });
  assert.deepEqual(await h.buttonLabels(r), ['✕ Annuler']);
  await h.waitToast(page, 'OCR terminé : releve.pdf', 90000);
  await page.locator('#tabs .tab', { hasText: 'Terminés' }).click();
  const done = await h.seeRow(page, 'releve.pdf');
  assert.match(await done.locator('.det').innerText(), /^6 pages · Français \+ العربية \+ English · /);
  await h.closePage(page);
});

test('only unsupported documents show the E_TYPE text naming every format, and each file left out', async t => {
  if (!await prog.needs(t, ['upload'])) return;
  const page = await h.openPage(browser, prog);
  const cases = [
    ['FR', 'Format non pris en charge. Utilisez PDF, JPG, PNG, TIFF, BMP, WebP ou GIF. · Non ajouté(s) : notes.txt (format non accepté)'],
    ['EN', 'Unsupported format. Use PDF, JPG, PNG, TIFF, BMP, WebP or GIF. · Left out: notes.txt (format not accepted)'],
    ['ع', 'صيغة غير مدعومة. استخدم PDF أو JPG أو PNG أو TIFF أو BMP أو WebP أو GIF. · لم يُضف: notes.txt (صيغة غير مقبولة)']
  ];
  for (const [button, text] of cases) {
    await page.locator('#lang button', { hasText: button }).click();
    const dt = await dropFiles(page, ['notes.txt'], 'text/plain');
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: dt });
    await h.waitToast(page, text);
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('files dropped in bulk: the page names the ones left out and why', async t => {
  if (!await prog.needs(t, ['upload'])) return;
  const page = await h.openPage(browser, prog);
  const dt = await dropFiles(page, ['protege.pdf', 'notes.txt', 'faux.pdf', 'lot.png'], 'application/octet-stream');
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: dt });
  await h.waitToast(page, "2 fichier(s) ajouté(s) · Non ajouté(s) : notes.txt (format non accepté), faux.pdf (ce n'est pas un PDF)");
  await h.seeRow(page, 'lot.png');
  assert.equal(await h.row(page, 'notes.txt').count(), 0);
  assert.equal(await h.row(page, 'faux.pdf').count(), 0);
  await h.closePage(page);
});

test('a pasted document is added too', async t => {
  if (!await prog.needs(t, ['upload'])) return;
  const page = await h.openPage(browser, prog);
  const dt = await dropFiles(page, ['colle.png'], 'image/png');
  await page.evaluate(d => document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: d, bubbles: true })), dt);
  await h.waitToast(page, '1 fichier(s) ajouté(s)');
  await h.seeRow(page, 'colle.png');
  await h.closePage(page);
});

test('a password-protected PDF fails with E_PASS and asks for its password in its row, which reads it for that run', async t => {
  if (!await prog.needs(t, ['upload', 'retry'])) return;
  const page = await h.openPage(browser, prog);
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#drop').click();
  await (await chooser).setFiles(files['verrou.pdf']);
  await h.waitToast(page, '1 fichier(s) ajouté(s)');
  await page.locator('#tabs .tab', { hasText: 'Erreurs' }).click();
  const r = await h.seeRow(page, 'verrou.pdf');
  assert.equal(await r.locator('.b').innerText(), 'Erreur');
  assert.equal(await r.locator('.err').innerText(), 'PDF protégé par mot de passe : saisissez son mot de passe pour le lire.');
  // a plain retry would run the same stored copy and fail the same way
  assert.deepEqual(await h.buttonLabels(r), ['🗑']);
  await page.locator('#lang button', { hasText: 'EN' }).click();
  assert.equal(await r.locator('.err').innerText(), 'Password-protected PDF: enter its password to read it.');
  assert.equal(await r.getByLabel('This PDF is protected: password').getAttribute('type'), 'password');
  await page.locator('#lang button', { hasText: 'ع' }).click();
  assert.equal(await r.getByLabel('ملف PDF هذا محمي: كلمة المرور').count(), 1);
  await page.locator('#lang button', { hasText: 'FR' }).click();

  const field = r.getByLabel('Ce PDF est protégé : mot de passe');
  await field.fill('pas-le-bon');
  await field.press('Enter');
  await r.locator('.err', { hasText: 'Ce mot de passe n’ouvre pas ce PDF : saisissez-le de nouveau.' }).waitFor();
  await r.getByLabel('Ce PDF est protégé : mot de passe').fill('secret');
  await r.locator('form.pw button', { hasText: 'Ouvrir' }).click();
  await page.locator('#tabs .tab', { hasText: 'Terminés' }).click();
  const done = await h.seeRow(page, 'verrou.pdf');
  await done.locator('.b', { hasText: 'Terminé' }).waitFor({ timeout: 60000 });
  assert.equal(await done.locator('form.pw').count(), 0);
  await h.closePage(page);
});

test('a waiting job can be cancelled', async t => {
  if (!await prog.needs(t, ['upload', 'cancel'])) return;
  const page = await h.openPage(browser, prog);
  const chooser = page.waitForEvent('filechooser');
  await page.locator('#drop').click();
  // the first keeps the worker busy, the second waits behind it
  await (await chooser).setFiles([files['releve.pdf'], files['bonjour.png']]);
  await h.waitToast(page, '2 fichier(s) ajouté(s)');
  const waiting = page.locator('#list .job').filter({ has: page.locator('.b', { hasText: 'En attente' }) })
    .filter({ has: page.locator('.nm', { hasText: 'bonjour.png' }) });
  await waiting.waitFor();
  assert.deepEqual(await h.buttonLabels(waiting), ['✕ Annuler', '🗑']);
  await waiting.locator('button', { hasText: 'Annuler' }).click();
  await page.locator('#tabs .tab', { hasText: 'Annulés' }).click();
  const r = page.locator('#list .job').filter({ has: page.locator('.b', { hasText: 'Annulé' }) })
    .filter({ has: page.locator('.nm', { hasText: 'bonjour.png' }) });
  await r.waitFor();
  await h.closePage(page);
});

test('a job that fails is announced with a way to its row; results sent to another folder are said on the page, the row and in a message', async t => {
  if (!await prog.needs(t, ['upload'])) return;
  // nothing left running from the tests before: these two run at once
  for (const j of (await prog.state()).jobs.filter(x => x.status === 'attente' || x.status === 'encours')) {
    await prog.api('cancel', { id: j.id });
  }
  const page = await h.openPage(browser, prog);
  await page.waitForFunction(() => S.setup && !S.setup.running && S.setup.version);
  await chip(page, 'dpi', 'Rapide');
  const drop = async names => page.dispatchEvent('#drop', 'drop', { dataTransfer: await dropFiles(page, names, 'application/octet-stream') });
  files['casse.pdf'] = path.join(dir, 'casse.pdf');
  fs.writeFileSync(files['casse.pdf'], '%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n');
  await drop(['casse.pdf']);
  await h.waitToast(page, /^Échec : casse\.pdf · .+Voir$/, 60000);
  await page.locator('#toast button', { hasText: 'Voir' }).click();
  assert.equal(await page.locator('#tabs .tab.on').getAttribute('data-f'), 'erreur');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.nm').textContent), 'casse.pdf');

  // The chosen folder turns into a file: the results go to the fallback,
  // and the choice stays in the settings.
  const chosen = path.join(dir, 'résultats');
  assert.equal((await prog.api('settings', { dir: chosen })).status, 200);
  fs.rmSync(chosen, { recursive: true, force: true });
  fs.writeFileSync(chosen, 'pas un dossier');
  const fallback = path.join(prog.home, 'Downloads', 'Zimbrel PDF OCR');
  files['ailleurs.png'] = path.join(dir, 'ailleurs.png');
  fs.copyFileSync(files['bonjour.png'], files['ailleurs.png']);
  await drop(['ailleurs.png']);
  const said = `⚠ Enregistré dans ${fallback} : le dossier ${chosen} est introuvable et ne peut pas être créé (disque débranché ?).`;
  // said when the run starts, or with its end when it ends before a poll sees it run
  const sawMessage = (want, timeout) => page.waitForFunction(w => (window.__toasts || []).some(m => m.replace(/[\u2066-\u2069]/g, '').includes(w)),
    want, { timeout, polling: 50 });
  await sawMessage(said, 60000);
  const ban = page.locator('#dirBan .ban');
  await ban.waitFor();
  assert.equal((await ban.innerText()).replace(/[\u2066-\u2069]/g, ''), '📂\n' +
    `Le dossier des résultats ${chosen} est introuvable et ne peut pas être créé (disque débranché ?) : les résultats vont dans ${fallback}. ` +
    'Votre choix reste dans les Réglages et sera essayé de nouveau pour chaque document.\nRéglages');
  // a one-page job may be over before a poll sees it waiting: it is said all the same
  await sawMessage("OCR terminé : ailleurs.png", 90000);
  await page.locator('#tabs .tab[data-f=termine]').click();
  const r = await h.seeRow(page, 'ailleurs.png');
  assert.equal((await r.locator('.dirw').innerText()).replace(/[\u2066-\u2069]/g, ''), said);
  assert.equal((await prog.state()).settings.dir, chosen);
  for (const [code, button] of [['fr', 'FR'], ['ar', 'ع'], ['en', 'EN']]) {
    await page.locator('#lang button', { hasText: button }).click();
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForTimeout(250);  // the colour transitions end first
      await page.screenshot({ path: h.shotPath(`folder-fallback-${code}-${scheme}`), fullPage: true });
    }
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.locator('#lang button', { hasText: 'FR' }).click();
  // a new choice in the settings ends it
  await ban.locator('button').click();
  await page.locator('#mSet').waitFor();
  assert.equal(await page.locator('#sDir').inputValue(), chosen);
  fs.rmSync(chosen);
  await page.locator('#bSave').click();
  await ban.waitFor({ state: 'detached' });
  await h.closePage(page);
});
