'use strict';
// Starts the real program on a data folder of its own and drives Debian's
// Chromium against it, the way a user's window would see the page.
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');

let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  throw new Error('playwright-core is not installed: run "npm ci" in tests/page (scripts/setup.sh does it)');
}

const EXE = process.env.ZIMBREL_EXE || path.join(__dirname, '..', '..', 'build', 'zimbrel-ocr');
// The program's version, as the build wrote it for the program itself.
const VERSION = process.env.ZIMBREL_VERSION || programVersion();
const BROWSER = process.env.ZIMBREL_CHROMIUM || '/usr/bin/chromium';
const SHOTS = path.join(__dirname, 'screenshots');
const BROWSER_ARGS = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

const JOB_DEFAULTS = {
  id: '', name: '', kind: 'pdf', status: 'attente', pages: 0, done: 0, kept: 0, langs: 'fra+ara+eng',
  dpi: 300, rotate: false, outputs: ['pdf', 'docx', 'txt'], outPdf: '', outDocx: '', outTxt: '', chars: 0,
  error: '', numReview: false, numChanges: 0, added: 0, secs: 0, src: ''
};

let idCounter = 0;
function newId() {
  idCounter += 1;
  return (Date.now().toString(16) + idCounter.toString(16).padStart(4, '0')).slice(-12);
}

