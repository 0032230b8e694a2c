'use strict';
// What the page says after each action: which file or folder was shown, a
// missing file, where a finished job wrote its outputs, a refused results
// folder under its field, a confirmation before clearing several jobs, and a
// message strip that keeps clear of the last row's buttons.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const { finalJobs } = require('./seed');

// Besides the saved jobs of every state, one whose outputs got names of
// their own (a file of that name was already there).
async function seed(browser) {
  const base = await finalJobs(browser);
  const jobs = base.jobs;
  base.jobs = root => {
    const list = jobs(root);
    const out = name => { const p = path.join(base.outDir(), name); fs.writeFileSync(p, 'x'); return p; };
    list.push({ name: 'Bilan.pdf', status: 'termine', pages: 1, langs: 'fra', added: list[2].added + 1,
      outPdf: out('Bilan (2).pdf'), outTxt: out('Bilan.txt') });
    return list;
  };
  return base;
}
const ctx = h.sharedProgram(seed, { before, after });

// Names inside messages are isolated from the sentence's direction; the
// user sees them without the marks.
const plain = s => s.replace(/[\u2066-\u2069]/g, '').replace(/\u00a0/g, ' ');
const ISO = '[\u2068\u2069]*';
const loose = s => new RegExp('^' + ISO + [...s].map(c => c.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')).join(ISO) + ISO + '$');
// Waits for the message `want` and gives it as the user reads it.
async function toastOf(page, want) {
  await h.waitToast(page, loose(want));
  return plain(await page.evaluate(i => window.__toasts[i - 1], page.toastsSeen));
}

async function lang(page, button) {
  await page.locator('#lang button', { hasText: button }).click();
}

test('the open buttons say what they showed, and which file is gone', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  await page.locator('#tabs .tab[data-f=termine]').click();
  const done = await h.seeRow(page, 'Facture_2024_mars.pdf');
  const pdf = path.join(ctx.seed.outDir(), 'Facture_2024_mars.pdf');
  const txt = path.join(ctx.seed.outDir(), 'Facture_2024_mars.txt');
  const dir = (await ctx.prog.state()).settings.dir;
  const cases = [
    ['FR', '📕 PDF', 'Ouvert : Facture_2024_mars.pdf'],
    ['FR', '📂', 'Montré dans son dossier : ' + pdf],
    ['EN', '📘 Word', 'Opened: Facture_2024_mars.docx'],
    ['EN', '#bFolder', 'Folder opened: ' + dir],
    ['ع', '📄', 'فُتح: Facture_2024_mars.txt'],
    ['ع', '📂', 'عُرض في مجلده: ' + pdf],
    ['FR', '#bFolder', 'Dossier ouvert : ' + dir]
  ];
  for (const [button, what, want] of cases) {
    await lang(page, button);
    const target = what.startsWith('#') ? page.locator(what) : done.locator('.jb button', { hasText: what });
    await target.click();
    assert.equal(await toastOf(page, want), want, `${button} ${what}`);
  }
  const before = ctx.prog.opened().length;

  // a deleted output: named in the message, its button marked, nothing started
  fs.unlinkSync(txt);
  const txtButton = done.locator('[data-a="open:txt"]');
  await txtButton.click();
  assert.equal(await toastOf(page, "Facture_2024_mars.txt n'existe plus : il a été déplacé ou supprimé."),
    "Facture_2024_mars.txt n'existe plus : il a été déplacé ou supprimé.");
  await page.locator('#list [data-a="open:txt"].gone').waitFor();
  assert.equal(await txtButton.getAttribute('aria-label'), "Ouvrir le fichier texte de Facture_2024_mars.pdf · Ce fichier n'existe plus");
  assert.equal(await done.locator('.gone').count(), 1, 'only the button of the missing file is marked');
  assert.equal(await txtButton.evaluate(b => getComputedStyle(b).textDecorationLine), 'line-through');
  await page.screenshot({ path: h.shotPath('feedback-gone-fr') });
  await lang(page, 'EN');
  await txtButton.click();
  assert.equal(await toastOf(page, 'Facture_2024_mars.txt no longer exists: it was moved or deleted.'),
    'Facture_2024_mars.txt no longer exists: it was moved or deleted.');
  assert.equal(await txtButton.getAttribute('aria-label'), 'Open the text file of Facture_2024_mars.pdf · This file no longer exists');
  await lang(page, 'ع');
  await txtButton.click();
  assert.equal(await toastOf(page, 'الملف Facture_2024_mars.txt لم يعد موجودًا: نُقل أو حُذف.'), 'الملف Facture_2024_mars.txt لم يعد موجودًا: نُقل أو حُذف.');
  assert.equal(ctx.prog.opened().length, before, 'the desktop was not asked for a missing file');

  // back in its place, it opens again and loses its mark
  fs.writeFileSync(txt, 'x');
  await lang(page, 'FR');
  await txtButton.click();
  assert.equal(await toastOf(page, 'Ouvert : Facture_2024_mars.txt'), 'Ouvert : Facture_2024_mars.txt');
  await page.locator('#list .gone').waitFor({ state: 'detached' });
  assert.equal(await txtButton.getAttribute('aria-label'), 'Ouvrir le fichier texte de Facture_2024_mars.pdf');
  await h.waitFor(() => ctx.prog.opened().length > before);
  assert.equal(ctx.prog.opened().at(-1), txt);
  await h.closePage(page);
});

test('a finished row names its output folder and the files written', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  await page.locator('#tabs .tab[data-f=termine]').click();
  const cases = [
    ['FR', 'Facture_2024_mars.pdf', `Enregistré dans ${ctx.seed.outDir()} : Facture_2024_mars.pdf, .docx, .txt`],
    ['FR', 'lettre.png', `Enregistré dans ${ctx.seed.outDir()} : lettre.docx`],
    ['FR', 'Bilan.pdf', `Enregistré dans ${ctx.seed.outDir()} : Bilan (2).pdf, Bilan.txt`],
    ['ع', 'Bilan.pdf', `حُفظ في ${ctx.seed.outDir()}: Bilan (2).pdf، Bilan.txt`],
    ['EN', 'عقد_الإيجار.pdf', `Saved in ${ctx.seed.outDir()}: عقد.pdf, .docx, .txt`],
    ['ع', 'lettre.png', `حُفظ في ${ctx.seed.outDir()}: lettre.docx`],
    ['ع', 'Facture_2024_mars.pdf', `حُفظ في ${ctx.seed.outDir()}: Facture_2024_mars.pdf, .docx, .txt`]
  ];
  for (const [button, name, want] of cases) {
    await lang(page, button);
    const r = await h.seeRow(page, name);
    assert.equal(plain(await r.locator('.out').innerText()), want, `${button} ${name}`);
  }
  // In right-to-left the line starts at the right with its Arabic words; the
  // path and the file names keep their own order, left to right.
  const r = await h.seeRow(page, 'Facture_2024_mars.pdf');
  const line = await r.locator('.out').evaluate((el, folder) => {
    const node = el.firstChild, range = document.createRange();
    const x = i => { range.setStart(node, i); range.setEnd(node, i + 1); return range.getBoundingClientRect().x; };
    const text = node.data, p = text.indexOf(folder), f = text.indexOf('Facture');
    return { box: el.getBoundingClientRect(), word: x(0), pathStart: x(p), pathEnd: x(p + folder.length - 1), nameStart: x(f), nameEnd: x(f + 20) };
  }, ctx.seed.outDir());
  assert.ok(line.word > line.box.x + line.box.width - 40, 'the sentence starts at the right');
  assert.ok(line.pathStart < line.pathEnd, 'the folder reads left to right');
  assert.ok(line.nameStart < line.nameEnd, 'the file name reads left to right');
  assert.ok(line.pathStart < line.word, 'the folder comes after the first words, to their left');
  await lang(page, 'FR');
  // rows that are not finished have no such line
  await page.locator('#tabs .tab[data-f=annule]').click();
  await h.seeRow(page, 'photo.png');
  assert.equal(await page.locator('#list .out').count(), 0);
  await h.closePage(page);
});

