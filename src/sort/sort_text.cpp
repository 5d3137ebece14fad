// The sorter: entries are read into memory up to the budget, cut only at the
// end of a chunk, sorted there and written out as sorted runs; the runs are
// merged k ways into the sorted work file. The order among equal keys, the
// duplicate warnings and the messages and files of a failure are those of
// merging the chunks of 500 one after another into a merge file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "dic/write/search_key.h"
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/large_memory.h"
#include "platform/progress.h"
#include "platform/run_files.h"
#include "platform/threads.h"
#include "sort/code_point_order.h"
#include "sort/entry_reader.h"
#include "sort/memory_run.h"
#include "sort/merge_ahead.h"
#include "sort/run_merge.h"
#include "sort/sort_budget.h"
#include "sort/sort_text.h"
#include "sort/sorted_output.h"
#include "sort/split_merge.h"
#include "textin/shown_text.h"
#include "textin/detect.h"
#include "textin/line_reader.h"

namespace kelm {

SortBudget default_sort_budget() {
  SortBudget b;
  b.memory_bytes = default_sort_memory();
  b.chunk_bytes = 0;
  b.run_buffer_bytes = std::size_t{64} << 10;
  b.max_fan_in = 64;
  b.output_buffer_bytes = std::size_t{1} << 20;
  b.group_bytes = std::size_t{8} << 20;
  b.group_labels = std::size_t{1} << 20;
  b.split_runs = 4;
  return b;
}

namespace {

const char* const WARNING = "warning: duplicate word.tango jyuuhuku.\n";

// Notes for people on what stopped the sort.
void note_cannot_create(const char* path, int error) {
  note("cannot create %s: %s — set TEMP to a directory that exists and may be written", path,
       reason(error));
}

void note_cannot_write(const std::string& work_file) {
  note("cannot write the work files in %s: %s — make room there, or set TEMP to a directory "
       "with more room", directory_of(work_file).c_str(), reason(first_write_error()));
}

// A line without the separator: where it is, and its start as read.
void note_no_separator(EntryReader& r, const char* shown, const char* encoding) {
  const std::size_t n = std::char_traits<char16_t>::length(r.line);
  bool cut = false;
  const std::string text = quoted_utf8(r.line, n, 60, &cut);
  const unsigned long long number = r.line_number;
  if (!r.in_pieces) {
    note("%s:%llu: no \" /// \" between headword and translation: \"%s%s\" — add it, or delete "
         "the line (the file was read as %s)", shown, number, text.c_str(), cut ? "..." : "",
         encoding);
    return;
  }
  const unsigned long long from = r.piece_offset;
  const unsigned long long length = r.piece_offset + r.taken + skip_rest_of_line(r);
  const char* unit = r.kind == Utf16Lines ? "units" : "bytes";
  note("%s:%llu: the line is %llu %s long, longer than the %d kelm reads at once: it was read in "
       "pieces, each taken as a line of its own, and the piece from %s %llu on has no \" /// \": "
       "\"%s%s\" — shorten the line, or split it into several entries (the file was read as %s)",
       shown, number, length, unit, r.line_limit, unit, from + 1, text.c_str(), cut ? "..." : "",
       encoding);
}

// Bytes that became U+25A1 while the input was read: how many, where the
// first was, and what to do when the encoding is the wrong one.
void note_unreadable(const EntryReader& r, const char* shown, const char* encoding) {
  if (r.unreadable_bytes == 0) return;
  note("%s: %llu byte%s in %llu line%s could not be read as %s and became □ (first: line "
       "%llu, \"%s\") — if the file is in another encoding, name it with --encoding",
       shown, r.unreadable_bytes, r.unreadable_bytes == 1 ? "" : "s", r.unreadable_lines,
       r.unreadable_lines == 1 ? "" : "s", encoding, r.first_unreadable_line,
       r.first_unreadable_text.c_str());
}

struct Sorter {
  SortBudget budget;
  std::string work_path;
  std::string merge_path;
  EntryArena arena;  // the entries being read
  EntryArena spare;  // the entries the writer sorts and writes as a run meanwhile
  std::thread writer;
  MemoryRunScratch scratch;
  std::vector<std::string> runs;
  // Runs kept in memory, sorted, while the budget holds them all; none once
  // a run has been written.
  std::deque<EntryArena> kept;
  unsigned char* run_buffer = nullptr;  // of output_buffer_bytes, for the run being written
  unsigned next_run = 0;
  std::uint64_t entries = 0;   // entries read, once reading is over
  bool write_failed = false;  // a short write or an unreadable run
  bool create_failed = false;  // a file could not be created (its message printed)
  bool run_failed = false;     // a run could not be opened or read (its message printed)
  bool merge_ready = false;    // the entries in memory sorted, the runs few enough to merge
  const DicLayout* layout = &DIC_V5;
  int form = ONE_LINE_TEXT;    // an EntryForm
  std::size_t longest = 0;     // units of the longest entry line, its CR LF included
  // Version 6: a line is read here, then stored keyed by its stored
  // headword in code-point order.
  std::vector<char16_t> read_line;
  std::vector<char16_t> stored;
  std::vector<char16_t> ordered;
  std::vector<unsigned char> bocu;
};

// Creates `path` empty ("wb+") and closes it at once. 0, or -1.
int create_empty(const char* path) {
  std::FILE* f = open_run_file(path, "wb+");
  if (f == nullptr) return -1;
  std::fclose(f);
  return 0;
}

EntryView view_of(const SortRecord& r) {
  return EntryView{r.prefix, r.line, r.key_length, r.length, r.seq / ENTRIES_PER_CHUNK};
}

// Reports the run (index `failed` of `paths`) that a merge could not open or
// read.
void report_run_failure(Sorter& s, int failed, bool open_failed,
                        const std::vector<std::string>& paths) {
  if (failed < 0 || failed >= static_cast<int>(paths.size())) return;
  const char* path = paths[static_cast<std::size_t>(failed)].c_str();
  note("cannot %s the work file %s again — the temporary directory was changed while kelm ran, "
       "or its disk failed", open_failed ? "open" : "read", path);
  out_printf(open_failed ? "Can't open file[%s]\n" : "Can't read file[%s]\n", path);
  s.run_failed = true;
}

void report_run_failure(Sorter& s, const RunMerge& m, const std::vector<std::string>& paths) {
  report_run_failure(s, m.failed, m.open_failed, paths);
}

// Creates the next run file, named after the merge file. 0, or -1 after its
// message.
int open_next_run(Sorter& s, RunWriter& w, std::string& path) {
  path = s.merge_path + ".run" + std::to_string(s.next_run++);
  // Every run goes through the same buffer: one run is written at a time.
  if (s.run_buffer == nullptr) {
    s.run_buffer = static_cast<unsigned char*>(array_alloc(s.budget.output_buffer_bytes));
  }
  if (s.run_buffer != nullptr &&
      run_writer_open(w, path.c_str(), s.budget.output_buffer_bytes, s.run_buffer) == 0) {
    return 0;
  }
  note_cannot_create(path.c_str(), errno);
  out_printf("Can't create file[%s]\n", path.c_str());
  s.create_failed = true;
  return -1;
}

// Writes the sorted entries of `a` as the next run.
int write_run(Sorter& s, EntryArena& a) {
  std::string path;
  RunWriter w;
  if (open_next_run(s, w, path) != 0) return -1;
  s.runs.push_back(path);
  // The lines lie in input order: each is fetched a few entries ahead.
  const std::size_t n = a.records.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + PREFETCH_AHEAD < n) prefetch_line(a.records[k + PREFETCH_AHEAD]);
    run_writer_add(w, view_of(a.records[k]));
  }
  if (run_writer_close(w) != 0) {
    s.write_failed = true;
    return -1;
  }
  arena_reset(a);
  return 0;
}