function mkTemp(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Desktop programs the page can ask for through the open button are replaced
// by stubs that write down what they were asked to show.
function stubDesktop(root) {
  const bin = path.join(root, 'bin');
  const log = path.join(root, 'opened.txt');
  fs.mkdirSync(bin, { recursive: true });
  const rec = `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`;
  fs.writeFileSync(path.join(bin, 'xdg-open'), rec, { mode: 0o755 });
  for (const bus of ['gdbus', 'dbus-send']) fs.writeFileSync(path.join(bin, bus), '#!/bin/sh\nexit 1\n', { mode: 0o755 });
  return { bin, log };
}

class Program {
  constructor(root, proc, lines) {
    this.root = root;
    this.proc = proc;
    this.lines = lines;
    this.exitCode = null;
    this.exited = new Promise(resolve => proc.on('exit', code => { this.exitCode = code; resolve(code); }));
  }

  get zdir() { return path.join(this.root, 'data', 'ZimbrelOCR'); }
  get home() { return path.join(this.root, 'home'); }

  opened() {
    const f = path.join(this.root, 'opened.txt');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
  }

  async api(p, body) {
    const r = await fetch(this.base + '/api/' + p, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Token': this.token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body)
    });
    const text = await r.text();
    let json = null;
    try { json = JSON.parse(text); } catch (e) { json = null; }
    return { status: r.status, json, text };
  }

  // Probes endpoints without the token: a served one is refused by the guard
  // (403), one the program lacks falls through to the page handler (404).
  async missing(names) {
    const out = [];
    for (const n of names) {
      const r = await fetch(this.base + '/api/' + n);
      if (r.status === 404) out.push('/api/' + n);
    }
    return out;
  }

  // Skips a test, naming what the program does not serve yet.
  async needs(t, names) {
    const gone = await this.missing(names);
    if (gone.length) t.skip('the program does not serve ' + gone.join(', ') + ' yet');
    return gone.length === 0;
  }

  async state() {
    const r = await this.api('state');
    assert.equal(r.status, 200, 'state document: ' + r.text);
    return r.json;
  }

  // Polls the state until one job matches, for tests that wait on real OCR.
  async waitJob(pred, timeout = 90000) {
    const end = Date.now() + timeout;
    let last = null;
    while (Date.now() < end) {
      last = await this.state();
      const j = (last.jobs || []).find(pred);
      if (j) return j;
      await sleep(250);
    }
    throw new Error('no job matched in time; last jobs: ' + JSON.stringify(last && last.jobs));
  }

  async stop() {
    if (this.exitCode === null) {
      try { await this.api('quit', {}); } catch (e) { /* already gone */ }
      const code = await Promise.race([this.exited, sleep(6000).then(() => 'timeout')]);
      if (code === 'timeout') {
        this.proc.kill('SIGKILL');
        await this.exited;
      }
    }
    // under the sanitizers a report goes to standard error
    const log = this.lines.join('');
    const m = /(ERROR: \w+Sanitizer|runtime error:)[^]*/.exec(log);
    if (m) throw new Error('the program reported: ' + m[0].slice(0, 2000));
    return this.exitCode;
  }

  cleanup() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// seed: { jobs: [partial job records], settings: {...} } written as the saved
// state before the start. A job given `srcBytes` gets its stored document.
async function startProgram(seed = {}) {
  if (!fs.existsSync(EXE)) throw new Error('program not built: ' + EXE + ' (set ZIMBREL_EXE)');
  const root = mkTemp('zimbrel-page-');
  const data = path.join(root, 'data');
  const zdir = path.join(data, 'ZimbrelOCR');
  const home = path.join(root, 'home');
  fs.mkdirSync(zdir, { recursive: true });
  fs.mkdirSync(home, { recursive: true });
  const desk = stubDesktop(root);
  const jobs = typeof seed.jobs === 'function' ? seed.jobs(root) : seed.jobs;
  if (jobs) fs.writeFileSync(path.join(zdir, 'liste.json'), JSON.stringify(jobs.map(j => seedJob(zdir, j)), null, 1));
  if (seed.settings) fs.writeFileSync(path.join(zdir, 'reglages.json'), JSON.stringify(seed.settings, null, 1));
  for (const [id, text] of Object.entries(seed.texts || {})) {
    fs.mkdirSync(path.join(zdir, 'textes'), { recursive: true });
    fs.writeFileSync(path.join(zdir, 'textes', id + '.txt'), text);
  }
  const env = Object.assign({}, process.env, {
    ZEROVO_DATA: data, ZEROVO_NOBROWSER: '1', HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'), PATH: desk.bin + ':' + process.env.PATH
  }, seed.env ? seed.env(desk.bin) : {});
  delete env.ZEROVO_PORT;
  const proc = spawn(EXE, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const lines = [];
  const prog = new Program(root, proc, lines);
  proc.stderr.on('data', d => lines.push(String(d)));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no INTERFACE line; log: ' + lines.join(''))), 20000);
    proc.stdout.on('data', d => {
      out += String(d);
      const m = /INTERFACE: (http:\/\/127\.0\.0\.1:\d+\/\?t=([0-9a-f]+))/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    proc.on('exit', code => { clearTimeout(timer); reject(new Error('program ended with ' + code + ': ' + lines.join(''))); });
  });
  prog.url = url;
  prog.base = url.replace(/\/\?t=.*$/, '');
  prog.token = new URL(url).searchParams.get('t');
  return prog;
}

function seedJob(zdir, j) {
  const rec = Object.assign({}, JOB_DEFAULTS, { id: newId(), added: Date.now() }, j);
  if (j.srcBytes) {
    const dir = path.join(zdir, 'entrees', rec.id);
    fs.mkdirSync(dir, { recursive: true });
    rec.src = path.join(dir, 'source' + path.extname(rec.name).toLowerCase());
    fs.writeFileSync(rec.src, j.srcBytes);
  }
  delete rec.srcBytes;
  return rec;
}

async function launchBrowser() {
  return chromium.launch({ executablePath: BROWSER, args: BROWSER_ARGS });
}

// Opens the page as the program's window would: with the token in the address.
// Page errors and console errors (CSP refusals among them) are collected.
async function openPage(browser, prog, opts = {}) {
  const ctx = await browser.newContext({
    viewport: opts.viewport || { width: 1180, height: 820 },
    colorScheme: opts.colorScheme || 'light',
    locale: opts.locale || 'fr-FR'
  });
  if (opts.clipboard) await ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: prog.base });
  // Every message the strip shows is written down as it appears, so that a
  // message replaced by the next one (a job finishing meanwhile) still counts.
  await ctx.addInitScript(() => {
    window.__toasts = [];
    document.addEventListener('DOMContentLoaded', () => {
      const el = document.getElementById('toast');
      if (el) new MutationObserver(() => window.__toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    });
  });
  const page = await ctx.newPage();
  page.toastsSeen = 0;
  page.problems = [];
  page.on('pageerror', e => page.problems.push('page error: ' + e.message));
  // Refused requests are logged by the browser itself; what counts here is the
  // page's own errors and what the Content-Security-Policy blocks.
  page.on('console', m => {
    if (m.type() === 'error' && !opts.allowErrors && !m.text().startsWith('Failed to load resource')) page.problems.push('console: ' + m.text());
  });
  await page.goto(opts.path ? prog.base + opts.path : prog.url);
  if (!opts.noWait) await page.locator('#drop b').filter({ hasText: /\S/ }).waitFor();
  return page;
}

async function closePage(page) {
  const problems = page.problems || [];
  await page.context().close();
  assert.deepEqual(problems, [], 'the page reported errors');
}

// Waits for a message of the strip shown after the ones already waited for.
// The first time a message shows, the strip is checked to be in sight.
async function waitToast(page, text, timeout = 10000) {
  const at = await page.waitForFunction(([want, from]) => {
    const list = window.__toasts || [];
    for (let i = from; i < list.length; i++) {
      // names in messages are isolated from the sentence's direction by
      // marks that the user does not see
      const plain = list[i].replace(/[\u2066-\u2069]/g, '');
      if (want instanceof RegExp ? want.test(list[i]) || want.test(plain) : plain === want) return i + 1;
    }
    return false;
  }, [text, page.toastsSeen], { timeout, polling: 50 });
  page.toastsSeen = await at.jsonValue();
  if (!page.toastChecked) {
    page.toastChecked = true;
    const box = await page.locator('#toast').boundingBox();
    assert.ok(box && box.width > 0 && box.y < page.viewportSize().height, 'the message strip is in the window');
  }
}

function row(page, name) {
  return page.locator('#list .job').filter({ has: page.locator('.nm', { hasText: name }) });
}

// The running job's row is drawn anew on every poll, so the element a locator
// found may be gone by the time it is scrolled to: try again on the new one.
async function scrollTo(locator) {
  for (let tries = 1; ; tries++) {
    try {
      return await locator.scrollIntoViewIfNeeded({ timeout: 10000 });
    } catch (e) {
      if (tries >= 20 || !/not attached|not stable/.test(e.message)) throw e;
    }
  }
}

// A job row scrolled into the window, as the user would look at it (rows
// out of sight are not laid out, so their text is not drawn either).
async function seeRow(page, name) {
  const r = row(page, name);
  await r.waitFor();
  await scrollTo(r);
  return r;
}

async function buttonLabels(rowLocator) {
  await scrollTo(rowLocator);
  return (await rowLocator.locator('.jb button').allInnerTexts()).map(s => s.trim());
}

function sleep(ms) { return new Promise(r => setTimeout(r, ms)); }

// Resolves once `cond()` (a test of the program's side, not of the page) is
// true; polls every 50 ms and fails after `timeout` ms.
async function waitFor(cond, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!cond()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await sleep(50);
  }
}

