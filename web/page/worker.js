// The worker: runs kelm and kelm-dump (createKelmModule, the module before
// this code) on the files the page sends it, and answers with what they wrote,
// their messages and their progress. The page ends a run by ending the worker;
// the in-memory files of the run go with it.
'use strict';

const WORK = '/work'; // the current directory: the programs see bare file names
const IN = '/in';     // the page's file, read where it is (WORKERFS), when it is large
const OUT = '/out';   // what kelm-dump writes to its standard output
// Inputs up to this size are read into memory at once; larger ones through
// the file reader, piece by piece.
const IN_MEMORY_MAX = 256 << 20;

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

// Standard output (1) and standard error (2) as they are written, in order,
// as text.
class OutputLog {
  constructor() {
    this.decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
    this.pieces = [];
  }

  write(stream, bytes) {
    const text = this.decoders[stream].decode(bytes, { stream: true });
    if (!text) return;
    const last = this.pieces[this.pieces.length - 1];
    if (last && last.stream === stream) last.text += text;
    else this.pieces.push({ stream, text });
  }

  // The pieces written since the last take: [{stream: 1 | 2, text}].
  take() {
    const pieces = this.pieces;
    this.pieces = [];
    return pieces;
  }
}

// The in-memory files double their room when they grow, where the runtime
// adds an eighth: a file of a hundred megabytes is then copied about once
// over as it is written, not eight times.
function growFilesTwofold(FS) {
  FS.filesystems.MEMFS.expandFileStorage = (node, wanted) => {
    const capacity = node.contents ? node.contents.length : 0;
    if (capacity >= wanted) return;
    const old = node.contents;
    node.contents = new Uint8Array(Math.max(wanted, capacity * 2, 256));
    if (node.usedBytes > 0) node.contents.set(old.subarray(0, node.usedBytes), 0);
  };
}

// The module compiled once for the worker's life: every run gets an instance
// of its own (its own memory and files) from it, and the code the engine
// optimised in the runs before serves the next.
let compiled = null;
function instantiateCompiled(imports, receive) {
  WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
  return {};
}

// The first instantiation compiles the module; it is kept.
function keepingCompiled() {
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (source, imports) => {
    const result = await instantiate(source, imports);
    if (result.module) compiled = result.module;
    WebAssembly.instantiate = instantiate;
    return result;
  };
}

// A fresh instance of the module, its standard streams into `log`.
async function startModule(log, env, onProgress) {
  if (!compiled) keepingCompiled();
  const module = await createKelmModule({
    ...(compiled ? { instantiateWasm: instantiateCompiled } : {}),
    // Devices of their own, not terminals; their writes are taken whole below.
    stdin: () => null,
    stdout: () => {},
    stderr: () => {},
    // The runtime's own words (an abort, no memory left) go with the messages.
    printErr: (text) => log.write(2, new TextEncoder().encode(text + '\n')),
    onProgress,
    preRun: [(m) => Object.assign(m.ENV, env || {})],
  });
  for (const fd of [1, 2]) {
    module.FS.getStream(fd).stream_ops.write = (stream, heap, offset, length) => {
      log.write(fd, new Uint8Array(heap.buffer, heap.byteOffset + offset, length));
      return length;
    };
  }
  growFilesTwofold(module.FS);
  return module;
}

// Runs one of the module's entries with a command line; returns its result.
function callProgram(module, entry, args, outPath) {
  const strings = [];
  const string = (s) => {
    const n = module.lengthBytesUTF8(s) + 1;
    const p = module._malloc(n);
    module.stringToUTF8(s, p, n);
    strings.push(p);
    return p;
  };
  const argv = module._malloc(4 * (args.length + 1));
  args.forEach((a, i) => { module.HEAPU32[(argv >> 2) + i] = string(a); });
  module.HEAPU32[(argv >> 2) + args.length] = 0;
  try {
    return outPath === undefined ? module[entry](args.length, argv)
                                 : module[entry](args.length, argv, outPath ? string(outPath) : 0);
  } finally {
    strings.forEach((p) => module._free(p));
    module._free(argv);
  }
}

