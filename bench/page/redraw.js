'use strict';
// Redraw cost of the page with 1,000 jobs in the list, in Debian's Chromium
// against the real program. Prints milliseconds per poll; the page must stay
// well inside its 800 ms poll period (target: redraw under 50 ms).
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

    // Redraw alone when one job moves on per poll (the usual case).
    const one = await page.evaluate(n => {
      const out = [];
      for (let i = 0; i < n; i++) {
        S = JSON.parse(JSON.stringify(S));
        S.jobs[i % S.jobs.length].chars += 1;
        const t0 = performance.now();
        render();
        drawSetup();
        void document.body.offsetHeight;
        out.push(performance.now() - t0);
      }
      return out;
    }, ROUNDS);
    console.log(`redraw, one row changed per poll:            ${stats(one)}`);

    // Worst case: every row changed at once.
    const all = await page.evaluate(n => {
      const out = [];
      for (let i = 0; i < n; i++) {
        S = JSON.parse(JSON.stringify(S));
        for (const j of S.jobs) j.chars += 1;
        const t0 = performance.now();
        render();
        drawSetup();
        void document.body.offsetHeight;
        out.push(performance.now() - t0);
      }
      return out;
    }, ROUNDS);
    console.log(`redraw, every row changed:                   ${stats(all)}`);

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