// Sorts the entries of `a` and writes them as the next run, after the runs
// kept in memory until now.
int flush_run(Sorter& s, EntryArena& a) {
  for (EntryArena& k : s.kept) {
    if (write_run(s, k) != 0) return -1;
    arena_release(k);
  }
  s.kept.clear();
  sort_memory_run(a.records, s.scratch);
  return write_run(s, a);
}

// The bytes at which the entries read become a run.
std::size_t chunk_bytes(const SortBudget& b) {
  const std::size_t half = b.memory_bytes / 2;
  return b.chunk_bytes != 0 && b.chunk_bytes < half ? b.chunk_bytes : half;
}

// The bytes the sort holds in memory: the runs kept and the entries being
// read. Only while no run is being sorted.
std::size_t held_bytes(const Sorter& s) {
  std::size_t bytes = arena_bytes(s.arena);
  for (const EntryArena& k : s.kept) bytes += arena_bytes(k);
  return bytes;
}

// A run stays in memory while the budget holds the runs kept, this one and
// two more chunks (the one read next, and room for this one's lines as they
// move), and no run has been written before it.
bool keep_in_memory(const Sorter& s) {
  const std::size_t held = held_bytes(s) + 2 * chunk_bytes(s.budget);
  return s.runs.empty() && held <= s.budget.memory_bytes;
}