// Puts the page's file under its own name in the current directory, read
// where it is. Returns the name.
function placeInput(module, file) {
  const FS = module.FS;
  FS.mkdir(IN);
  FS.mkdir(WORK);
  if (file.size <= IN_MEMORY_MAX) {
    // Read at once: the file reader's calls cost more than the copy.
    FS.writeFile(WORK + '/' + file.name, new Uint8Array(new FileReaderSync().readAsArrayBuffer(file)));
  } else {
    FS.mount(FS.filesystems.WORKERFS, { files: [file] }, IN);
    FS.symlink(IN + '/' + file.name, WORK + '/' + file.name);
  }
  FS.chdir(WORK);
  FS.mkdir(OUT);
  return file.name;
}

// The dictionary's name: the input's, its extension replaced by .dic.
function dictionaryName(input) {
  const dot = input.lastIndexOf('.');
  const name = (dot > 0 ? input.slice(0, dot) : input) + '.dic';
  return name === input ? input + '.dic' : name;
}

let log = null;
const jobs = {};

// kelm's and kelm-dump's help texts: the page offers the options they name.
jobs.probe = async () => {
  log = new OutputLog();
  const module = await startModule(log);
  callProgram(module, '_web_kelm', ['kelm', '--help']);
  const kelm = log.take().map((p) => p.text).join('');
  callProgram(module, '_web_kelm_dump', ['kelm-dump', '--help'], null);
  const dump = log.take().map((p) => p.text).join('');
  post({ type: 'probed', kelm, dump });
};

// A small dictionary converted and thrown away while the page waits for the
// user: the engine compiles the code it runs hot, so that a real run starts
// at full speed.
function warmUpText() {
  const words = ['apple', 'りんご', 'book', '本', 'run', '走る', 'Cat', 'ネコ', 'day', '日'];
  let text = '';
  for (let i = 0; i < 20000; ++i) {
    const w = words[i % words.length] + (i % 7 === 0 ? '' : String(i % 4093));
    text += `${w} /// translation ${i} \\ 訳語 ${i} / an example ${i}\n`;
  }
  return new TextEncoder().encode(text);
}

jobs.warm = async () => {
  const quiet = new OutputLog();
  const module = await startModule(quiet);
  module.FS.writeFile('/warm.txt', warmUpText());
  callProgram(module, '_web_kelm', ['kelm', '/warm.txt', '/warm.dic']);
  callProgram(module, '_web_kelm', ['kelm', '--format', '6', '/warm.txt', '/warm.dic']);
  post({ type: 'warm' });
};

// kelm INPUT OUTPUT with the options chosen; the dictionary goes back on success.
jobs.convert = async (job) => {
  const started = performance.now();
  log = new OutputLog();
  const env = job.epoch ? { SOURCE_DATE_EPOCH: String(job.epoch) } : {};
  const module = await startModule(log, env, (phase, done, total, unit, line) => {
    post({ type: 'progress', phase, done, total, unit, line, output: log.take() });
  });
  const input = placeInput(module, job.file);
  const output = dictionaryName(input);
  const ready = performance.now();
  const rc = callProgram(module, '_web_kelm', ['kelm', ...job.args, input, output]);
  // Milliseconds: the module's start, and kelm's run.
  const times = { start: ready - started, run: performance.now() - ready };
  const answer = { type: 'converted', rc, name: output, output: log.take(), times };
  if (rc !== 0) return post(answer);
  answer.bytes = module.FS.readFile(output).buffer;
  post(answer, [answer.bytes]);
};

// The inspected dictionary: kelm-dump's one-line text, where each line starts,
// and the lines that the last search found (null: all of them).
let shown = null;

function lineStarts(bytes) {
  let count = 0;
  for (let p = bytes.indexOf(10); p >= 0; p = bytes.indexOf(10, p + 1)) ++count;
  if (bytes.length > 0 && bytes[bytes.length - 1] !== 10) ++count;
  const starts = new Uint32Array(count + 1);
  let k = 1;
  for (let p = bytes.indexOf(10); p >= 0 && k < count; p = bytes.indexOf(10, p + 1)) starts[k++] = p + 1;
  starts[count] = bytes.length;
  return starts;
}

