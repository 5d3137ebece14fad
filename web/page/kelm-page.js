// The page: picks the files, runs kelm and kelm-dump in a worker
// (kelmWorkerMain, from kelm-worker.js), shows their progress and messages,
// and offers what they made for download. Nothing leaves the computer.
'use strict';

// kelm's options that the page offers, one line each. The argument goes to
// kelm only for a value other than the default, so that the default run is
// `kelm INPUT OUTPUT` itself. `needs`: a word of `kelm --help` without which
// the option is shown but cannot be chosen.
const CONVERT_OPTIONS = [
  { id: 'format', flag: '--format', values: ['5', '6'], fallback: '5', needs: '--format' },
  { id: 'from', flag: '--from', values: ['name', 'oneline', 'csv', 'tsv'], fallback: 'name', needs: '--from' },
];

// The exports of an inspected dictionary: kelm-dump's arguments (before the
// file's name) and the extension of the file offered. The one-line text is
// the dump the table shows.
const EXPORTS = [
  { id: 'oneline', args: [], extension: '.txt' },
  { id: 'csv', args: ['--to', 'csv'], extension: '.csv', needs: '--to' },
];

const TEXT = {
  en: {
    lead: 'Turns a dictionary kept as text (one-line text, CSV or TSV) into a PDIC/Unicode dictionary file, on this computer.',
    tabConvert: 'Convert', tabInspect: 'Inspect a dictionary',
    dropText: 'Drop a text dictionary here (.txt, .csv, .tsv) or', pick: 'choose a file',
    dropDic: 'Drop a dictionary file (.dic) here or',
    option_format: 'Format', option_format_5: 'format 5 (early)', option_format_6: 'format 6 (what PDIC/Unicode writes today)',
    option_from: 'The file holds', option_from_name: 'what its name says', option_from_oneline: 'one-line text',
    option_from_csv: 'CSV', option_from_tsv: 'TSV',
    unavailable: 'not in this version',
    convert: 'Convert', cancel: 'Cancel', starting: 'Starting…',
    phase_reading: 'Reading', phase_sorting: 'Sorting', phase_writing: 'Writing',
    done: (name, size, seconds) => `Converted: ${name}, ${size}, in ${seconds} s.`,
    download: (name) => `Download ${name}`,
    failed: (rc) => `The conversion failed (result ${rc}) and made no dictionary. The messages below ` +
      'say what is wrong: a line that begins with "kelm:" names the line of the file and what to do. ' +
      'Correct the file and convert it again.',
    cancelled: 'Cancelled: no dictionary was made.',
    crashed: (m) => `The converter stopped: ${m}. No dictionary was made. A very large file may need ` +
      'more memory than the browser gives a page: the command-line kelm converts it.',
    messages: 'Messages',
    loading: 'Reading the dictionary…',
    checkGood: (n) => `The check found no problem: ${n} entries.`,
    checkBad: 'The check found a problem (see the messages). The entries that could be read are shown.',
    unreadable: 'This file cannot be read as a dictionary (see the messages).',
    search: 'Headword begins with…',
    count: (n, total) => (n === total ? `${total} entries` : `${n} of ${total} entries`),
    export_oneline: 'Export as one-line text', export_csv: 'Export as CSV',
    exportFailed: 'The export failed (see the messages).',
    colNo: 'No.', colHead: 'Headword', colTrans: 'Translation / example',
    privacy: 'Everything runs in this browser tab: no file is sent anywhere.',
  },
  ja: {
    lead: 'テキスト形式（一行テキスト・CSV・TSV）の辞書を、このコンピューターの中で PDIC/Unicode の辞書ファイルに変換します。',
    tabConvert: '変換', tabInspect: '辞書を見る',
    dropText: 'テキスト形式の辞書（.txt・.csv・.tsv）をここにドロップするか、', pick: 'ファイルを選択',
    dropDic: '辞書ファイル（.dic）をここにドロップするか、',
    option_format: '形式', option_format_5: '形式 5（初期）', option_format_6: '形式 6（現在の PDIC/Unicode）',
    option_from: 'ファイルの中身', option_from_name: 'ファイル名のとおり', option_from_oneline: '一行テキスト',
    option_from_csv: 'CSV', option_from_tsv: 'TSV',
    unavailable: 'この版では使えません',
    convert: '変換する', cancel: '中止', starting: '開始しています…',
    phase_reading: '読み込み中', phase_sorting: '並べ替え中', phase_writing: '書き出し中',
    done: (name, size, seconds) => `変換しました: ${name}（${size}、${seconds} 秒）`,
    download: (name) => `${name} をダウンロード`,
    failed: (rc) => `変換できませんでした（結果 ${rc}）。辞書は作られていません。原因は下のメッセージにあります。` +
      '「kelm:」で始まる行が、ファイルの何行目をどう直せばよいかを示しています。ファイルを直して、もう一度変換してください。',
    cancelled: '中止しました。辞書は作られていません。',
    crashed: (m) => `変換が止まりました: ${m}。辞書は作られていません。とても大きなファイルでは、ブラウザーがページに` +
      '与えるメモリーが足りないことがあります。その場合はコマンドライン版の kelm で変換してください。',
    messages: 'メッセージ',
    loading: '辞書を読んでいます…',
    checkGood: (n) => `検査で問題は見つかりませんでした: ${n} 件。`,
    checkBad: '検査で問題が見つかりました（メッセージを見てください）。読めた項目を表示しています。',
    unreadable: 'このファイルは辞書として読めません（メッセージを見てください）。',
    search: '見出し語の先頭…',
    count: (n, total) => (n === total ? `${total} 件` : `${total} 件中 ${n} 件`),
    export_oneline: '一行テキストで書き出す', export_csv: 'CSV で書き出す',
    exportFailed: '書き出せませんでした（メッセージを見てください）。',
    colNo: '番号', colHead: '見出し語', colTrans: '訳語 / 用例',
    privacy: 'すべての処理はこのタブの中で行われます。ファイルはどこにも送られません。',
  },
};

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
let language = 'en';
const t = (key, ...args) => {
  const v = TEXT[language][key];
  return typeof v === 'function' ? v(...args) : v;
};
const grouped = (n) => Number(n).toLocaleString(language === 'ja' ? 'ja-JP' : 'en-US');