// Waits for the run being written. True when writing it failed (its message
// printed); the reading that went on meanwhile then counts for nothing, as
// though it had stopped there.
bool run_writer_failed(Sorter& s) {
  if (s.writer.joinable()) s.writer.join();
  return s.write_failed || s.create_failed;
}

// Hands the entries read so far to the writer and goes on reading into the
// spare arena, emptied by the run before. 0, or -1 when a run failed.
int start_run(Sorter& s) {
  if (run_writer_failed(s)) return -1;
  if (keep_in_memory(s)) {
    // Sorted behind the reading, its lines moved into that order so that the
    // merge reads them in turn, and kept.
    s.kept.push_back(std::move(s.arena));
    s.arena = EntryArena{};
    s.arena.records.reserve(chunk_bytes(s.budget) / 128);
    EntryArena& k = s.kept.back();
    auto sort_kept = [&s, &k] {
      sort_memory_run(k.records, s.scratch);
      arena_compact(k);
    };
    if (!start_thread(s.writer, sort_kept)) sort_kept();
    return 0;
  }
  std::swap(s.arena, s.spare);
  // Without a second thread the run is written in place.
  if (!start_thread(s.writer, [&s] { flush_run(s, s.spare); })) flush_run(s, s.spare);
  return 0;
}

// Merges runs until no more than `fan_in` are left; equal keys keep the
// order of their runs.
int reduce_runs(Sorter& s, std::size_t fan_in) {
  if (fan_in < 2) fan_in = 2;
  while (s.runs.size() > fan_in) {
    // The first runs become one, as few of them as leave no more than fan_in
    // runs: the least data is written again. Runs stay in input order.
    const std::size_t take = std::min(fan_in, s.runs.size() - fan_in + 1);
    std::vector<std::string> group(s.runs.begin(), s.runs.begin() + static_cast<std::ptrdiff_t>(take));
    std::string path;
    RunWriter w;
    if (open_next_run(s, w, path) != 0) return -1;
    RunMerge m;
    int got = run_merge_open(m, group, s.budget.run_buffer_bytes);
    EntryView e;
    while (got >= 0 && (got = run_merge_next(m, e)) == 1) run_writer_add(w, e);
    if (got < 0) report_run_failure(s, m, group);
    run_merge_close(m);
    const bool written = run_writer_close(w) == 0;
    if (!written || got < 0) {
      if (!written) s.write_failed = true;
      s.runs.push_back(path);  // so that every file made so far is removed
      return -1;
    }
    for (const std::string& p : group) remove_file(p.c_str());
    s.runs.erase(s.runs.begin(), s.runs.begin() + static_cast<std::ptrdiff_t>(take));
    s.runs.insert(s.runs.begin(), path);
  }
  return 0;
}

void remove_runs(Sorter& s) {
  for (const std::string& p : s.runs) remove_file(p.c_str());
  s.runs.clear();
}

// Merges the runs and the entries still in memory into `out` and finishes
// it. A run that fails stops the merge (its message printed).
void merge_into(Sorter& s, SortedOutput& out) {
  // The runs kept in memory, then the entries read last.
  std::vector<RecordSpan> memory;
  for (const EntryArena& k : s.kept) memory.push_back(RecordSpan{k.records.data(), k.records.size()});
  memory.push_back(RecordSpan{s.arena.records.data(), s.arena.records.size()});
  // With enough runs, the two halves are merged on two threads.
  const std::size_t runs = s.runs.size() + s.kept.size();
  if (runs >= s.budget.split_runs && runs >= 2) {
    SplitMerge m;
    int got = split_merge_open(m, s.runs, memory, (runs + 1) / 2, s.budget.run_buffer_bytes,
                               s.longest);
    if (got != SPLIT_NO_MEMORY) {
      EntryView e;
      while (got >= 0 && (got = split_merge_next(m, e)) == 1) output_add(out, e);
      // The last entry still points into a batch.
      if (output_finish(out) != 0) s.write_failed = true;
      split_merge_stop(m);
      bool open_failed = false;
      const int failed = split_merge_failed(m, &open_failed);
      if (got < 0) report_run_failure(s, failed, open_failed, s.runs);
      split_merge_close(m);
      return;
    }
  }
  RunMerge m;
  int got = run_merge_open(m, s.runs, s.budget.run_buffer_bytes, memory);
  MergeAhead ahead;
  if (got >= 0 && merge_ahead_open(ahead, m, s.longest) == 0) {
    // The runs are merged on a second thread while the entries merged
    // before are written.
    for (;;) {
      const MergeBatch& b = merge_ahead_next(ahead);
      for (int k = 0; k < b.count; ++k) output_add(out, b.entries[k]);
      if (b.end != 0) {
        got = b.end > 0 ? 0 : -1;
        break;
      }
    }
  } else {
    EntryView e;
    while (got >= 0 && (got = run_merge_next(m, e)) == 1) output_add(out, e);
  }
  // The last entries still point into the batches or the runs' buffers.
  if (output_finish(out) != 0) s.write_failed = true;
  merge_ahead_close(ahead);
  if (got < 0) report_run_failure(s, m, s.runs);
  run_merge_close(m);
}

