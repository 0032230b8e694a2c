'use strict';
// What the page says when work stops, waits or goes astray, on one program
// without an OCR engine (jobs wait, nothing is recognised): cancelled jobs in
// their own tab with a way to their row, a retried job followed, quit asking
// first, files left out listed until closed, Arabic counts, an opener that
// fails, a results folder used instead of the chosen one, the dark badges,
// and at the end the program gone.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const fx = require('./fixtures');

const LANGS = [['fr', 'FR'], ['ar', 'ع'], ['en', 'EN']];
let browser;
let prog;
let png;
let outDir;

before(async () => {
  browser = await h.launchBrowser();
  png = await fx.textImage(browser, ['Bonjour'], 'png');
  const t0 = Date.now() - 3600e3;
  prog = await h.startProgram({
    jobs: root => {
      outDir = path.join(root, 'secours');
      fs.mkdirSync(outDir, { recursive: true });
      const pdf = path.join(outDir, 'rapport.pdf');
      fs.writeFileSync(pdf, '%PDF-1.4');
      return [
        { name: 'rapport.pdf', status: 'termine', pages: 1, added: t0, outPdf: pdf, dirRefused: '/media/clé/OCR',
          dirWhy: 'missing', dirUsed: outDir },
        { name: 'abîmé.pdf', status: 'erreur', error: 'E_PDF', added: t0 + 1, srcBytes: Buffer.from('%PDF-1.4') },
        { name: 'scan_attente.png', kind: 'image', added: t0 + 2, srcBytes: png },
        { name: 'lettre_2.png', kind: 'image', added: t0 + 3, srcBytes: png }
      ];
    },
    // no engine on the search path, and an opener that finds no program
    env: bin => {
      fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nexit 3\n', { mode: 0o755 });
      return { PATH: bin };
    }
  });
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
});

const lang = (page, button) => page.locator('#lang button', { hasText: button }).click();
// after a change of scheme, the colour transitions end first
const shot = async (page, name) => { await page.waitForTimeout(250); await page.screenshot({ path: h.shotPath(name), fullPage: true }); };
const raw = page => page.evaluate(i => window.__toasts[i - 1], page.toastsSeen);

async function dropBytes(page, list) {
  const payload = list.map(([name, bytes]) => ({ name, b64: Buffer.from(bytes).toString('base64') }));
  const dt = await page.evaluateHandle(files => {
    const d = new DataTransfer();
    for (const f of files) d.items.add(new File([Uint8Array.from(atob(f.b64), c => c.charCodeAt(0))], f.name));
    return d;
  }, payload);
  await page.dispatchEvent('#drop', 'drop', { dataTransfer: dt });
}

test('the engine banner names its button as its text does; a job waiting for it says so', async () => {
  const page = await h.openPage(browser, prog);
  const banner = page.locator('#setup .ban');
  const waiting = await h.seeRow(page, 'scan_attente.png');
  const cases = [['FR', 'Réparer', 'puis cliquez sur Réparer.', '⏳ En attente du moteur OCR (voir le bandeau en haut).'],
    ['EN', 'Repair', 'then click Repair.', '⏳ Waiting for the OCR engine (see the banner above).'],
    ['ع', 'إصلاح', 'ثم انقر على «إصلاح».', '⏳ في انتظار محرك OCR (انظر الشريط في الأعلى).']];
  for (const [button, label, ending, wait] of cases) {
    await lang(page, button);
    assert.equal(await banner.locator('button').innerText(), label);
    assert.ok((await banner.locator('.bt').innerText()).endsWith(ending));
    assert.equal(await waiting.locator('.wait').innerText(), wait);
  }
  await lang(page, 'FR');
  await h.closePage(page);
});