// What the tests and the curious can look at: the last run's result and its
// output, as the worker gave them.
const kelmPage = { features: { kelm: '', dump: '' }, lastRun: null, lastInspect: null };
window.kelmPage = kelmPage;

// ---------- language

function chooseLanguage() {
  const asked = params.get('lang');
  if (asked && TEXT[asked]) return asked;
  try {
    const kept = localStorage.getItem('kelm.language');
    if (kept && TEXT[kept]) return kept;
  } catch (e) { /* no storage (file://, private mode): the browser's language decides */ }
  const browser = (navigator.languages && navigator.languages[0]) || navigator.language || '';
  return browser.toLowerCase().startsWith('ja') ? 'ja' : 'en';
}

function applyLanguage(lang) {
  language = lang;
  document.documentElement.lang = lang;
  document.querySelectorAll('[data-t]').forEach((e) => { e.textContent = t(e.dataset.t); });
  document.querySelectorAll('[data-t-placeholder]').forEach((e) => { e.placeholder = t(e.dataset.tPlaceholder); });
  document.querySelectorAll('[data-lang]').forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.lang === lang)));
  document.title = 'kelm — ' + t('tabConvert');
  buildOptions();
  buildExports();
  redrawWords();
}

// Texts that depend on a run are drawn again in the new language.
let redrawWords = () => {};

// ---------- the worker

let workerUrl = null;
function startWorker(onMessage) {
  if (!workerUrl) {
    const source = '(' + kelmWorkerMain.toString() + ')()';
    workerUrl = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  }
  const worker = new Worker(workerUrl);
  worker.onmessage = (e) => onMessage(e.data);
  worker.onerror = (e) => onMessage({ type: 'crashed', message: e.message || 'the worker failed', output: [] });
  return worker;
}