// Writes the sorted entries to `path`, or hands them to `sink`: the entries
// still in memory, merged with the runs written before. Returns the number of
// warnings; s.write_failed and s.create_failed tell what went wrong. Called
// again after a sink, it merges the same entries once more.
std::uint64_t write_sorted(Sorter& s, const char* path, std::uint32_t last_merge_pass,
                           SortedSink* sink = nullptr) {
  // Written to a sink, the entries become the dictionary as they come.
  const char* phase = sink != nullptr ? "writing" : "sorting";
  if (!s.merge_ready) {
    s.merge_ready = true;
    progress_phase(phase, s.entries, PROGRESS_ENTRIES);
    progress_draw(0);
    sort_memory_run(s.arena.records, s.scratch);
    // What only the reading needed goes before the merge takes its memory.
    arena_release(s.spare);
    s.scratch = MemoryRunScratch{};
    if (!s.runs.empty()) {
      // The entries in memory take one place of the final merge.
      std::size_t fan_in = s.budget.max_fan_in < 3 ? 2 : s.budget.max_fan_in - 1;
      if (reduce_runs(s, fan_in) != 0) return 0;
    }
  } else {
    progress_phase(phase, s.entries, PROGRESS_ENTRIES);
  }
  std::FILE* f = nullptr;
  if (sink == nullptr) {
    f = open_run_file(path, "wb+");
    if (f == nullptr) {
      note_cannot_create(path, errno);
      out_printf("Can't create file[%s]\n", path);
      s.create_failed = true;
      return 0;
    }
  }
  SortedOutput out;
  if (output_open(out, f, s.budget.output_buffer_bytes, s.budget.group_bytes,
                  s.budget.group_labels, s.merge_path) != 0) {
    if (f != nullptr) std::fclose(f);
    s.write_failed = true;
    return 0;
  }
  out.sink = sink;
  out.show_progress = true;
  // Version 5 loses a last LF of one-line text each time a merge pass reads
  // it back, as merging chunk after chunk does; version 6 keeps every LF.
  out.last_merge_pass = s.layout->version == 5 && s.form == ONE_LINE_TEXT ? last_merge_pass : 0;
  if (s.runs.empty() && s.kept.empty()) {
    for (const SortRecord& r : s.arena.records) output_add(out, view_of(r));
    if (output_finish(out) != 0) s.write_failed = true;
  } else {
    merge_into(s, out);
  }
  if (f != nullptr && std::fclose(f) != 0) {
    remember_write_error(errno);
    s.write_failed = true;
  }
  std::uint64_t warnings = out.warnings;
  output_close(out);
  return warnings;
}

// What the first of the chunk-and-merge passes leaves when the input goes on
// after the first chunk: that chunk, sorted, in the merge file. A failure
// there is reported as that pass reports it. 0, or -1 after its message.
int write_first_merge(Sorter& s) {
  LargeVector<SortRecord> first(s.arena.records.begin(),
                                s.arena.records.begin() + ENTRIES_PER_CHUNK);
  MemoryRunScratch scratch;
  sort_memory_run(first, scratch);
  std::FILE* f = open_run_file(s.merge_path.c_str(), "wb+");
  if (f == nullptr) {
    note_cannot_create(s.merge_path.c_str(), errno);
    out_printf("Can't create file[%s]\n", s.merge_path.c_str());
    return -1;
  }
  SortedOutput out;
  bool failed = output_open(out, f, std::size_t{64} << 10, s.budget.group_bytes,
                            s.budget.group_labels, s.merge_path) != 0;
  if (!failed) {
    for (const SortRecord& r : first) output_add(out, view_of(r));
    failed = output_finish(out) != 0;
  }
  output_close(out);
  if (std::fclose(f) != 0) {
    remember_write_error(errno);
    failed = true;
  }
  if (failed) {
    note_cannot_write(s.merge_path);
    out_printf("tmpfile write error\n");
    return -1;
  }
  return 0;
}

