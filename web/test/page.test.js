// kelm's web page in headless Chromium, loaded from a local static server and
// from file://: its dictionaries are the native kelm's byte for byte (same
// fixed identifier), its messages the native kelm's words; a bad line fails
// with no download; a dictionary is checked, scrolled, searched and exported
// as kelm-dump does it; a run is cancelled; and no request leaves the machine.
//
// Environment: KELM_NATIVE, the directory of the native kelm and kelm-dump
// (required); KELM_WEB_BIG_INPUT, a one-line text of many entries (required);
// KELM_WEB_DIST, the page (default ../dist); KELM_WEB_OUT, where the
// screenshot goes (default ./out).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer } = require('./server');

const DIST = path.resolve(process.env.KELM_WEB_DIST || path.join(__dirname, '..', 'dist'));
const NATIVE = process.env.KELM_NATIVE;
const BIG = process.env.KELM_WEB_BIG_INPUT;
const OUT = path.resolve(process.env.KELM_WEB_OUT || path.join(__dirname, 'out'));
const SAMPLE = path.join(__dirname, '..', '..', 'examples', 'sample-utf8.txt');
const EPOCH = '1700000000';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
const RUN_TIMEOUT = 120000;

let browser;
let server;
let origin;
let scratch;
const requests = []; // every URL the pages asked for