// The worker that converts: started early, it compiles the module, tells
// what the programs offer and runs a small conversion to warm the engine, so
// that the user's run starts at full speed. It serves run after run; a
// cancelled run ends it, and the next run starts another.
let converter = null;
function converterWorker() {
  if (!converter) {
    converter = startWorker((m) => {
      if (m.type === 'probed') return onProbed(m);
      if (m.type !== 'warm' && convert.worker) onConvertMessage(m);
    });
    converter.postMessage({ type: 'warm' });
  }
  return converter;
}

function onProbed(m) {
  kelmPage.features = { kelm: m.kelm, dump: m.dump };
  buildOptions();
  buildExports();
}

function probeFeatures() {
  converterWorker().postMessage({ type: 'probe' });
}

const offered = (item, help) => !item.needs || help.includes(item.needs);

// ---------- messages: standard output and standard error, as they come

class Messages {
  constructor(element) { this.element = element; this.clear(); }
  clear() { this.pieces = []; this.element.textContent = ''; }
  add(pieces) {
    if (!pieces || pieces.length === 0) return;
    for (const p of pieces) {
      const last = this.pieces[this.pieces.length - 1];
      if (last && last.stream === p.stream) last.text += p.text;
      else this.pieces.push({ stream: p.stream, text: p.text });
    }
    this.draw();
  }
  text(stream) { return this.pieces.filter((p) => p.stream === stream).map((p) => p.text).join(''); }
  // A line repeated many times in a row (kelm's duplicate warning) is shown
  // once with its count.
  draw() {
    const LINES_SHOWN = 2000;
    const out = document.createDocumentFragment();
    let shown = 0;
    for (const p of this.pieces) {
      const s = p.text;
      for (let at = 0; at < s.length && shown < LINES_SHOWN; ++shown) {
        const end = s.indexOf('\n', at) + 1 || s.length;
        const line = s.slice(at, end);
        let times = 1;
        for (at = end; s.startsWith(line, at) && (line.endsWith('\n') || at + line.length === s.length); at += line.length) ++times;
        const span = document.createElement('span');
        if (p.stream === 2) span.className = 'err';
        span.textContent = times > 1 ? line.replace(/\n$/, '') : line;
        if (times > 1) {
          const count = document.createElement('span');
          count.className = 'times';
          count.textContent = `  (×${grouped(times)})\n`;
          span.appendChild(count);
        }
        out.appendChild(span);
      }
    }
    this.element.replaceChildren(out);
    this.element.scrollTop = this.element.scrollHeight;
  }
}

function showResult(element, kind, text) {
  element.hidden = !text;
  element.className = 'result ' + kind;
  element.textContent = text || '';
}

function offerDownload(link, name, bytes) {
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
}

function sizeText(bytes) {
  return bytes < 1e6 ? `${(bytes / 1e3).toFixed(1)} kB` : `${(bytes / 1e6).toFixed(1)} MB`;
}

// ---------- choosing files: a drop or the file picker

function fileTarget(dropId, inputId, chosenId, onFile) {
  const drop = $(dropId);
  const input = $(inputId);
  const take = (file) => {
    if (!file) return;
    $(chosenId).textContent = `${file.name} (${sizeText(file.size)})`;
    onFile(file);
  };
  input.addEventListener('change', () => take(input.files[0]));
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    take(e.dataTransfer.files[0]);
  });
}

// ---------- convert

const convert = { file: null, worker: null, started: 0, words: null, messages: null, phases: [] };

