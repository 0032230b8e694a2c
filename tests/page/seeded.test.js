'use strict';
// Jobs in every final state, saved in the data folder before the program
// starts: their rows, buttons, texts and look in three languages.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const { ID, HOSTILE, TOOL_ERR, TEXT, finalJobs } = require('./seed');

let browser;
let prog;
let outs;

before(async () => {
  browser = await h.launchBrowser();
  const seed = await finalJobs(browser);
  prog = await h.startProgram(seed);
  outs = seed.outDir();
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
});

async function showTab(page, name) {
  await page.locator('#tabs .tab', { hasText: name }).click();
}

test('the tabs count the jobs and list finished ones newest first; cancelled jobs have their own', async () => {
  const page = await h.openPage(browser, prog);
  await page.locator('#list .empty').filter({ hasText: 'Rien en cours.' }).waitFor();
  assert.equal(await page.locator('#nA').innerText(), '0');
  assert.equal(await page.locator('#nD').innerText(), '3');
  assert.equal(await page.locator('#nE').innerText(), '2', 'a cancelled job is no error');
  assert.equal(await page.locator('#nC').innerText(), '1');
  await showTab(page, 'Terminés');
  assert.equal(await page.locator('#tabs .tab.on [data-t]').innerText(), 'Terminés');
  assert.deepEqual(await page.locator('#list .job .nm').allTextContents(), ['lettre.png', 'عقد_الإيجار.pdf', 'Facture_2024_mars.pdf']);
  await showTab(page, 'Erreurs');
  assert.deepEqual(await page.locator('#list .job .nm').allTextContents(), [HOSTILE, 'releve_protégé.pdf']);
  await showTab(page, 'Annulés');
  assert.deepEqual(await page.locator('#list .job .nm').allTextContents(), ['photo.png']);
  await h.closePage(page);
});

test('a finished job shows its details and the buttons of its outputs', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Terminés');
  const done = await h.seeRow(page, 'Facture_2024_mars.pdf');
  assert.equal(await done.locator('.b').innerText(), 'Terminé');
  assert.equal(await done.locator('.det').innerText(), '3 pages · Français + العربية + English · 1 déjà lisible · 12\u202f345 caractères · 14 s · 13 pages/min');
  assert.deepEqual(await h.buttonLabels(done), ['📕 PDF', '📘 Word', '📄 Texte', '👁 Voir le texte', '🔍 Vérifier', '📂', '🗑']);
  assert.equal(await done.locator('.warn').count(), 0);
  assert.equal(await done.locator('.bar').count(), 0);

  const only = await h.seeRow(page, 'lettre.png');
  assert.deepEqual(await h.buttonLabels(only), ['📘 Word', '👁 Voir le texte', '🔍 Vérifier', '📂', '🗑']);
  assert.equal(await only.locator('.det').innerText(), '1 page · Français · 1\u202f234\u202f567 caractères · 3 s · 20 pages/min');
  await h.closePage(page);
});

