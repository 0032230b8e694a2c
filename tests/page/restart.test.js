'use strict';
// The restart button while a document is being processed: the program
// refuses, and the page says why in the user's language and goes on, rather
// than showing its restart screen over a program that keeps running.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

let browser;
let prog;

before(async () => {
  browser = await h.launchBrowser();
  prog = await h.startProgram({
    jobs: [{ name: 'long.pdf', status: 'attente', srcBytes: '%PDF-1.4\n' }],
    // A Poppler whose page count never comes: the job stays "encours".
    env: bin => {
      const poppler = path.join(bin, 'poppler');
      fs.mkdirSync(poppler, { recursive: true });
      fs.writeFileSync(path.join(poppler, 'pdfinfo'), '#!/bin/sh\nexec sleep 60\n', { mode: 0o755 });
      for (const t of ['pdftoppm', 'pdftotext']) fs.writeFileSync(path.join(poppler, t), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
      return { ZEROVO_POPPLER: poppler };
    }
  });
});

after(async () => {
  try { if (prog) await prog.stop(); } finally { if (prog) prog.cleanup(); }
  if (browser) await browser.close();
});

test('restart while a job runs says so in French, Arabic and English and keeps the page', async () => {
  await prog.waitJob(j => j.name === 'long.pdf' && j.status === 'encours', 30000);
  const page = await h.openPage(browser, prog);
  // The program offers the restart once a new version is installed: the
  // state is given one so that the button shows.
  await page.route('**/api/state', async route => {
    const res = await route.fetch();
    const d = await res.json();
    d.update = Object.assign({}, d.update, { installed: '9.9.9' });
    await route.fulfill({ response: res, json: d });
  });
  const said = {
    FR: 'Un document est en cours : redémarrez quand il sera terminé ou annulé.',
    'ع': 'يجري الآن معالجة مستند: أعد التشغيل بعد انتهائه أو إلغائه.',
    EN: 'A document is being processed: restart once it is done or cancelled.'
  };
  for (const [button, text] of Object.entries(said)) {
    await page.locator('#lang button', { hasText: button }).click();
    await page.locator('#setup [data-s=restart]').click();
    await h.waitToast(page, text);
    assert.equal(await page.locator('.end').count(), 0, 'the restart screen showed');
    assert.equal(prog.exitCode, null, 'the program ended');
  }
  // The page still follows the program: the job is still shown running.
  const r = await h.seeRow(page, 'long.pdf');
  assert.ok(await r.isVisible());
  assert.equal((await prog.state()).jobs[0].status, 'encours');
  await page.locator('#lang button', { hasText: 'FR' }).click();
  await h.closePage(page);
});