function buildOptions() {
  const box = $('convert-options');
  const kept = {};
  box.querySelectorAll('select').forEach((s) => { kept[s.name] = s.value; });
  box.replaceChildren();
  for (const o of CONVERT_OPTIONS) {
    const label = document.createElement('label');
    label.textContent = t('option_' + o.id) + ' ';
    const select = document.createElement('select');
    select.name = o.id;
    select.id = 'option-' + o.id;
    const usable = offered(o, kelmPage.features.kelm);
    for (const v of o.values) {
      const option = document.createElement('option');
      option.value = v;
      option.textContent = t(`option_${o.id}_${v}`) || v;
      if (v !== o.fallback && !usable) {
        option.disabled = true;
        option.textContent += ` (${t('unavailable')})`;
      }
      select.appendChild(option);
    }
    select.value = kept[o.id] && !select.querySelector(`option[value="${kept[o.id]}"]`).disabled ? kept[o.id] : o.fallback;
    label.appendChild(select);
    box.appendChild(label);
  }
}

// The arguments before the files' names.
function convertArguments() {
  const args = [];
  for (const o of CONVERT_OPTIONS) {
    const value = $('option-' + o.id).value;
    if (value !== o.fallback) args.push(o.flag, value);
  }
  return args;
}

function setConvertState(state) {
  $('convert').dataset.state = state;
  const running = state === 'running';
  $('convert-start').disabled = running || !convert.file;
  $('convert-cancel').hidden = !running;
  $('convert-file').disabled = running;
}

function startConvert() {
  if (!convert.file) return;
  stopConvert();
  convert.messages.clear();
  showResult($('convert-result'), 'neutral', '');
  $('convert-download').hidden = true;
  $('convert-progress').hidden = false;
  $('convert-bar').style.width = '0';
  $('convert-phase').textContent = t('starting');
  $('convert-line').textContent = '';
  convert.words = null;
  convert.phases = [];
  kelmPage.lastRun = null;
  setConvertState('running');
  convert.started = performance.now();
  convert.worker = converterWorker();
  convert.worker.postMessage({
    type: 'convert', file: convert.file, args: convertArguments(), epoch: $('source-date-epoch').value.trim(),
  });
}

// Ends a run: a run that goes on is stopped with its worker, and its
// in-memory files go with it; a finished one leaves the worker for the next.
function stopConvert(finished = false) {
  if (convert.worker && !finished) {
    convert.worker.terminate();
    converter = null;
  }
  convert.worker = null;
}

function showPhase(m) {
  if (!convert.phases.includes(m.phase)) convert.phases.push(m.phase);
  const percent = m.total > 0 ? Math.min(100, Math.floor((m.done * 100) / m.total)) : 0;
  $('convert-bar').style.width = percent + '%';
  $('convert-phase').textContent = `${t('phase_' + m.phase) || m.phase}  ${m.total > 0 ? percent + '%' : ''}`;
  $('convert-line').textContent = m.line;
}

function onConvertMessage(m) {
  const answered = performance.now() - convert.started;
  convert.messages.add(m.output);
  if (m.type === 'progress') return showPhase(m);
  stopConvert(true);
  const seconds = (answered / 1000).toFixed(1);
  kelmPage.lastRun = {
    rc: m.type === 'converted' ? m.rc : null, seconds: Number(seconds), crashed: m.type === 'crashed' ? m.message : null,
    stdout: convert.messages.text(1), stderr: convert.messages.text(2), phases: convert.phases,
  };
  $('convert-progress').hidden = true;
  if (m.type === 'converted' && m.rc === 0) {
    offerDownload($('convert-download'), m.name, m.bytes);
    $('convert-download').hidden = false;
    convert.words = () => {
      showResult($('convert-result'), 'good', t('done', m.name, sizeText(m.bytes.byteLength), seconds));
      $('convert-download').textContent = t('download', m.name);
    };
    setConvertState('done');
  } else {
    convert.words = m.type === 'crashed' ? () => showResult($('convert-result'), 'bad', t('crashed', m.message))
                                         : () => showResult($('convert-result'), 'bad', t('failed', m.rc));
    setConvertState('failed');
  }
  convert.words();
  // Milliseconds from the click: the worker's answer, and the page showing it.
  kelmPage.lastRun.times = { ...m.times, answered, shown: performance.now() - convert.started };
}

function cancelConvert() {
  stopConvert();
  $('convert-progress').hidden = true;
  kelmPage.lastRun = { rc: null, cancelled: true };
  convert.words = () => showResult($('convert-result'), 'neutral', t('cancelled'));
  convert.words();
  setConvertState('cancelled');
}