test('a job marked for digit review warns and counts the proposals; its PDF is a PDF like any other', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Terminés');
  const r = await h.seeRow(page, 'عقد_الإيجار.pdf');
  const warn = r.locator('.warn');
  assert.equal(await warn.isVisible(), true);
  assert.equal(await warn.innerText(),
    '⚠ Vérifiez les chiffres sur l’original. 3 lecture(s) proposée(s).');
  assert.equal(await warn.evaluate(el => getComputedStyle(el).color), 'rgb(220, 38, 38)');
  assert.deepEqual(await h.buttonLabels(r), ['📕 PDF', '📘 Word', '📄 Texte', '👁 Voir le texte', '🔍 Vérifier', '📂', '🗑']);
  // with no proposed reading the warning says only what to check
  const none = await h.seeRow(page, 'lettre.png');
  assert.equal(await none.locator('.warn').innerText(), '⚠ Vérifiez les chiffres sur l’original.');
  await r.scrollIntoViewIfNeeded();
  await page.locator('#lang button', { hasText: 'EN' }).click();
  assert.equal(await r.locator('.warn').innerText(),
    '⚠ Check the digits against the original. 3 reading(s) suggested.');
  assert.equal(await r.locator('.jb button').first().innerText(), '📕 PDF');
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('every error code the program knows has its own text in each language', async () => {
  const header = fs.readFileSync(path.join(__dirname, '..', '..', 'src', 'base', 'error.h'), 'utf8');
  const codes = [...new Set(header.match(/"E_[A-Z_]+"/g).map(c => c.slice(1, -1)))];
  assert.ok(codes.includes('E_TOOL') && codes.includes('E_GONE'), codes.join());
  const page = await h.openPage(browser, prog);
  const untold = await page.evaluate(list => ['fr', 'ar', 'en'].flatMap(l => list
    .filter(c => !Object.prototype.hasOwnProperty.call(T[l], c) || typeof T[l][c] !== 'string' || !T[l][c] || T[l][c] === c)
    .map(c => l + ':' + c)), codes);
  assert.deepEqual(untold, []);
  await h.closePage(page);
});

test('failed jobs show the translated code, and the detail of an older free-text error unchanged and escaped, with retry and no cancel', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Erreurs');
  const pass = await h.seeRow(page, 'releve_protégé.pdf');
  assert.equal(await pass.locator('.b').innerText(), 'Erreur');
  assert.equal(await pass.locator('.err').innerText(), 'PDF protégé par mot de passe : saisissez son mot de passe pour le lire.');
  // without its password the same stored copy would fail the same way: no
  // plain retry, a password field instead
  assert.deepEqual(await h.buttonLabels(pass), ['🗑']);
  assert.equal(await pass.getByLabel('Ce PDF est protégé : mot de passe').count(), 1);

  const tool = await h.seeRow(page, HOSTILE);
  // Saved before errors had codes: read back as a generic code, its text kept as the detail.
  assert.equal(await tool.locator('.err').innerText(), "Une erreur inattendue s'est produite. Réessayez ; le détail indique la cause.");
  assert.equal(await tool.locator('.errd').innerText(), TOOL_ERR);
  assert.equal(await pass.locator('.errd').count(), 0, 'a code without detail has no detail line');
  assert.equal(await page.locator('#list img, #list b').count(), 0, 'no markup from the program reaches the page');
  assert.equal(await page.evaluate(() => window.pwned === undefined), true);

  await showTab(page, 'Annulés');
  const cancelled = await h.seeRow(page, 'photo.png');
  assert.equal(await cancelled.locator('.b').innerText(), 'Annulé');
  assert.deepEqual(await h.buttonLabels(cancelled), ['↻ Réessayer', '🗑']);
  await showTab(page, 'Erreurs');

  await page.locator('#lang button', { hasText: 'ع' }).click();
  await pass.scrollIntoViewIfNeeded();
  assert.equal(await pass.locator('.err').innerText(), 'ملف PDF محمي بكلمة مرور: أدخل كلمة المرور لقراءته.');
  assert.equal(await pass.locator('.b').innerText(), 'خطأ');
  assert.deepEqual(await h.buttonLabels(pass), ['🗑']);
  await page.locator('#lang button', { hasText: 'EN' }).click();
  assert.equal(await pass.locator('.err').innerText(), 'Password-protected PDF: enter its password to read it.');
  assert.deepEqual(await h.buttonLabels(pass), ['🗑']);
  assert.deepEqual(await h.buttonLabels(tool), ['↻ Retry', '🗑']);
  assert.equal(await tool.locator('.err').innerText(), 'Something unexpected went wrong. Retry; the details say what happened.');
  assert.equal(await tool.locator('.errd').innerText(), TOOL_ERR);
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});

test('an image read at a reduced size, or from its first page only, says so in its details', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Annulés');
  const det = (await h.seeRow(page, 'photo.png')).locator('.det');
  const cases = [['FR', 'image très grande : lue en taille réduite', 'seule la première page de l’image a été lue'],
    ['EN', 'very large image: read at a reduced size', 'only the first page of the image was read'],
    ['ع', 'صورة كبيرة جدًا: قُرئت بحجم مصغّر', 'قُرئت الصفحة الأولى فقط من الصورة']];
  for (const [button, reduced, first] of cases) {
    await page.locator('#lang button', { hasText: button }).click();
    const text = await det.innerText();
    assert.ok(text.includes(' · ' + reduced + ' · ' + first), button + ': ' + text);
  }
  // a job without the notes has none
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await showTab(page, 'Erreurs');
  const other = await h.seeRow(page, HOSTILE);
  assert.doesNotMatch(await other.locator('.det').innerText(), /réduite|première page/);
  await h.closePage(page);
});