// kelm-dump --check DIC, then kelm-dump DIC into memory.
jobs.inspect = async (job) => {
  log = new OutputLog();
  const module = await startModule(log);
  const name = placeInput(module, job.file);
  const checkRc = callProgram(module, '_web_kelm_dump', ['kelm-dump', '--check', name], null);
  const check = { rc: checkRc, output: log.take() };
  const path = OUT + '/entries.txt';
  const dumpRc = callProgram(module, '_web_kelm_dump', ['kelm-dump', name], path);
  const dump = { rc: dumpRc, output: log.take() };
  let bytes = new Uint8Array(0);
  if (module.FS.analyzePath(path).exists) {
    bytes = module.FS.readFile(path);
    module.FS.unlink(path);
  }
  const starts = lineStarts(bytes);
  shown = { module, name, bytes, starts, matches: null };
  post({ type: 'inspected', name, check, dump, count: starts.length - 1 });
};

const SEPARATOR = [0x20, 0x2f, 0x2f, 0x2f, 0x20]; // " /// "

function separatorAt(bytes, from, end) {
  for (let p = bytes.indexOf(0x2f, from); p >= 0 && p + 4 <= end; p = bytes.indexOf(0x2f, p + 1)) {
    if (bytes[p - 1] === 0x20 && bytes[p + 1] === 0x2f && bytes[p + 2] === 0x2f && bytes[p + 3] === 0x20) return p - 1;
  }
  return -1;
}

// Lines `first` to `first + count - 1` of the current view, each as
// [line number, headword, the rest], read from the text.
jobs.rows = (job) => {
  const { bytes, starts, matches } = shown;
  const total = matches ? matches.length : starts.length - 1;
  const decoder = new TextDecoder();
  const rows = [];
  for (let i = job.first; i < Math.min(total, job.first + job.count); ++i) {
    const k = matches ? matches[i] : i;
    const start = starts[k];
    let end = starts[k + 1];
    if (end > start && bytes[end - 1] === 10) --end;
    const cut = separatorAt(bytes, start, end);
    const head = cut < 0 ? end : cut;
    const rest = cut < 0 ? end : cut + SEPARATOR.length;
    rows.push([k, decoder.decode(bytes.subarray(start, head)), decoder.decode(bytes.subarray(rest, end))]);
  }
  post({ type: 'rows', seq: job.seq, first: job.first, total, rows });
};

// The lines whose headword begins with `prefix` (every line when it is empty).
jobs.search = (job) => {
  const { bytes, starts } = shown;
  const want = new TextEncoder().encode(job.prefix);
  if (want.length === 0) {
    shown.matches = null;
    return post({ type: 'searched', seq: job.seq, count: starts.length - 1 });
  }
  let found = new Uint32Array(1024);
  let count = 0;
  for (let k = 0; k + 1 < starts.length; ++k) {
    const s = starts[k];
    if (starts[k + 1] - s < want.length) continue;
    let j = 0;
    while (j < want.length && bytes[s + j] === want[j]) ++j;
    if (j < want.length) continue;
    if (count === found.length) {
      const more = new Uint32Array(found.length * 2);
      more.set(found);
      found = more;
    }
    found[count++] = k;
  }
  shown.matches = found.subarray(0, count);
  post({ type: 'searched', seq: job.seq, count });
};

// The entries as text: kelm-dump's one-line text as it stands, or kelm-dump
// run again with the export's options.
jobs.export = (job) => {
  const base = shown.name.replace(/\.[^.]*$/, '') || shown.name;
  const name = base + job.extension;
  if (job.args.length === 0) {
    const bytes = shown.bytes.slice().buffer;
    return post({ type: 'exported', rc: 0, name, bytes, output: [] }, [bytes]);
  }
  const path = OUT + '/export';
  const rc = callProgram(shown.module, '_web_kelm_dump', ['kelm-dump', ...job.args, shown.name], path);
  const answer = { type: 'exported', rc, name, output: log.take() };
  if (rc === 0) answer.bytes = shown.module.FS.readFile(path).buffer;
  if (shown.module.FS.analyzePath(path).exists) shown.module.FS.unlink(path);
  post(answer, answer.bytes ? [answer.bytes] : []);
};

// One job at a time, in the order they came: a job that waits for the module
// lets none start beside it.
let queue = Promise.resolve();
self.onmessage = (event) => {
  const job = event.data;
  queue = queue
    .then(() => jobs[job.type](job))
    .catch((error) => {
      post({ type: 'crashed', job: job.type, message: String((error && error.message) || error),
             output: log ? log.take() : [] });
    });
};