// ---------- inspect: the check, the entries in a table, search, export

const ROW_HEIGHT = 26;          // px, as in kelm.css
const SCROLL_HEIGHT_MAX = 8e6;  // px: browsers cap an element's height; beyond this rows are spread
const inspect = {
  worker: null, total: 0, shownCount: 0, cache: new Map(), asked: -1, seq: 0, words: null, messages: null, name: '',
};

function setInspectState(state) {
  $('inspect').dataset.state = state;
  $('inspect-cancel').hidden = state !== 'loading';
  $('inspect-file').disabled = state === 'loading';
}

function buildExports() {
  const box = $('inspect-exports');
  box.replaceChildren();
  for (const x of EXPORTS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.id = 'export-' + x.id;
    b.textContent = t('export_' + x.id);
    b.disabled = !offered(x, kelmPage.features.dump);
    if (b.disabled) b.title = t('unavailable');
    b.addEventListener('click', () => inspect.worker && inspect.worker.postMessage({ type: 'export', args: x.args, extension: x.extension }));
    box.appendChild(b);
  }
}

function startInspect(file) {
  if (inspect.worker) inspect.worker.terminate();
  inspect.messages.clear();
  inspect.cache.clear();
  inspect.total = inspect.shownCount = 0;
  kelmPage.lastInspect = null;
  $('inspect-view').hidden = true;
  $('inspect-search').value = '';
  inspect.words = () => showResult($('inspect-verdict'), 'neutral', t('loading'));
  inspect.words();
  setInspectState('loading');
  inspect.worker = startWorker(onInspectMessage);
  inspect.worker.postMessage({ type: 'inspect', file });
}

function onInspectMessage(m) {
  inspect.messages.add(m.output);
  if (m.type === 'inspected') {
    inspect.messages.add(m.check.output);
    inspect.messages.add(m.dump.output);
    inspect.name = m.name;
    inspect.total = inspect.shownCount = m.count;
    kelmPage.lastInspect = { check: m.check.rc, dump: m.dump.rc, count: m.count, stdout: inspect.messages.text(1) };
    const readable = m.count > 0 || m.dump.rc === 0;
    inspect.words = () => {
      if (m.check.rc === 0) showResult($('inspect-verdict'), 'good', t('checkGood', grouped(m.count)));
      else showResult($('inspect-verdict'), 'bad', readable ? t('checkBad') : t('unreadable'));
      $('inspect-count').textContent = t('count', grouped(inspect.shownCount), grouped(inspect.total));
    };
    inspect.words();
    $('inspect-view').hidden = !readable;
    setInspectState(readable ? 'ready' : 'failed');
    layoutTable();
  } else if (m.type === 'rows') {
    if (m.seq !== inspect.seq) return;
    m.rows.forEach((r, i) => inspect.cache.set(m.first + i, r));
    inspect.asked = -1;
    drawRows();
  } else if (m.type === 'searched') {
    if (m.seq !== inspect.seq) return;
    inspect.shownCount = m.count;
    inspect.cache.clear();
    inspect.words();
    $('inspect-viewport').scrollTop = 0;
    layoutTable();
    $('inspect').dataset.search = 'done';
  } else if (m.type === 'exported') {
    if (m.rc === 0) {
      const a = document.createElement('a');
      offerDownload(a, m.name, m.bytes);
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    } else {
      showResult($('inspect-verdict'), 'bad', t('exportFailed'));
    }
  } else if (m.type === 'crashed') {
    inspect.words = () => showResult($('inspect-verdict'), 'bad', t('crashed', m.message));
    inspect.words();
    setInspectState('failed');
  }
}

function cancelInspect() {
  if (inspect.worker) inspect.worker.terminate();
  inspect.worker = null;
  inspect.words = () => showResult($('inspect-verdict'), 'neutral', t('cancelled'));
  inspect.words();
  setInspectState('idle');
}