test('a refused results folder is said under its field, which keeps the focus', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  const before = (await ctx.prog.state()).settings;
  const texts = {
    FR: 'Dossier impossible : donnez un chemin complet, ou choisissez un dossier que Windows ne protège pas (ex. Téléchargements).',
    EN: 'Folder not possible: give a full path, or choose a folder that Windows does not protect (e.g. Downloads).',
    'ع': 'مجلد غير صالح: اختر مجلدًا لا يحميه Windows (مثل التنزيلات).'
  };
  for (const [button, want] of Object.entries(texts)) {
    await lang(page, button);
    await page.locator('#bSet').click();
    await page.locator('#mSet').waitFor();
    const field = page.locator('#sDir'), err = page.locator('#sDirErr');
    assert.equal(await err.isVisible(), false, 'no error before a save');
    await field.fill('dossier/relatif');
    await page.locator('#sKeep').check();
    const shown = await page.evaluate(() => window.__toasts.length);
    await page.locator('#bSave').click();
    await err.filter({ hasText: /\S/ }).waitFor();
    assert.equal(await err.innerText(), want);
    assert.equal(await field.getAttribute('aria-invalid'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'sDir');
    // what a screen reader gives as the field's description
    assert.equal(await field.evaluate(f => document.getElementById(f.getAttribute('aria-describedby')).textContent), want);
    assert.equal(await page.locator('#mSet').isVisible(), true, 'the dialog stays open');
    const fb = await field.boundingBox(), eb = await err.boundingBox();
    assert.ok(eb.y >= fb.y + fb.height - 1 && eb.y < fb.y + fb.height + 30, 'the error sits right under the field');
    assert.equal(await page.evaluate(() => window.__toasts.length), shown, 'not only a passing message: no message at all');
    assert.equal((await ctx.prog.state()).settings.keepText, before.keepText, 'nothing of the refused request applied');
    // typing again takes the error away
    await field.press('End');
    await field.type('x');
    await err.waitFor({ state: 'hidden' });
    assert.equal(await field.getAttribute('aria-invalid'), 'false');
    await field.fill('dossier/relatif');
    await field.press('Enter');
    await err.filter({ hasText: /\S/ }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#mSet').waitFor({ state: 'hidden' });
    // the next opening starts clean
    await page.locator('#bSet').click();
    assert.equal(await err.isVisible(), false);
    assert.equal(await field.getAttribute('aria-invalid'), 'false');
    await page.keyboard.press('Escape');
  }
  await lang(page, 'FR');
  await page.locator('#bSet').click();
  await page.locator('#sDir').fill(before.dir);
  await page.locator('#bSave').click();
  await h.waitToast(page, 'Réglages enregistrés');
  await h.closePage(page);
});

// Rows at the window's bottom edge, as after scrolling down to the end of a
// list that just fits; a message must then leave their buttons free.
test('the message strip never covers the last row\'s buttons', async () => {
  for (const viewport of [{ width: 1180, height: 520 }, { width: 600, height: 640 }]) {
    const page = await h.openPage(ctx.browser, ctx.prog, { viewport });
    await page.locator('#tabs .tab[data-f=termine]').click();
    const last = page.locator('#list .job').last();
    await last.waitFor();
    await page.evaluate(() => { for (const r of document.querySelectorAll('.job')) r.style.contentVisibility = 'visible'; });
    // put the last row's buttons just above the window's bottom edge
    await page.evaluate(() => {
      document.querySelector('main').style.paddingBottom = '100vh';
      const b = document.querySelector('#list .job:last-child .jb').getBoundingClientRect();
      scrollBy(0, b.bottom - innerHeight + 16);
    });
    await last.locator('[data-a="open:dir"]').click();
    await h.waitToast(page, /^Montré dans son dossier/);
    await page.waitForTimeout(300); // the strip's own slide-in
    const t = await page.locator('#toast').boundingBox();
    const b = await last.locator('.jb').boundingBox();
    const apart = t.y + t.height <= b.y || t.y >= b.y + b.height || t.x + t.width <= b.x || t.x >= b.x + b.width;
    assert.ok(apart, `strip ${JSON.stringify(t)} over buttons ${JSON.stringify(b)} at ${viewport.width}px`);
    assert.ok(t.y >= 0 && t.y + t.height <= viewport.height, 'the strip is in the window');
    const header = await page.locator('header').boundingBox();
    assert.ok(t.y >= header.y + header.height, 'below the header');
    await page.screenshot({ path: h.shotPath(`feedback-strip-${viewport.width}`) });
    await h.closePage(page);
  }
  // with nothing under it, the strip stays at the bottom
  const page = await h.openPage(ctx.browser, ctx.prog);
  await page.locator('#bFolder').click();
  await h.waitToast(page, /^Dossier ouvert/);
  await page.waitForTimeout(300);
  const t = await page.locator('#toast').boundingBox();
  assert.ok(t.y + t.height > 820 - 40, 'at the bottom of the window');
  await h.closePage(page);
});

test('clearing several jobs asks first, in a dialog that keeps the focus; one job goes at once', async () => {
  const page = await h.openPage(ctx.browser, ctx.prog);
  const counts = async () => [await page.locator('#nD').innerText(), await page.locator('#nE').innerText()];
  assert.deepEqual(await counts(), ['4', '2']);
  const dialog = page.locator('#mClr');
  await page.locator('#bClear').focus();
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  assert.equal(await page.getByRole('alertdialog', { name: "Vider l'historique ?" }).count(), 1);
  assert.equal(await page.locator('#pClr').innerText(),
    '7 tâches terminées, en erreur ou annulées seront retirées de la liste. Les fichiers produits restent dans leur dossier.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bClrNo', 'the safe choice has the focus');
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press(i % 3 === 2 ? 'Shift+Tab' : 'Tab');
    assert.ok(await page.evaluate(() => document.getElementById('mClr').contains(document.activeElement)), 'focus stays in the dialog');
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bClear');
  await page.locator('#bClear').click();
  await page.locator('#bClrNo').click();
  await dialog.waitFor({ state: 'hidden' });
  await page.locator('#bClear').click();
  await page.locator('#mClr .x').click();
  await dialog.waitFor({ state: 'hidden' });
  await h.sleep(900);
  assert.deepEqual(await counts(), ['4', '2'], 'nothing removed without the confirmation');
  assert.equal((await ctx.prog.state()).jobs.length, 7);

  for (const [button, title, text, ok] of [
    ['EN', 'Clear the history?', '7 finished, failed or cancelled jobs will be removed from the list. The files written stay in their folder.', 'Clear'],
    ['ع', 'مسح السجل؟', /^ستُزال من القائمة المهام المنتهية والفاشلة والملغاة، وعددها (7|٧)\. تبقى الملفات الناتجة في مجلدها\.$/, 'مسح']]) {
    await lang(page, button);
    await page.locator('#bClear').click();
    await page.getByRole('alertdialog', { name: title }).waitFor();
    const said = await page.locator('#pClr').innerText();
    if (text instanceof RegExp) assert.match(said, text); else assert.equal(said, text);
    assert.equal(await page.locator('#bClrYes').innerText(), ok);
    await page.keyboard.press('Escape');
  }
  await lang(page, 'FR');
  await page.locator('#bClear').click();
  await page.locator('#bClrYes').click();
  assert.equal(await toastOf(page, '7 tâches retirées de la liste'), '7 tâches retirées de la liste');
  await dialog.waitFor({ state: 'hidden' });
  await page.locator('#nD', { hasText: '0' }).waitFor();
  assert.equal(await page.locator('#nE').innerText(), '0');
  await page.locator('#bClear').click();
  await h.waitToast(page, "L'historique est déjà vide.");
  assert.equal(await dialog.isVisible(), false);
  await h.closePage(page);

  // a single finished job needs no confirmation
  const one = await h.startProgram({ jobs: [{ name: 'seul.pdf', status: 'termine', pages: 1 }] });
  try {
    const p1 = await h.openPage(ctx.browser, one);
    await p1.locator('#nD', { hasText: '1' }).waitFor();
    await p1.locator('#bClear').click();
    await h.waitToast(p1, '1 tâche retirée de la liste');
    assert.equal(await p1.locator('#mClr').isVisible(), false);
    assert.equal((await one.state()).jobs.length, 0);
    await h.closePage(p1);
  } finally {
    await one.stop();
    one.cleanup();
  }
});

test('files the program could not take when opened with it are named once, in the page language', async () => {
  const prog = await h.startProgram();
  try {
    const page = await h.openPage(ctx.browser, prog);
    const note = async list => assert.equal((await prog.api('refused', { refused: list })).status, 200);
    await note([{ name: 'notes.txt', reason: 'type' }, { name: 'absent.pdf', reason: 'missing' }]);
    assert.equal(await toastOf(page, 'Non ajouté(s) : notes.txt (format non accepté), absent.pdf (fichier introuvable)'),
      'Non ajouté(s) : notes.txt (format non accepté), absent.pdf (fichier introuvable)');
    // Polls that follow name them no more.
    await h.sleep(2000);
    assert.equal(await page.evaluate(() => window.__toasts.filter(t => t.includes('notes.txt')).length), 1);
    await lang(page, 'EN');
    await note([{ name: 'lu.pdf', reason: 'unreadable' }]);
    assert.equal(await toastOf(page, 'Left out: lu.pdf (cannot be read)'), 'Left out: lu.pdf (cannot be read)');
    await lang(page, 'ع');
    await note([{ name: 'scan', reason: 'missing' }]);
    assert.equal(await toastOf(page, 'لم يُضف: scan (الملف غير موجود)'), 'لم يُضف: scan (الملف غير موجود)');
    await h.closePage(page);
    // A window that opens just after (the start that named the files opened
    // it) still names what was refused.
    const later = await h.openPage(ctx.browser, prog);
    await toastOf(later, 'لم يُضف: notes.txt (صيغة غير مقبولة)، absent.pdf (الملف غير موجود)، lu.pdf (تعذّرت قراءة الملف)، scan (الملف غير موجود)');
    await h.closePage(later);
  } finally {
    await prog.stop();
    prog.cleanup();
  }
});