test('a page drawn without its font says so in the details, in each language', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Terminés');
  const det = (await h.seeRow(page, 'عقد_الإيجار.pdf')).locator('.det');
  const cases = [['FR', "police manquante : une partie du texte de la page 2 n'a pas pu être affichée"],
    ['EN', 'missing font: part of the text of page 2 could not be shown'],
    ['ع', 'خط مفقود: تعذّر عرض جزء من نص الصفحة 2']];
  for (const [button, note] of cases) {
    await page.locator('#lang button', { hasText: button }).click();
    const text = await det.innerText();
    assert.ok(text.includes(' · ' + note + ' · '), button + ': ' + text);
  }
  // a job without the note has none
  await page.locator('#lang button', { hasText: 'FR' }).click();
  const other = await h.seeRow(page, 'Facture_2024_mars.pdf');
  assert.doesNotMatch(await other.locator('.det').innerText(), /police/);
  await h.closePage(page);
});

test('a protected source and a refused PDF/A say so in the details, in each language', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Terminés');
  const det = (await h.seeRow(page, 'عقد_الإيجار.pdf')).locator('.det');
  const cases = [['FR', 'PDF ordinaire, pas PDF/A : le PDF d’origine est chiffré',
    "Le PDF d'origine interdit la copie du texte : le PDF produit garde cette restriction ; le .txt et le .docx contiennent le texte"],
  ['EN', 'Plain PDF, not PDF/A: the original PDF is encrypted',
    'The original PDF forbids copying its text: the PDF produced keeps this restriction; the .txt and the .docx hold the text'],
  ['ع', 'ملف PDF عادي وليس PDF/A: ملف PDF الأصلي مشفّر', 'ملف PDF الأصلي يمنع نسخ النص: ملف PDF الناتج يحتفظ بهذا القيد']];
  for (const [button, refused, kept] of cases) {
    await page.locator('#lang button', { hasText: button }).click();
    const text = await det.innerText();
    assert.ok(text.includes(' · ' + refused + ' · '), button + ': ' + text);
    assert.ok(text.includes(kept), button + ': ' + text);
  }
  await page.locator('#lang button', { hasText: 'FR' }).click();
  const other = await h.seeRow(page, 'Facture_2024_mars.pdf');
  assert.doesNotMatch(await other.locator('.det').innerText(), /PDF\/A|copie/);
  await h.closePage(page);
});

test('counts of characters are grouped by the interface language', async () => {
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Terminés');
  const det = (await h.seeRow(page, 'lettre.png')).locator('.det');
  // the Arabic locale writes Latin or Arabic-Indic digits depending on the browser's locale data
  const cases = [['EN', /^1 page · Français · 1,234,567 characters · 3 s · 20 pages\/min$/],
    ['ع', /^صفحة واحدة · Français · (1,234,567|١٬٢٣٤٬٥٦٧) حرف · (3|٣) ث · (20|٢٠) صفحة\/د$/],
    ['FR', /^1 page · Français · 1\u202f234\u202f567 caractères · 3 s · 20 pages\/min$/]];
  for (const [button, want] of cases) {
    await page.locator('#lang button', { hasText: button }).click();
    assert.match(await det.innerText(), want, button);
  }
  await h.closePage(page);
});

