// Times a conversion on the page in headless Chromium against the native
// kelm on the same input, in turns (the order reversed every other round),
// and prints the medians, the ratios round by round and the page's peak
// memory (the most its renderer process held, VmHWM).
//
//   node bench.js NATIVE_BUILD_DIR INPUT [ROUNDS]
//
// The page's time runs from the click on Convert to the dictionary on offer:
// the worker's start and the module's compilation are in it.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');

const [native, input, roundsArg] = process.argv.slice(2);
const ROUNDS = Number(roundsArg || 5);
const DIST = path.resolve(process.env.KELM_WEB_DIST || path.join(__dirname, '..', 'dist'));
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function nativeRun(dir) {
  const started = process.hrtime.bigint();
  const r = spawnSync(path.join(native, 'kelm'), [input, path.join(dir, 'native.dic')], {
    env: { ...process.env, SOURCE_DATE_EPOCH: '1', TEMP: dir }, stdio: 'ignore',
  });
  if (r.status !== 0) throw new Error('native kelm failed');
  return Number(process.hrtime.bigint() - started) / 1e9;
}

// The renderer processes of Chromium started by this process, by pid.
function renderers() {
  const parent = (pid) => {
    try { return Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]); } catch (e) { return 0; }
  };
  const mine = (pid) => { for (let p = pid; p > 1; p = parent(p)) if (p === process.pid) return true; return false; };
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number).filter((pid) => {
    try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer') && mine(pid); } catch (e) { return false; }
  });
}

function peakKiB(pids) {
  return Math.max(0, ...pids.map((pid) => {
    try { return Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]); } catch (e) { return 0; }
  }));
}

async function pageRun(browser, origin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${origin}/index.html?source_date_epoch=1`);
  // As a user does: the file is chosen once the page is ready (its worker
  // has told what the programs offer, after warming up).
  await page.waitForFunction(() => window.kelmPage.features.kelm, null, { timeout: 60000 });
  await page.setInputFiles('#convert-file', input);
  await page.waitForSelector('#convert-start:enabled');
  const started = Date.now();
  await page.$eval('#convert-start', (b) => b.click());
  await page.waitForFunction(() => /done|failed/.test(document.getElementById('convert').dataset.state),
    null, { timeout: 600000, polling: 10 });
  const seconds = (Date.now() - started) / 1000;
  const run = await page.evaluate(() => window.kelmPage.lastRun);
  if (run.rc !== 0) throw new Error('the page failed: ' + run.stdout + run.stderr + (run.crashed || ''));
  const peak = peakKiB(renderers());
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`  module started ${ms(run.times.start)}, kelm ran ${ms(run.times.run)}, answer on the page ${ms(run.times.answered)}, shown ${ms(run.times.shown)}`);
  await context.close();
  return { seconds, peak };
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-web-bench-'));
  const { server, origin } = await startServer(DIST);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
  const rows = [];
  for (let k = 0; k < ROUNDS; ++k) {
    let n;
    let w;
    if (k % 2 === 0) {
      n = nativeRun(dir);
      w = await pageRun(browser, origin);
    } else {
      w = await pageRun(browser, origin);
      n = nativeRun(dir);
    }
    rows.push({ native: n, page: w.seconds, ratio: w.seconds / n, peakMiB: w.peak / 1024 });
    console.log(`round ${k + 1}: native ${n.toFixed(3)} s, page ${w.seconds.toFixed(3)} s, ` +
      `page / native ${(w.seconds / n).toFixed(2)}, page's peak ${(w.peak / 1024).toFixed(0)} MiB`);
  }
  console.log(`median of ${ROUNDS}: native ${median(rows.map((r) => r.native)).toFixed(3)} s, ` +
    `page ${median(rows.map((r) => r.page)).toFixed(3)} s, ratio ${median(rows.map((r) => r.ratio)).toFixed(2)}, ` +
    `page's peak ${median(rows.map((r) => r.peakMiB)).toFixed(0)} MiB (largest ${Math.max(...rows.map((r) => r.peakMiB)).toFixed(0)} MiB)`);
  await browser.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
})().catch((e) => { console.error(e); process.exit(1); });