// After a failure the merge file is still renamed to the work file's name;
// that fails while the work file that setup created is in the way.
void final_rename(const Sorter& s) {
  if (rename_run_file(s.merge_path.c_str(), s.work_path.c_str()) != 0) {
    out_printf("rename error2\n");
  }
}

// An entry read aside (not into the arena) stored in the arena, with room for
// its CR LF. Version 6 keys it by its stored headword in code-point order (a
// row's key is the stored headword already; one-line text gives the
// headword). The line, or nullptr without memory.
char16_t* store_aside(Sorter& s, const EntryReader& r, int& length, int& key_length) {
  const std::size_t n = static_cast<std::size_t>(key_length);
  const char16_t* read = r.entry;
  const std::size_t rest = static_cast<std::size_t>(length) - n;
  if (!s.layout->search_keys) {
    char16_t* line = arena_take(s.arena, n + rest + 2);
    if (line != nullptr) std::copy(read, read + length, line);
    return line;
  }
  std::size_t stored = n;
  const char16_t* headword = read;
  if (r.form == ONE_LINE_TEXT) {
    s.stored.resize(2 * n + 2);
    s.bocu.resize(3 * (2 * n + 1) + 1);
    stored = stored_headword(read, n, s.stored.data(), s.layout->headword_max, s.bocu.data());
    headword = s.stored.data();
  }
  s.ordered.resize(2 * stored + 1);
  const std::size_t key = to_code_point_order(headword, stored, s.ordered.data());
  char16_t* line = arena_take(s.arena, key + rest + 2);
  if (line == nullptr) return nullptr;
  std::copy(s.ordered.data(), s.ordered.data() + key, line);
  std::copy(read + n, read + length, line + key);
  length = static_cast<int>(key + rest);
  key_length = static_cast<int>(key);
  return line;
}

// The duplicate warnings go to standard output, unless the run keeps them
// off it (it counts them then).
void print_warnings(std::uint64_t n, SortRun* run) {
  if (run != nullptr && run->quiet) {
    run->warnings += n;
    return;
  }
  out_repeat(WARNING, n);
}

// The encoding the input is read in: the one the run names, or what
// detection decides, with a note when a mark contradicts the name or when a
// late byte decided.
InputEncoding input_encoding(const char* path, const SortRun* run, const char* noted) {
  if (run != nullptr && run->encoding_named) {
    const int bom = detect_bom(path);
    if (bom >= 0 && !mark_fits(bom, run->named)) {
      note("%s begins with the byte-order mark of %s, but --encoding names %s: the mark is "
           "skipped", noted, bom == 0 ? "UTF-16 little-endian" : bom == 1 ? "UTF-16 big-endian"
           : "UTF-8", encoding_name(run->named.encoding, run->named.big_endian));
    }
    return run->named;
  }
  const EncodingChoice c = choose_encoding(path);
  if (c.late) {
    note("%s: the first %s bytes are plain ASCII, which reads the same in every encoding; "
         "line %llu, the first with a byte from 0x80 up, decided the encoding: %s", noted,
         grouped(c.late_offset).c_str(), c.late_line, encoding_name(c.encoding, 1));
  }
  return InputEncoding{c.encoding, -1};
}


// The reading's side of a sort: the input, its reader, the names it goes by
// in messages, and how the reading ended.
struct Reading {
  const char* path = nullptr;
  const char* shown = nullptr;  // the input's name on standard output: what the user gave
  const char* noted = nullptr;  // and in notes
  const char* encoding_shown = nullptr;
  ByteSource input;
  EntryReader reader;
  // Version 6 and rows of CSV or TSV are read aside, to be stored as the
  // sorter keys them; one-line text for version 5 straight into the arena.
  bool aside = false;
  std::uint32_t entries = 0;
  unsigned long long long_lines = 0;  // lines read in pieces
  std::string stop_message;           // standard output's word where a line stopped the reading
};

// What a step of the reading came to: an entry read, or how the reading
// ended.
enum ReadEnd { READ_ENTRY, READ_ALL, READ_STOPPED, READ_FAILED, FIRST_PASS_FAILED };