// One browser and one program for all the tests of a file, started on the
// saved state that `makeSeed(browser)` gives and ended after the last test.
// `hooks` are node:test's before and after.
function sharedProgram(makeSeed, hooks) {
  const ctx = {};
  hooks.before(async () => {
    ctx.browser = await launchBrowser();
    ctx.seed = await makeSeed(ctx.browser);
    ctx.prog = await startProgram(ctx.seed);
  });
  hooks.after(async () => {
    try { if (ctx.prog) await ctx.prog.stop(); } finally { if (ctx.prog) ctx.prog.cleanup(); }
    if (ctx.browser) await ctx.browser.close();
  });
  return ctx;
}

function shotPath(name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  return path.join(SHOTS, name + '.png');
}

// Reads the version from the header the build generated beside the program.
function programVersion() {
  const header = path.join(path.dirname(EXE), 'generated', 'base', 'base', 'version.h');
  const found = /kVersion = "([^"]+)"/.exec(fs.readFileSync(header, 'utf8'));
  if (!found) throw new Error('no version in ' + header);
  return found[1];
}

// axe-core's violations on the page as it stands, each prefixed by `view`.
// axe reads colours where elements are drawn: transitions (of a theme just
// switched) are run to their end, and rows out of sight, which the browser
// skips, are drawn. One rule axe leaves out by default is on: the page keeps
// to it.
let axeSource;
const AXE_RULES = { 'label-content-name-mismatch': { enabled: true } };
async function axeViolations(page, view) {
  if (!axeSource) axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  if (!await page.evaluate(() => typeof window.axe === 'object')) await page.evaluate(axeSource);
  await page.evaluate(() => {
    for (const a of document.getAnimations()) if (a instanceof CSSTransition) a.finish();
    for (const r of document.querySelectorAll('.job')) r.style.contentVisibility = 'visible';
  });
  const found = await page.evaluate(rules => window.axe.run(document, { rules, resultTypes: ['violations'] })
    .then(r => r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target.join(' ') + ' ' + n.failureSummary.split('\n').slice(1, 2).join('')).slice(0, 4).join(' | '))), AXE_RULES);
  return found.map(v => view + ' ' + v);
}

module.exports = {
  EXE, VERSION, startProgram, launchBrowser, openPage, closePage, waitToast, row, scrollTo, seeRow, buttonLabels, sleep, waitFor, shotPath, mkTemp, sharedProgram, axeViolations
};