test('a cancelled job is announced with a way to its row, in a tab of its own; retried, the page follows it', async () => {
  const page = await h.openPage(browser, prog);
  assert.equal(await page.locator('#nE').innerText(), '1');
  assert.equal(await page.locator('#nC').innerText(), '0');
  const r = await h.seeRow(page, 'lettre_2.png');
  await r.locator('button', { hasText: 'Annuler' }).click();
  await h.waitToast(page, 'Annulé : lettre_2.pngVoir');
  assert.equal(await raw(page), 'Annulé : \u2068lettre_2.png\u2069Voir', 'the name is isolated from the sentence');
  assert.equal(await page.locator('#toast').getAttribute('role'), 'status');
  await page.locator('#toast button', { hasText: 'Voir' }).click();
  assert.equal(await page.locator('#tabs .tab.on').getAttribute('data-f'), 'annule');
  assert.equal(await page.locator('#nC').innerText(), '1');
  assert.equal(await page.locator('#nE').innerText(), '1', 'a cancelled job is no error');
  assert.equal(await page.evaluate(() => document.activeElement.closest('.job') &&
    document.activeElement.closest('.job').querySelector('.nm').textContent), 'lettre_2.png');
  for (const [code, button] of LANGS) {
    await lang(page, button);
    await shot(page, `cancelled-tab-${code}-light`);
  }
  await lang(page, 'FR');

  await h.row(page, 'lettre_2.png').locator('button', { hasText: 'Réessayer' }).click();
  await h.waitToast(page, 'lettre_2.png est remis en file : onglet En cours');
  assert.equal(await page.locator('#tabs .tab.on').getAttribute('data-f'), 'actifs');
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.nm').textContent), 'lettre_2.png');
  assert.equal(await page.locator('#nC').innerText(), '0');
  await h.closePage(page);
});

test('quit with work waiting asks first and says what becomes of it', async () => {
  const page = await h.openPage(browser, prog);
  await h.row(page, 'lettre_2.png').waitFor();
  const texts = [['fr', 'FR', 'Quitter Zimbrel PDF OCR ?', 'Les 2 documents en attente seront traités au prochain lancement.'],
    ['ar', 'ع', 'إنهاء Zimbrel PDF OCR؟', 'في الانتظار مستندان، ستُعالَج عند التشغيل القادم.'],
    ['en', 'EN', 'Quit Zimbrel PDF OCR?', 'The 2 waiting documents will be processed at the next start.']];
  for (const [code, button, title, body] of texts) {
    await lang(page, button);
    await page.locator('#bQuit').click();
    await page.locator('#mQuit').waitFor();
    assert.equal(await page.locator('#hQuit').innerText(), title);
    assert.equal(await page.locator('#pQuit').innerText(), body);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'bQuitNo');
    await shot(page, `quit-ask-${code}-light`);
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, `quit-ask-${code}-dark`);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.locator('#bQuitNo').click();
    await page.locator('#mQuit').waitFor({ state: 'hidden' });
  }
  await lang(page, 'FR');
  await page.waitForTimeout(900);
  assert.equal((await prog.state()).quitting, false, 'nothing was asked of the program');
  await h.closePage(page);
});