// Creates the work file and, beside it, the merge file, whose full name
// with a suffix the runs take. 0, or -1 after the message.
int create_work_files(Sorter& s) {
  for (const std::string* path : {&s.work_path, &s.merge_path}) {
    if (create_empty(path->c_str()) != 0) {
      note_cannot_create(path->c_str(), errno);
      out_printf("Can't create file[%s]\n", path->c_str());
      return -1;
    }
  }
  return 0;
}

// Opens the input in the encoding it is read in and sets up its reader.
// 0, or -1 after the message.
int open_input(Sorter& s, Reading& g, SortRun* run) {
  // Detection and reading open the input several times, each time from its
  // start: a pipe would block or hand different bytes to each, and a device
  // such as /dev/zero never ends. (The driver copies a pipe to a file first.)
  const int kind = file_kind(g.path);
  if (kind == FILE_OTHER || kind == FILE_PIPE) {
    note("%s is not a file that can be read from its start — give the name of a text file, or "
         "- to read standard input", g.noted);
    out_printf("Can't open file[%s]\n", g.shown);
    return -1;
  }
  const InputEncoding named = input_encoding(g.path, run, g.noted);
  if (byte_source_open(g.input, g.path) != 0) {
    note("cannot open %s: %s", g.noted, reason(errno));
    out_printf("Can't open file[%s]\n", g.shown);
    return -1;
  }
  // Consumes a byte-order mark whatever the encoding; its answer is the byte
  // order of a UTF-16 input whose mark decides it.
  const int probed = probe_byte_order(g.input);
  const int big_endian = named.big_endian < 0 ? probed : named.big_endian;
  g.encoding_shown = encoding_name(named.encoding, big_endian);
  if (run != nullptr) {
    run->encoding = named.encoding;
    run->big_endian = big_endian;
  }
  const int line_limit = s.layout->line_limit;
  EntryReader& r = g.reader;
  reader_for_input(r, named.encoding, big_endian);
  r.source = &g.input;
  r.line_limit = line_limit;
  r.bytes = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(line_limit) + 1));
  if (g.aside) s.read_line.resize(static_cast<std::size_t>(line_limit) + 2);
  if (r.bytes == nullptr || entry_reader_form(r, s.form, *s.layout) != 0) {
    std::free(r.bytes);
    byte_source_close(g.input);
    note("not enough memory to read the input");
    out_printf("Can't allocate memory\n");
    return -1;
  }
  s.arena.records.reserve(chunk_bytes(s.budget) / 128);
  s.spare.records.reserve(chunk_bytes(s.budget) / 128);
  progress_phase("reading", file_size(g.path), PROGRESS_BYTES);
  return 0;
}

// A line that stops the reading: its note; standard output's word comes
// after the entries before it.
void note_stop(Reading& g, int got) {
  const EntryReader& r = g.reader;
  if (got == ENTRY_READ_ERROR) {
    note("cannot read %s: %s — the disk or the file system failed, or it is not a file",
         g.noted, reason(g.input.error));
    g.stop_message = std::string("Can't read file[") + g.shown + "]\n";
    return;
  }
  if (got == ENTRY_BAD_ROW) {
    note("%s:%llu: %s — mend the row or delete it (the file was read as %s)", g.noted,
         r.entry_line, r.bad_row.c_str(), g.encoding_shown);
  } else {
    note_no_separator(g.reader, g.noted, g.encoding_shown);
  }
  g.stop_message = "ERROR:1.non  /// ";
}

void note_no_memory() {
  note("not enough memory to sort the input");
  out_printf("Can't allocate memory\n");
}

// Reads the next entry into memory: READ_ENTRY, READ_ALL at the end of the
// input, or what else stopped the reading.
ReadEnd read_next(Sorter& s, Reading& g) {
  EntryReader& r = g.reader;
  const int line_limit = s.layout->line_limit;
  // The line is read straight into the arena, with room for its CR LF, or
  // aside.
  r.line = g.aside ? s.read_line.data()
                   : arena_reserve(s.arena, static_cast<std::size_t>(line_limit) + 2);
  if (r.line == nullptr) {
    if (!run_writer_failed(s)) note_no_memory();
    return READ_FAILED;
  }
  int length = 0;
  int key_length = 0;
  const int got = read_entry(r, &length, &key_length);
  if (got == ENTRY_EXHAUSTED) return READ_ALL;
  if (got == ENTRY_NO_SEPARATOR || got == ENTRY_BAD_ROW || got == ENTRY_READ_ERROR) {
    note_stop(g, got);
    return READ_STOPPED;
  }
  if (r.in_pieces && r.piece_offset == 0 && ++g.long_lines == 1) {
    note_aside("%s:%llu: the line is longer than the %d %s kelm reads at once: it was read in "
               "pieces, each taken as an entry of its own", g.noted, r.line_number, line_limit,
               r.kind == Utf16Lines ? "units" : "bytes");
  }
  char16_t* line = g.aside ? store_aside(s, r, length, key_length) : r.line;
  if (line == nullptr) {
    note_no_memory();
    return READ_FAILED;
  }
  const std::uint32_t units = static_cast<std::uint32_t>(length) + 2;
  if (!g.aside) arena_commit(s.arena, units);
  if (units > s.longest) s.longest = units;
  line[length] = 0x000D;
  line[length + 1] = 0x000A;
  s.arena.records.push_back(SortRecord{key_prefix(line, static_cast<std::uint32_t>(key_length)),
                                       line, g.entries, static_cast<std::uint32_t>(key_length),
                                       units, 0});
  return READ_ENTRY;
}