// The table holds only the rows in sight: the scroll bar stands for all of
// them, and the rows are asked of the worker as they come into sight.
function layoutTable() {
  const height = Math.min(inspect.shownCount * ROW_HEIGHT, SCROLL_HEIGHT_MAX);
  $('inspect-spacer').style.height = height + 'px';
  drawRows();
}

function firstRowInSight() {
  const viewport = $('inspect-viewport');
  const inSight = Math.ceil(viewport.clientHeight / ROW_HEIGHT);
  const lastFirst = Math.max(0, inspect.shownCount - inSight);
  const scrollable = $('inspect-spacer').offsetHeight - viewport.clientHeight;
  if (scrollable <= 0) return 0;
  return Math.min(lastFirst, Math.round((viewport.scrollTop / scrollable) * lastFirst));
}

function drawRows() {
  const viewport = $('inspect-viewport');
  const first = firstRowInSight();
  const count = Math.min(Math.ceil(viewport.clientHeight / ROW_HEIGHT) + 1, inspect.shownCount - first);
  const rows = $('inspect-rows');
  rows.style.transform = `translateY(${viewport.scrollTop}px)`;
  const out = document.createDocumentFragment();
  let missing = false;
  for (let i = first; i < first + count; ++i) {
    const r = inspect.cache.get(i);
    const line = document.createElement('div');
    if (r) {
      for (const text of [grouped(r[0] + 1), r[1], r[2]]) {
        const cell = document.createElement('span');
        cell.textContent = text;
        cell.title = text;
        line.appendChild(cell);
      }
    } else {
      missing = true;
    }
    out.appendChild(line);
  }
  rows.replaceChildren(out);
  rows.dataset.first = String(first);
  if (missing && inspect.asked !== first && inspect.worker) {
    if (inspect.cache.size > 20000) inspect.cache.clear();
    inspect.asked = first;
    inspect.worker.postMessage({ type: 'rows', seq: inspect.seq, first, count: count + 40 });
  }
}

function search(prefix) {
  if (!inspect.worker) return;
  inspect.seq += 1;
  inspect.asked = -1;
  $('inspect').dataset.search = 'running';
  inspect.worker.postMessage({ type: 'search', seq: inspect.seq, prefix });
}

// ---------- start

function start() {
  const epoch = params.get('source_date_epoch');
  if (epoch) $('source-date-epoch').value = epoch;
  convert.messages = new Messages($('convert-messages'));
  inspect.messages = new Messages($('inspect-messages'));
  redrawWords = () => {
    if (convert.words) convert.words();
    if (inspect.words) inspect.words();
  };
  document.querySelectorAll('[data-lang]').forEach((b) => b.addEventListener('click', () => {
    try { localStorage.setItem('kelm.language', b.dataset.lang); } catch (e) { /* not kept */ }
    applyLanguage(b.dataset.lang);
  }));
  document.querySelectorAll('[role=tab]').forEach((tab) => tab.addEventListener('click', () => {
    document.querySelectorAll('[role=tab]').forEach((other) => {
      other.setAttribute('aria-selected', String(other === tab));
      $(other.dataset.panel).hidden = other !== tab;
    });
    if (tab.dataset.panel === 'inspect') layoutTable();
  }));
  fileTarget('convert-drop', 'convert-file', 'convert-chosen', (file) => {
    convert.file = file;
    setConvertState($('convert').dataset.state === 'running' ? 'running' : 'idle');
  });
  fileTarget('inspect-drop', 'inspect-file', 'inspect-chosen', startInspect);
  $('convert-start').addEventListener('click', startConvert);
  $('convert-cancel').addEventListener('click', cancelConvert);
  $('inspect-cancel').addEventListener('click', cancelInspect);
  let pending = false;
  $('inspect-viewport').addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; drawRows(); });
  });
  let typing = 0;
  $('inspect-search').addEventListener('input', (e) => {
    clearTimeout(typing);
    typing = setTimeout(() => search(e.target.value), 150);
  });
  applyLanguage(chooseLanguage());
  probeFeatures();
}

start();