test('the open buttons ask the desktop for the output file or its folder', async t => {
  if (!await prog.needs(t, ['open'])) return;
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Terminés');
  const done = await h.seeRow(page, 'Facture_2024_mars.pdf');
  const before = prog.opened().length;
  await done.locator('button', { hasText: '📕 PDF' }).click();
  await done.locator('button', { hasText: '📘 Word' }).click();
  await h.waitFor(() => prog.opened().length >= before + 2);
  assert.deepEqual(prog.opened().slice(before, before + 2), [path.join(outs, 'Facture_2024_mars.pdf'), path.join(outs, 'Facture_2024_mars.docx')]);

  // the folder button shows the first output in its folder; the header one the results folder
  await done.locator('button', { hasText: '📂' }).click();
  await h.waitFor(() => prog.opened().length >= before + 3);
  assert.equal(prog.opened()[before + 2], outs);
  await page.locator('#bFolder').click();
  await h.waitFor(() => prog.opened().length >= before + 4);
  assert.equal(prog.opened()[before + 3], (await prog.state()).settings.dir);

  fs.unlinkSync(path.join(outs, 'Facture_2024_mars.txt'));
  await done.locator('button', { hasText: '📄 Texte' }).click();
  await h.waitToast(page, /^\u2068Facture_2024_mars\.txt\u2069 n'existe plus/);
  await h.closePage(page);
});

test('view text shows the pages apart, and copy puts the text on the clipboard', async t => {
  if (!await prog.needs(t, ['text'])) return;
  const page = await h.openPage(browser, prog, { clipboard: true });
  await showTab(page, 'Terminés');
  await h.row(page, 'Facture_2024_mars.pdf').locator('button', { hasText: 'Voir le texte' }).click();
  const viewer = page.locator('#mTxt');
  await viewer.waitFor();
  assert.equal(await page.locator('#txtName').innerText(), 'Facture_2024_mars.pdf');
  const shown = TEXT.replace(/\f/g, '\n────────\n');
  assert.equal(await page.locator('#txt').textContent(), shown);
  // each paragraph takes its own direction: the Arabic line starts at the right
  const dirs = await page.locator('#txt').evaluate(pre => {
    const range = document.createRange();
    const node = pre.firstChild;
    const at = (s) => { const i = node.data.indexOf(s); range.setStart(node, i); range.setEnd(node, i + 1); return range.getBoundingClientRect().x; };
    return { latin: at('F'), arabic: at('م'), box: pre.getBoundingClientRect() };
  });
  assert.ok(dirs.latin < dirs.box.x + 40, 'Latin paragraph starts at the left');
  assert.ok(dirs.arabic > dirs.box.x + dirs.box.width - 60, 'Arabic paragraph starts at the right');

  await page.locator('#bCopy').click();
  await h.waitToast(page, 'Texte copié');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shown);
  await page.locator('#mTxt').click({ position: { x: 5, y: 5 } });
  await viewer.waitFor({ state: 'hidden' });
  await h.closePage(page);
});

test('retry queues a failed job again, remove and clear take jobs away', async t => {
  if (!await prog.needs(t, ['retry', 'remove', 'clear'])) return;
  const page = await h.openPage(browser, prog);
  await showTab(page, 'Annulés');
  await h.row(page, 'photo.png').locator('button', { hasText: 'Réessayer' }).click();
  // the page follows the job into its new tab and says where it went
  await h.waitToast(page, /^photo\.png est remis en file : onglet En cours/);
  assert.equal(await page.locator('#tabs .tab.on').getAttribute('data-f'), 'actifs');
  assert.equal(await page.locator('#nC').innerText(), '0');
  // queued again, it runs and ends among the finished ones
  await page.locator('#nD', { hasText: '4' }).waitFor({ timeout: 60000 });
  await showTab(page, 'Terminés');
  await h.row(page, 'photo.png').waitFor();
  await showTab(page, 'Erreurs');

  await showTab(page, 'Erreurs');
  await h.row(page, 'releve_protégé.pdf').locator('button', { hasText: '🗑' }).click();
  await h.row(page, 'releve_protégé.pdf').waitFor({ state: 'detached' });
  assert.equal(fs.existsSync(path.join(prog.zdir, 'entrees', ID.pass)), false, 'its stored document is gone');

  fs.rmSync(path.join(prog.zdir, 'entrees', ID.tool), { recursive: true });
  await h.row(page, HOSTILE).locator('button', { hasText: 'Réessayer' }).click();
  await h.waitToast(page, "Le fichier n'existe plus.");

  await page.locator('#bClear').click();
  await page.locator('#bClrYes').click();
  await page.locator('#list .empty').filter({ hasText: 'Aucune erreur 👍' }).waitFor();
  assert.equal(await page.locator('#nD').innerText(), '0');
  await showTab(page, 'Terminés');
  assert.equal(await page.locator('#list .empty').innerText(), 'Aucun fichier terminé.');
  await h.closePage(page);
});