// Reads the entries into memory; at the end of a chunk, when the memory is
// used up, they are sorted and written as a run.
ReadEnd read_entries(Sorter& s, Reading& g) {
  for (;;) {
    const ReadEnd got = read_next(s, g);
    if (got != READ_ENTRY) return got;
    ++g.entries;
    progress_count(g.input.read);
    if (g.entries == ENTRIES_PER_CHUNK && write_first_merge(s) != 0) return FIRST_PASS_FAILED;
    // A chunk is read into while the one before it is sorted (and written).
    if (g.entries % ENTRIES_PER_CHUNK == 0 &&
        arena_bytes(s.arena) >= chunk_bytes(s.budget) && start_run(s) != 0) {
      return READ_FAILED;
    }
  }
}

// After the reading: what it found for people, and the input closed.
void end_reading(Sorter& s, Reading& g, SortRun* run) {
  const EntryReader& r = g.reader;
  s.entries = g.entries;
  if (run != nullptr) run->longest = s.longest;
  note_unreadable(r, g.noted, g.encoding_shown);
  const NotedRows& dropped = r.keywords_dropped;
  if (dropped.count > 0) {
    note("%s: %llu row%s a keyword that version 5 cannot keep, and %s dropped (first: line %llu) "
         "— write --format 6 to keep the keywords", g.noted, dropped.count,
         dropped.count == 1 ? " has" : "s have", dropped.count == 1 ? "it was" : "they were",
         dropped.first);
  }
  const NotedRows& too_long = r.keywords_too_long;
  if (too_long.count > 0) {
    note("%s: %llu row%s a keyword too long to stand before %s word within %u bytes, and %s the "
         "word's own key instead (first: line %llu)", g.noted, too_long.count,
         too_long.count == 1 ? " has" : "s have", too_long.count == 1 ? "its" : "their",
         static_cast<unsigned>(r.layout->headword_max), too_long.count == 1 ? "it got" : "they got",
         too_long.first);
  }
  entry_reader_close(g.reader);
  byte_source_close(g.input);
  std::free(g.reader.bytes);
}

// A line stopped the reading: the chunk being filled is dropped; the chunks
// before it were merged pass by pass, with the warnings of those passes,
// before the message. The first chunk alone is already in the merge file.
void end_at_stop(Sorter& s, const Reading& g, SortRun* run) {
  const std::uint32_t chunk = g.entries / ENTRIES_PER_CHUNK;
  const std::uint32_t keep = chunk * ENTRIES_PER_CHUNK;
  if (!s.arena.records.empty()) s.arena.records.resize(keep - s.arena.records.front().seq);
  const std::uint64_t warnings = chunk > 1 ? write_sorted(s, s.work_path.c_str(), chunk) : 0;
  print_warnings(warnings, run);
  if (s.write_failed) out_printf("tmpfile write error\n");
  out_printf("%s", g.stop_message.c_str());
  if (chunk > 1 && !s.create_failed) {
    remove_file(s.merge_path.c_str());
  } else {
    final_rename(s);
  }
}