before(async () => {
  assert.ok(NATIVE && BIG, 'KELM_NATIVE and KELM_WEB_BIG_INPUT must be set (web/test.sh sets them)');
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kelm-web-test-'));
  fs.mkdirSync(OUT, { recursive: true });
  ({ server, origin } = await startServer(DIST));
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

const local = (url) => url.startsWith(origin + '/') || /^(file|blob|data):/.test(url);

// A page of its own, English unless `locale` says otherwise; any request for
// anything but the page's own files is refused and remembered.
async function openPage(mode, locale = 'en-US') {
  const context = await browser.newContext({ acceptDownloads: true, locale, viewport: { width: 1000, height: 900 } });
  context.on('request', (r) => requests.push(r.url()));
  await context.route('**/*', (route) => (local(route.request().url()) ? route.continue() : route.abort()));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const base = mode === 'file' ? 'file://' + path.join(DIST, 'index.html') : origin + '/index.html';
  await page.goto(`${base}?source_date_epoch=${EPOCH}`);
  page.errors = errors;
  return page;
}

// The native program run in a directory of its own on a copy of `input`
// under its own name, as a person would: `kelm NAME.txt NAME.dic`.
function nativeKelm(input, options = []) {
  const dir = fs.mkdtempSync(path.join(scratch, 'native-'));
  const name = path.basename(input);
  fs.copyFileSync(input, path.join(dir, name));
  const dic = name.replace(/\.[^.]*$/, '') + '.dic';
  const r = spawnSync(path.join(NATIVE, 'kelm'), [...options, name, dic], {
    cwd: dir, env: { ...process.env, SOURCE_DATE_EPOCH: EPOCH, TEMP: dir }, maxBuffer: 1 << 30,
  });
  const made = path.join(dir, dic);
  return { status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString(),
    path: made, bytes: fs.existsSync(made) ? fs.readFileSync(made) : null };
}

function nativeDump(args, cwd) {
  const r = spawnSync(path.join(NATIVE, 'kelm-dump'), args, { cwd, maxBuffer: 1 << 30 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

// Drops a file of `name` holding `bytes` on the drop area `selector`, as a
// person dragging it there from the desktop.
async function dropFile(page, selector, name, bytes) {
  await page.$eval(selector, (area, [n, b]) => {
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(b)], n));
    area.dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
  }, [name, [...bytes]]);
}

// Converts `input` on the page, chosen with the file picker or (`drop`)
// dropped on the page; the run's result, and the download when one is offered.
async function convertOnPage(page, input, drop = false) {
  if (drop) await dropFile(page, '#convert-drop', path.basename(input), fs.readFileSync(input));
  else await page.setInputFiles('#convert-file', input);
  await page.click('#convert-start');
  await page.waitForSelector('#convert:is([data-state=done], [data-state=failed])', { timeout: RUN_TIMEOUT });
  const run = await page.evaluate(() => window.kelmPage.lastRun);
  run.downloadShown = await page.isVisible('#convert-download');
  if (run.downloadShown) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#convert-download')]);
    run.name = download.suggestedFilename();
    run.bytes = fs.readFileSync(await download.path());
  }
  return run;
}

test('converts the sample and a large file as the native kelm does, from a server and from file://', async () => {
  for (const input of [SAMPLE, BIG]) {
    const native = nativeKelm(input);
    assert.equal(native.status, 0, native.stderr);
    for (const mode of ['http', 'file']) {
      const page = await openPage(mode);
      const run = await convertOnPage(page, input);
      const what = `${path.basename(input)} from ${mode}`;
      assert.equal(run.rc, 0, `${what}: ${run.stdout}${run.stderr}${run.crashed || ''}`);
      assert.equal(run.name, path.basename(native.path), what);
      assert.ok(run.bytes.equals(native.bytes), `${what}: the dictionary differs from the native kelm's`);
      assert.equal(run.stdout, native.stdout, what);
      assert.match(run.stderr, /^kelm: [\d,]+ entries \([\d,]+ repeat the headword before them\) in \S+\.dic: /, what);
      // The records are written as the sorted entries come, as in the terminal.
      assert.deepEqual(run.phases, ['reading', 'writing'], what);
      if (input === SAMPLE && mode === 'http') {
        await page.setViewportSize({ width: 1000, height: 760 });
        await page.click('[data-lang=ja]');
        await page.screenshot({ path: path.join(OUT, 'screenshot.png') });
      }
      assert.deepEqual(page.errors, [], what);
      await page.context().close();
    }
  }
});

test('converts a CSV file in format 6 as the native kelm does, and exports it as CSV again', async () => {
  const input = path.join(scratch, 'words.csv');
  fs.writeFileSync(input, 'keyword,word,trans,exp,level,memory,modify,pron\r\n' +
    ',Apple,"りんご, 林檎","An apple a day\r\nkeeps the doctor away.",3,1,0,ˈæpəl\r\n' +
    'nihon,日本,Japan,,0,0,1,にほん\r\n');
  const native = nativeKelm(input, ['--format', '6']);
  assert.equal(native.status, 0, native.stderr);
  const page = await openPage('http');
  await page.waitForFunction(() => window.kelmPage.features.kelm !== '');
  await page.selectOption('#option-format', '6');
  const run = await convertOnPage(page, input);
  assert.equal(run.rc, 0, run.stdout + run.stderr);
  assert.ok(run.bytes.equals(native.bytes), 'the format-6 dictionary differs from the native kelm\'s');
  const dic = path.join(scratch, 'words-page.dic');
  fs.writeFileSync(dic, run.bytes);
  const csv = nativeDump(['--to', 'csv', dic], scratch).stdout;
  await page.click('#tab-inspect');
  await page.setInputFiles('#inspect-file', dic);
  await page.waitForSelector('#inspect[data-state=ready]', { timeout: RUN_TIMEOUT });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-csv')]);
  assert.ok(fs.readFileSync(await download.path()).equals(csv), 'the CSV export differs from kelm-dump\'s');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a file with a bad line, dropped on the page, shows the message that names it, and offers nothing to download', async () => {
  const input = path.join(scratch, '英和 辞典.txt');
  fs.writeFileSync(input, 'apple /// りんご\ntango // broken\nrun /// 走る\n');
  const native = nativeKelm(input);
  assert.notEqual(native.status, 0);
  const page = await openPage('http');
  const run = await convertOnPage(page, input, true);
  assert.equal(run.rc, -1);
  assert.equal(run.downloadShown, false);
  assert.equal(run.stdout, native.stdout);
  assert.ok(native.stderr.includes('英和 辞典.txt:2: no " /// " between headword and translation'), native.stderr);
  // The note that names the line; the native run's list of the work files it
  // keeps has no counterpart on the page, whose files go with its worker.
  const note = native.stderr.split('\n')[0];
  assert.ok(run.stderr.includes(note), run.stderr);
  assert.ok(!run.stderr.includes('work files'), run.stderr);
  assert.match(await page.textContent('#convert-result'), /failed .*Correct the file/s);
  assert.match(await page.textContent('#convert-messages'), /英和 辞典\.txt:2: /);
  await page.context().close();
});

// The headword of a line of kelm-dump's text.
const headword = (line) => line.slice(0, line.indexOf(' /// '));

test('inspects a dictionary: the check, the table to its last entry, a prefix search, the export', async () => {
  const made = nativeKelm(BIG);
  const dir = path.dirname(made.path);
  const name = path.basename(made.path);
  const check = nativeDump(['--check', name], dir);
  const dump = nativeDump([name], dir);
  const lines = dump.stdout.toString().split('\n').slice(0, -1);
  const help = nativeDump(['--help'], dir).stdout.toString();

  const page = await openPage('file');
  await page.click('#tab-inspect');
  await page.setInputFiles('#inspect-file', made.path);
  await page.waitForSelector('#inspect[data-state=ready]', { timeout: RUN_TIMEOUT });
  const shown = await page.evaluate(() => window.kelmPage.lastInspect);
  assert.equal(shown.check, check.status);
  assert.equal(shown.count, lines.length);
  assert.equal(shown.stdout, check.stdout.toString());
  assert.match(await page.textContent('#inspect-verdict'), /no problem/);

  // The first rows, then the last: asked of the worker as they come into sight.
  const rowText = (k) => page.textContent(`#inspect-rows > div:nth-child(${k}) > span:nth-child(2)`);
  await page.waitForSelector('#inspect-rows > div > span');
  assert.equal(await rowText(1), headword(lines[0]));
  await page.$eval('#inspect-viewport', (v) => { v.scrollTop = v.scrollHeight; });
  await page.waitForFunction((n) => {
    const rows = document.querySelectorAll('#inspect-rows > div');
    const last = rows[rows.length - 1];
    return last && last.firstChild && last.firstChild.textContent.replace(/\D/g, '') === String(n);
  }, lines.length);
  const count = await page.$$eval('#inspect-rows > div', (rows) => rows.length);
  assert.equal(await rowText(count), headword(lines[lines.length - 1]));

  // A prefix that many headwords share, and the entries it finds.
  const prefix = [...headword(lines[Math.floor(lines.length / 2)])].slice(0, 1).join('');
  const expected = lines.filter((l) => l.startsWith(prefix));
  await page.fill('#inspect-search', prefix);
  await page.waitForSelector('#inspect[data-search=done]');
  await page.waitForFunction((h) => {
    const cell = document.querySelector('#inspect-rows > div:first-child > span:nth-child(2)');
    return cell && cell.textContent === h;
  }, headword(expected[0]));
  assert.match(await page.textContent('#inspect-count'), new RegExp(`^${expected.length.toLocaleString('en-US')} of `));

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-oneline')]);
  assert.ok(fs.readFileSync(await download.path()).equals(dump.stdout), 'the one-line export differs from kelm-dump\'s');
  // What the programs' help names is offered; what it does not, is not.
  await page.waitForFunction(() => window.kelmPage.features.kelm !== '');
  const kelmHelp = spawnSync(path.join(NATIVE, 'kelm'), ['--help']).stdout.toString();
  assert.equal(await page.isDisabled('#export-csv'), !help.includes('--to'));
  assert.equal(await page.$eval('#option-format option[value="6"]', (o) => o.disabled), !kelmHelp.includes('--format'));
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test('a run cancelled mid-way leaves nothing to download, and the next run works', async () => {
  // The large input eight times over: a run of seconds, so that the cancel
  // comes while it goes on however fast the machine.
  const longer = path.join(OUT, 'cancelled-input.txt');
  fs.writeFileSync(longer, Buffer.concat(Array(8).fill(fs.readFileSync(BIG))));
  const page = await openPage('http');
  await page.setInputFiles('#convert-file', longer);
  await page.click('#convert-start');
  await page.waitForFunction(() => /\d+%/.test(document.getElementById('convert-phase').textContent));
  await page.click('#convert-cancel');
  // Longer than the whole run takes: nothing of it comes back.
  await page.waitForTimeout(6000);
  assert.equal(await page.getAttribute('#convert', 'data-state'), 'cancelled');
  assert.equal(await page.isVisible('#convert-download'), false);
  assert.match(await page.textContent('#convert-result'), /Cancelled/);
  const run = await convertOnPage(page, SAMPLE);
  assert.equal(run.rc, 0);
  assert.ok(run.bytes.equals(nativeKelm(SAMPLE).bytes));
  await page.context().close();
});

test('speaks Japanese to a Japanese browser and English to others, and switches', async () => {
  const ja = await openPage('file', 'ja-JP');
  assert.equal(await ja.textContent('#tab-convert'), '変換');
  await ja.click('[data-lang=en]');
  assert.equal(await ja.textContent('#tab-convert'), 'Convert');
  await ja.context().close();
  const en = await openPage('http', 'de-DE');
  assert.equal(await en.textContent('#convert-start'), 'Convert');
  await en.click('[data-lang=ja]');
  assert.equal(await en.textContent('#convert-start'), '変換する');
  await en.context().close();
});

test('no page asked for anything but its own files', () => {
  assert.ok(requests.length > 0);
  assert.deepEqual(requests.filter((u) => !local(u)), []);
});
