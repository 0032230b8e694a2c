'use strict';
// Redraw cost of the page with 1,000 jobs in the list, in Debian's Chromium
// against the real program. Prints milliseconds per poll and the bytes a poll
// moves. Targets at 500 jobs: a poll and redraw under 8 ms median and 16 ms
// at the 95th percentile, also while a message shows; an idle poll under 2 KB.
//
//   ZIMBREL_EXE=build/zimbrel-ocr node bench/page/redraw.js [jobs]
//
// playwright-core comes from tests/page/node_modules (scripts/setup.sh).
const path = require('node:path');
const h = require(path.join(__dirname, '..', '..', 'tests', 'page', 'harness.js'));

const COUNT = Number(process.argv[2] || 1000);
const ROUNDS = 40;

function seedJobs() {
  const jobs = [];
  // all in one tab, so that every job is a row on screen: the worst case
  const states = ['termine'];
  for (let i = 0; i < COUNT; i++) {
    const status = states[i % states.length];
    jobs.push({
      id: (0xb00000000000 + i).toString(16), name: `document_${String(i).padStart(4, '0')}_scanné.pdf`, status,
      pages: 1 + (i % 17), kept: i % 3, chars: 1000 + i * 37, secs: 5 + (i % 50), added: Date.now() - (COUNT - i) * 1000,
      outPdf: '/nowhere/x.pdf', outDocx: i % 2 ? '/nowhere/x.docx' : '', outTxt: '/nowhere/x.txt',
      numReview: i % 7 === 0, numChanges: i % 7 === 0 ? 2 : 0, error: status === 'erreur' ? (i % 2 ? 'E_PDF' : 'pdftoppm : exit 1') : ''
    });
  }
  return jobs;
}

function stats(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  const q = p => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `median ${q(0.5).toFixed(1)} ms, p95 ${q(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
}

async function main() {
  const browser = await h.launchBrowser();
  const prog = await h.startProgram({ jobs: seedJobs() });
  try {
    const page = await h.openPage(browser, prog);
    page.on('crash', () => console.error('the page crashed'));
    await page.locator('#tabs .tab[data-f=termine]').click();
    await page.waitForFunction(n => document.querySelectorAll('#list .job').length === n, COUNT);
    const rows = await page.locator('#list .job').count();
    const st = await prog.state();
    console.log(`jobs in the state document: ${st.jobs.length}; rows shown: ${rows}`);

    // What a poll moves: the first one, then one while nothing changes.
    const bytes = await page.evaluate(async () => {
      const size = () => { const e = performance.getEntriesByType('resource').filter(r => r.name.endsWith('/api/state')).pop(); return e ? e.transferSize || e.encodedBodySize : 0; };
      performance.clearResourceTimings();
      const full = await fetch('/api/state', { headers: { 'X-Token': token }, cache: 'no-store' });
      const text = await full.text();
      await new Promise(r => setTimeout(r, 50));
      const first = size() || text.length;
      performance.clearResourceTimings();
      await poll();
      await new Promise(r => setTimeout(r, 50));
      return { first, idle: size() };
    });
    console.log(`bytes of a poll: first ${bytes.first}, idle ${bytes.idle}`);

    // A whole poll: request, JSON of 1,000 jobs, redraw, style and layout.
    const polls = [];
    for (let i = 0; i < ROUNDS; i++) {
      polls.push(await page.evaluate(async () => {
        const t0 = performance.now();
        await poll();
        void document.body.offsetHeight;
        return performance.now() - t0;
      }));
    }
    console.log(`poll of the real program, nothing changed:   ${stats(polls)}`);

    // Redraws of the page's own state with some rows changed: one job moving
    // on per poll (the usual case), the same in a poll where a job finished
    // and its message shows clear of the rows' buttons (the placement a frame
    // would make is made here), and every row changed at once (the worst case).
    const redraws = (every, message) => page.evaluate(([n, every, message]) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        S = JSON.parse(JSON.stringify(S));
        for (const j of every ? S.jobs : [S.jobs[i % S.jobs.length]]) j.chars += 1;
        // each message comes after the one before went, and is placed anew
        if (message) document.getElementById('toast').classList.remove('on', 'top');
        const t0 = performance.now();
        if (message) toast('OCR terminé : document_' + i + '.pdf');
        render();
        drawSetup();
        if (message) placeToast();
        void document.body.offsetHeight;
        out.push(performance.now() - t0);
      }
      return out;
    }, [ROUNDS, every, message]);
    console.log(`redraw, one row changed per poll:            ${stats(await redraws(false, false))}`);
    console.log(`redraw, a job finished and its message shows: ${stats(await redraws(false, true))}`);
    console.log(`redraw, every row changed:                   ${stats(await redraws(true, false))}`);

    const sw = [];
    for (let i = 0; i < 10; i++) {
      for (const l of ['ar', 'en', 'fr']) {
        sw.push(await page.evaluate(async lang => {
          const t0 = performance.now();
          document.querySelector(`#lang button[data-l=${lang}]`).click();
          void document.body.offsetHeight;
          return performance.now() - t0;
        }, l));
      }
    }
    console.log(`language switch, all rows rebuilt:            ${stats(sw)}`);
    await page.context().close();
  } finally {
    await prog.stop();
    prog.cleanup();
    await browser.close();
  }
}

main().catch(e => { console.error(e); process.exit(1); });