// Every entry read: the sorted entries go to the run's sink where it takes
// them; when it cannot take them all, to the sorted work file after all.
// The entry count, or -2 after the messages.
std::int32_t end_sorted(Sorter& s, SortRun* run) {
  const char* work_path = s.work_path.c_str();
  const bool single_pass = s.entries < ENTRIES_PER_CHUNK;
  const std::uint32_t passes = static_cast<std::uint32_t>(s.entries / ENTRIES_PER_CHUNK + 1);
  SortedSink* sink = run != nullptr ? run->sink : nullptr;
  const std::size_t sort_bytes = held_bytes(s);
  if (sink != nullptr && !sink->begin(static_cast<std::int32_t>(s.entries), s.longest, sort_bytes)) {
    sink = nullptr;
  }
  std::uint64_t warnings = write_sorted(s, work_path, passes, sink);
  if (sink != nullptr) {
    const bool sorted = !s.create_failed && !s.write_failed && !s.run_failed;
    if (!sink->end(sorted) && sorted) {
      warnings = write_sorted(s, work_path, passes);
      run->sank = false;
    } else {
      run->sank = sorted;
    }
  }
  print_warnings(warnings, run);
  if (s.create_failed) {
    final_rename(s);
    return -2;
  }
  if (s.run_failed && !s.write_failed) {
    remove_file(s.merge_path.c_str());
    return -2;
  }
  if (s.write_failed) {
    out_printf(single_pass ? "datafile write error\n" : "tmpfile write error\n");
    // A single pass leaves the merge file from setup.
    if (!single_pass) remove_file(s.merge_path.c_str());
    return -2;
  }
  remove_file(s.merge_path.c_str());
  return static_cast<std::int32_t>(s.entries);
}

// The runs go (behind, on a thread of their own, after a sort that went
// well, where the run asks for it), and the memory with them.
void clean_up(Sorter& s, std::int32_t result, SortRun* run) {
  if (s.write_failed) note_cannot_write(s.work_path);
  if (result >= 0 && run != nullptr && run->remove_runs_behind) {
    remove_files_behind(std::move(s.runs));
    s.runs.clear();
  } else {
    remove_runs(s);
  }
  if (s.run_buffer != nullptr) array_free(s.run_buffer, s.budget.output_buffer_bytes);
  arena_release(s.arena);
  arena_release(s.spare);
  for (EntryArena& k : s.kept) arena_release(k);
  s.kept.clear();
}

// Reads, sorts and hands on the entries; the result as the public entry
// points give it.
std::int32_t sort_entries(const char* input_path, const char* work_path,
                          const SortBudget& budget, SortRun* run) {
  Sorter s;
  s.budget = budget;
  s.work_path = work_path;
  s.merge_path = s.work_path + "_sortdata.tmp";
  if (run != nullptr && run->layout != nullptr) s.layout = run->layout;
  s.form = run != nullptr ? run->form : ONE_LINE_TEXT;
  Reading g;
  g.path = input_path;
  g.shown = run != nullptr && run->shown_input != nullptr ? run->shown_input : input_path;
  g.noted = run != nullptr && run->noted_input != nullptr ? run->noted_input : g.shown;
  g.aside = s.layout->search_keys || s.form != ONE_LINE_TEXT;
  if (create_work_files(s) != 0 || open_input(s, g, run) != 0) return -1;

  ReadEnd end = read_entries(s, g);
  end_reading(s, g, run);
  // A run that failed stopped the reading where it was handed over.
  if (run_writer_failed(s) && end != FIRST_PASS_FAILED) end = READ_FAILED;

  std::int32_t result = -2;
  if (end == FIRST_PASS_FAILED) {
    final_rename(s);
  } else if (end == READ_FAILED) {
    if (s.write_failed) out_printf("tmpfile write error\n");
  } else if (end == READ_STOPPED) {
    end_at_stop(s, g, run);
  } else {
    result = end_sorted(s, run);
  }
  clean_up(s, result, run);
  return result;
}

}  // namespace

std::int32_t sort_one_line_text(const char* input_path, const char* work_path,
                                const SortBudget& budget) {
  return sort_entries(input_path, work_path, budget, nullptr);
}

std::int32_t sort_one_line_text(const char* input_path, const char* work_path,
                                const SortBudget& budget, SortRun* run) {
  return sort_entries(input_path, work_path, budget, run);
}

std::int32_t sort_one_line_text(const char* input_path, const char* work_path) {
  return sort_one_line_text(input_path, work_path, default_sort_budget(), nullptr);
}

std::int32_t sort_one_line_text(const char* input_path, const char* work_path, SortRun& run) {
  SortBudget budget = default_sort_budget();
  if (run.memory_bytes != 0) {
    // A budget above the default keeps runs of the default's size in memory
    // (no more than 64 of them), sorted behind the reading as runs on disk are.
    budget.chunk_bytes = std::max(budget.memory_bytes, run.memory_bytes / 32) / 2;
    budget.memory_bytes = run.memory_bytes;
  }
  return sort_one_line_text(input_path, work_path, budget, &run);
}

}  // namespace kelm