test('files left out of a drop are named with what is wrong and stay listed until closed', async () => {
  const page = await h.openPage(browser, prog);
  const bodies = [];
  page.on('request', q => { if (q.url().endsWith('/api/upload')) bodies.push(q.postDataBuffer() || Buffer.alloc(0)); });
  await dropBytes(page, [['notes.txt', 'pas un document'], ['faux.pdf', 'du texte, pas un PDF'], ['vide.pdf', ''], ['ok.png', png]]);
  await h.waitToast(page, "1 fichier(s) ajouté(s) · Non ajouté(s) : notes.txt (format non accepté), faux.pdf (ce n'est pas un PDF), vide.pdf (fichier vide)");
  assert.equal(bodies.length, 1);
  assert.ok(!bodies[0].includes('notes.txt'), 'a file the picker would not offer is not sent');
  const list = page.locator('#leftOut');
  const items = ["notes.txt (format non accepté)", "faux.pdf (ce n'est pas un PDF)", 'vide.pdf (fichier vide)'];
  assert.deepEqual(await list.locator('li').allInnerTexts(), items);
  assert.equal(await list.locator('li bdi').count(), 3, 'each name in its own direction');
  await page.waitForTimeout(6500);
  assert.deepEqual(await list.locator('li').allInnerTexts(), items, 'still listed once the message is gone');

  // nothing taken: what is wrong is said, not the list of formats
  await dropBytes(page, [['faux.pdf', 'du texte, pas un PDF'], ['vide.pdf', '']]);
  await h.waitToast(page, "Aucun fichier ajouté · Non ajouté(s) : faux.pdf (ce n'est pas un PDF), vide.pdf (fichier vide)");
  assert.equal(await list.locator('li').count(), 3, 'a file left out again is listed once');
  for (const [code, button] of LANGS) {
    await lang(page, button);
    await shot(page, `left-out-${code}-light`);
  }
  await lang(page, 'ع');
  await dropBytes(page, [['faux.pdf', 'du texte, pas un PDF'], ['vide.pdf', '']]);
  await h.waitToast(page, 'لم يُضف أي ملف · لم يُضف: faux.pdf (ليس ملف PDF)، vide.pdf (ملف فارغ)');
  await page.emulateMedia({ colorScheme: 'dark' });
  await shot(page, 'left-out-ar-dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await lang(page, 'FR');
  await list.locator('button[data-left]').click();
  assert.equal(await list.locator('li').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'drop');
  await h.closePage(page);
});

test('Arabic counts agree with their number, and lists use the Arabic comma', async () => {
  const page = await h.openPage(browser, prog);
  await lang(page, 'ع');
  await dropBytes(page, [['a.png', png], ['b.png', png]]);
  await h.waitToast(page, 'أُضيف ملفان');
  const n = x => page.evaluate(v => new Intl.NumberFormat('ar').format(v), x);
  const added = await page.evaluate(() => [1, 2, 3, 10, 11, 99, 100, 103].map(k => t('added', k)));
  assert.deepEqual(added, ['أُضيف ملف واحد', 'أُضيف ملفان', `أُضيف ${await n(3)} ملفات`, `أُضيف ${await n(10)} ملفات`,
    `أُضيف ${await n(11)} ملفًا`, `أُضيف ${await n(99)} ملفًا`, `أُضيف ${await n(100)} ملف`, `أُضيف ${await n(103)} ملفات`]);
  assert.equal(await page.evaluate(() => t('listSep')), '، ');
  // messages of one moment show together, none replacing the other unseen
  await page.evaluate(() => { toast('أ'); toast('ب'); });
  await h.waitToast(page, 'أ · ب');
  await lang(page, 'FR');
  await h.closePage(page);
});

test('an opener that cannot open the file is reported, not taken for an opening', async () => {
  const page = await h.openPage(browser, prog);
  await page.locator('#tabs .tab[data-f=termine]').click();
  const r = await h.seeRow(page, 'rapport.pdf');
  const pdf = path.join(outDir, 'rapport.pdf');
  const cases = [['FR', "Aucun programme n'a pu ouvrir ce fichier ou ce dossier. Installez un programme qui lit ce type de fichier, ou ouvrez-le depuis son dossier."],
    ['EN', 'No program could open this file or folder. Install a program that reads this kind of file, or open it from its folder.']];
  for (const [button, text] of cases) {
    await lang(page, button);
    await r.locator('button', { hasText: '📕 PDF' }).click();
    await h.waitToast(page, text + ' (xdg-open ' + pdf + ': exit status 3)');
  }
  assert.ok(!(await page.evaluate(() => window.__toasts)).some(s => /Ouvert|Opened/.test(s)));
  await lang(page, 'FR');
  await h.closePage(page);
});

test('a job whose results went to another folder says which and why, in the three languages', async () => {
  const page = await h.openPage(browser, prog);
  await page.locator('#tabs .tab[data-f=termine]').click();
  const r = await h.seeRow(page, 'rapport.pdf');
  const cases = [['FR', `⚠ Enregistré dans ${outDir} : le dossier /media/clé/OCR est introuvable et ne peut pas être créé (disque débranché ?).`],
    ['EN', `⚠ Saved in ${outDir}: the folder /media/clé/OCR cannot be found or created (a disk unplugged?).`],
    ['ع', `⚠ حُفظ في ${outDir}: المجلد /media/clé/OCR غير موجود ولا يمكن إنشاؤه (قرص غير موصول؟).`]];
  for (const [button, text] of cases) {
    await lang(page, button);
    assert.equal((await r.locator('.dirw').innerText()).replace(/[\u2066-\u2069]/g, ''), text);
  }
  await lang(page, 'FR');
  await h.closePage(page);
});

// The relative luminance of a CSS colour, and the contrast of two, as WCAG computes them.
function luminance(c) {
  const [r, g, b] = c.match(/\d+/g).slice(0, 3).map(Number).map(v => v / 255)
    .map(v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(fg, bg) {
  const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

test('status badges and the row icons reach 4.5:1 in light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const page = await h.openPage(browser, prog, { colorScheme: scheme });
    await h.row(page, 'lettre_2.png').locator('button', { hasText: 'Annuler' }).click();
    await h.waitToast(page, /^Annulé : /);
    const seen = {};
    for (const tab of ['actifs', 'termine', 'erreur', 'annule']) {
      await page.locator(`#tabs .tab[data-f=${tab}]`).click();
      Object.assign(seen, await page.evaluate(() => {
        const out = {};
        for (const el of document.querySelectorAll('#list .job .b, #list .job .jic')) {
          const cs = getComputedStyle(el);
          out[el.className] = [cs.color, cs.backgroundColor];
        }
        return out;
      }));
    }
    assert.deepEqual(Object.keys(seen).sort(), ['b b-annule', 'b b-attente', 'b b-erreur', 'b b-termine', 'jic']);
    for (const [what, [fg, bg]] of Object.entries(seen)) {
      assert.ok(contrast(fg, bg) >= 4.5, `${scheme} ${what}: ${fg} on ${bg} is ${contrast(fg, bg).toFixed(2)}:1`);
      // the dark scheme's own colours: light text on a dark ground, not the light scheme's pastel badges
      if (scheme === 'dark') assert.ok(luminance(fg) > luminance(bg), `${what}: ${fg} on ${bg} is dark on light`);
    }
    await shot(page, `badges-annule-${scheme}`);
    await h.row(page, 'lettre_2.png').locator('button', { hasText: 'Réessayer' }).click();
    await h.waitToast(page, /remis en file/);
    await h.closePage(page);
  }
});

test('quit confirmed is sent; a program gone leaves a lasting banner saying how to start it again', async () => {
  const pages = [];
  for (const [code, button] of LANGS) {
    const page = await h.openPage(browser, prog, { allowErrors: true });
    await lang(page, button);
    pages.push([code, page]);
  }
  // The confirmed quit reaches the program's endpoint; it is answered here,
  // so that the program stays for what follows.
  const [, fr] = pages[0];
  let quits = 0;
  await fr.route('**/api/quit', route => { quits++; return route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' }); });
  await fr.locator('#bQuit').click();
  await fr.locator('#bQuitYes').click();
  await fr.locator('.end').waitFor();
  assert.equal(quits, 1);
  assert.equal(await fr.locator('.end').innerText(),
    'Zimbrel PDF OCR est fermé. Vous pouvez fermer cette fenêtre. Pour le relancer, ouvrez-le depuis le menu des applications.');

  prog.proc.kill('SIGKILL');
  await prog.exited;
  const want = {
    ar: 'لم يعد Zimbrel PDF OCR يعمل، ولا تستطيع هذه الصفحة فعل شيء. أعد تشغيله من قائمة التطبيقات، ثم استخدم النافذة التي تُفتح.',
    en: 'Zimbrel PDF OCR is no longer running: this page can do nothing more. Start it again from the applications menu, then use the window that opens.'
  };
  for (const [code, page] of pages.slice(1)) {
    const ban = page.locator('#goneBan');
    await ban.waitFor({ timeout: 8000 });
    assert.equal(await ban.innerText(), '⚠\n' + want[code]);
    assert.equal(await ban.getAttribute('role'), 'alert');
    assert.equal(await page.evaluate(() => document.body.classList.contains('gone')), true);
    await shot(page, `program-gone-${code}-light`);
    await page.emulateMedia({ colorScheme: 'dark' });
    await shot(page, `program-gone-${code}-dark`);
  }
  await pages[1][1].waitForTimeout(3000);
  assert.equal(await pages[1][1].locator('#goneBan').isVisible(), true, 'the banner stays');
  for (const [, page] of pages) await page.context().close();
});
