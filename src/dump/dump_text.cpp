#include "dump/dump_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dic/read/dic_stream.h"
#include "dump/dump_batch.h"
#include "dump/dump_driver.h"
#include "dump/entry_row.h"
#include "dump/entry_text.h"
#include "platform/slot_queue.h"
#include "platform/threads.h"

namespace kelm {

namespace {

constexpr std::size_t OUT_BUFFER = std::size_t{1} << 20;
constexpr int WARNINGS_SHOWN = 10;
constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;
constexpr int SLOTS = 3;
constexpr std::size_t LINE_END_BYTES = 4;  // CR LF in UTF-16

struct Dump {
  DicStream r;
  Batch batches[SLOTS];
  SlotQueue queue;
  int got = 0;  // the reader's last result: 0 at the end, -1 after a problem

  // The writer's: an entry's line or row, a copy of a line to cut, and the
  // output with room for one more line behind OUT_BUFFER.
  std::size_t line_room = 0;
  char16_t* line = nullptr;
  char16_t* scratch = nullptr;
  unsigned char* out = nullptr;
  std::size_t fill = 0;
};

// Units of the longest line or row of an entry of `layout`.
std::size_t line_units_max(const DicLayout& layout) {
  DicEntry e;
  e.key_length = e.headword_length = dic_headword_units(layout);
  e.translation_length = e.example_length = dic_text_units(layout);
  e.pronunciation_length = dic_pronunciation_units(layout);
  return std::max(entry_line_capacity(e), entry_row_capacity(e));
}

bool alloc_buffers(Dump& d) {
  const DicLayout& layout = *d.r.counts.layout;
  d.line_room = line_units_max(layout);
  d.line = static_cast<char16_t*>(std::malloc(d.line_room * sizeof(char16_t)));
  d.scratch = static_cast<char16_t*>(std::malloc((d.line_room + 1) * sizeof(char16_t)));
  d.out = static_cast<unsigned char*>(std::malloc(OUT_BUFFER + 3 * d.line_room + 2 * LINE_END_BYTES));
  bool ok = d.line != nullptr && d.scratch != nullptr && d.out != nullptr;
  for (Batch& b : d.batches) ok = ok && batch_alloc(b, layout) == 0;
  return ok;
}

void free_buffers(Dump& d) {
  std::free(d.line);
  std::free(d.scratch);
  std::free(d.out);
  for (Batch& b : d.batches) batch_free(b);
}

void read_in_turn(Dump& d) {
  for (bool last = false; !last;) {
    const int slot = slot_queue_fill(d.queue);
    if (slot < 0) return;  // the writer stopped
    last = batch_fill(d.r, d.batches[slot], d.got);
    slot_queue_publish(d.queue, last);
  }
}

// The writer's.
struct Writer {
  std::FILE* out;
  std::FILE* err;
  const char* path;
  DumpOptions o;
  int line_limit;  // bytes (units in UTF-16) of a line that kelm reads whole
  std::uint64_t n = 0;
  std::uint64_t unfaithful = 0;
  bool left_out = false;  // a key, a pronunciation, a level or a mark left out
  bool written = true;
};

bool flush_out(Dump& d, std::FILE* out) {
  const bool ok = d.fill == 0 || std::fwrite(d.out, 1, d.fill, out) == d.fill;
  d.fill = 0;
  return ok;
}

// n units in the output's encoding; with `escape`, UTF-8 gives LF, CR and SUB
// their 3-byte forms. Returns the bytes.
std::size_t put_units(Dump& d, const Writer& w, const char16_t* s, std::size_t n, bool escape) {
  unsigned char* o = d.out + d.fill;
  const std::size_t bytes = w.o.utf16 ? text_utf16le(s, n, o)
                            : escape  ? line_utf8(s, n, o)
                                      : text_utf8(s, n, o);
  d.fill += bytes;
  return bytes;
}

void put_line_end(Dump& d, const Writer& w) {
  static constexpr char16_t CR_LF[] = u"\r\n";
  if (w.o.utf16)
    put_units(d, w, CR_LF, 2, false);
  else
    d.out[d.fill++] = '\n';
}

const char* why_text(int why) {
  switch (why) {
    case LINE_LONE_CR:
      return "a CR without LF, which one-line text cannot hold, becomes the white square";
    case LINE_CUTS_OTHERWISE:
      return "\" /// \", \" \\ \" or \" / \" in its texts make kelm cut its line otherwise";
    case LINE_ENDS_UTF16:
      return "an LF or a SUB in its texts ends its line in UTF-16 text";
    case LINE_NO_KEY:
      return "its key, which kelm would not make from its headword, is left out";
    case LINE_NO_PRONUNCIATION:
      return "its pronunciation, which one-line text cannot hold, is left out";
    case LINE_NO_MARKS:
      return "its level or its memorised or modified mark, which one-line text cannot hold, is "
             "left out";
    default:
      return nullptr;
  }
}

// An entry as one-line text, and why it would not come back from it.
void put_line(Dump& d, Writer& w, const DicEntry& e) {
  const char16_t* line = d.line;
  const std::size_t units = entry_line(e, d.line);
  int why = line_reads_back(line, units, e, d.scratch);
  if (why == LINE_READS_BACK && w.o.utf16) why = line_fits_utf16(line, units);
  if (why == LINE_READS_BACK) why = entry_fits_line(e);
  w.left_out = w.left_out || why >= LINE_NO_KEY;
  // A mark at the start of UTF-8 text would be taken for the text's own.
  if (!w.o.utf16 && w.n == 0 && units > 0 && line[0] == BYTE_ORDER_MARK) {
    std::memcpy(d.out + d.fill, "\xEF\xBB\xBF", 3);
    d.fill += 3;
  }
  const std::size_t bytes = put_units(d, w, line, units, true);
  put_line_end(d, w);
  const std::size_t length = w.o.utf16 ? units : bytes;
  char too_long[128];
  const char* reason = why_text(why);
  if (reason == nullptr && length > static_cast<std::size_t>(w.line_limit)) {
    std::snprintf(too_long, sizeof too_long,
                  "its line takes %zu %s, and kelm reads at most %d %s a line", length,
                  w.o.utf16 ? "units" : "bytes", w.line_limit, w.o.utf16 ? "units" : "bytes");
    reason = too_long;
  }
  if (reason != nullptr && w.unfaithful++ < WARNINGS_SHOWN)
    std::fprintf(w.err, "kelm-dump: %s: entry %llu (block %lld, record at offset %llu): %s\n",
                 w.path, u64(w.n), static_cast<long long>(e.block), u64(e.offset), reason);
}

void put_row(Dump& d, const Writer& w, const DicEntry& e) {
  put_units(d, w, d.line, entry_row(e, w.o.format, w.o.keyword, d.line), false);
  put_line_end(d, w);
}

// Writes a batch's entries; false once the output cannot be written.
bool write_batch(Dump& d, Writer& w, const Batch& b) {
  for (std::size_t k = 0; k < b.count && w.written; ++k) {
    const DicEntry e = batch_entry(b, b.entries[k]);
    if (w.o.format == DUMP_ONELINE)
      put_line(d, w, e);
    else
      put_row(d, w, e);
    w.n += 1;
    if (d.fill >= OUT_BUFFER) w.written = flush_out(d, w.out);
  }
  return w.written;
}

// What goes before the entries: UTF-16's mark, a table's header row.
void write_start(Dump& d, const Writer& w) {
  if (w.o.utf16) {
    d.out[d.fill++] = 0xFF;
    d.out[d.fill++] = 0xFE;
  }
  if (w.o.format == DUMP_ONELINE) return;
  put_units(d, w, d.line, header_row(w.o.format, w.o.keyword, d.line), false);
  put_line_end(d, w);
}

// The lines of every batch as the reader passes them on, on a thread of its
// own; batch by batch in turn where no thread can be started.
void dump_entries(Dump& d, Writer& w) {
  slot_queue_open(d.queue, SLOTS);
  std::thread reader;
  if (!start_thread(reader, [&d] { read_in_turn(d); })) {
    for (bool last = false; !last && w.written;) {
      last = batch_fill(d.r, d.batches[0], d.got);
      write_batch(d, w, d.batches[0]);
    }
    return;
  }
  int slot = 0;
  while ((slot = slot_queue_use(d.queue)) >= 0) {
    const bool going = write_batch(d, w, d.batches[slot]);
    slot_queue_done(d.queue);
    if (!going) {
      slot_queue_quit(d.queue);
      break;
    }
  }
  reader.join();
}

// What a reading as any writer writes passed over.
void say_passed_over(const DicStream& r, const Writer& w) {
  if (r.skipped_items > 0)
    std::fprintf(w.err,
                 "kelm-dump: %s: %llu extension item%s of %llu entr%s passed over: binary data "
                 "(linked files, objects, sound, compressed text) or items other than an example "
                 "and a pronunciation, which this program does not export\n",
                 w.path, u64(r.skipped_items), r.skipped_items == 1 ? "" : "s", u64(r.skipped_in),
                 r.skipped_in == 1 ? "y" : "ies");
  if (r.references > 0)
    std::fprintf(w.err,
                 "kelm-dump: %s: %llu reference entr%s (attribute 0xFF, each standing for "
                 "another entry) passed over\n",
                 w.path, u64(r.references), r.references == 1 ? "y" : "ies");
}

int finish_dump(Dump& d, Writer& w) {
  w.written = flush_out(d, w.out) && w.written && std::fflush(w.out) == 0;
  if (!w.written) {
    std::fprintf(w.err, "kelm-dump: cannot write standard output\n");
    return DUMP_CANNOT_READ;
  }
  say_passed_over(d.r, w);
  if (d.got < 0) return say_dic_problem(w.err, w.path, d.r.problem);
  if (w.unfaithful == 0) return DUMP_OK;
  std::fprintf(w.err,
               "kelm-dump: %s: %llu of %llu entries do not come back from this text as they "
               "are\n",
               w.path, u64(w.unfaithful), u64(w.n));
  if (w.left_out)
    std::fprintf(w.err,
                 "kelm-dump: %s: --to csv and --to tsv keep the keys, pronunciations, levels "
                 "and marks that one-line text leaves out\n",
                 w.path);
  return DUMP_BAD_DICTIONARY;
}

}  // namespace

int say_dic_problem(std::FILE* err, const char* path, const DicProblem& p) {
  std::fprintf(err, "kelm-dump: %s: %s\n", path, p.text);
  return p.kind == DIC_READ_ERROR ? DUMP_CANNOT_READ : DUMP_BAD_DICTIONARY;
}

int dump_text(const char* path, const DumpOptions& o, std::FILE* out, std::FILE* err) {
  Dump d;
  if (dic_stream_open(d.r, path, DIC_HOLD_READ) < 0) return say_dic_problem(err, path, d.r.problem);
  int status = DUMP_OK;
  if (!alloc_buffers(d)) {
    std::fprintf(err, "kelm-dump: not enough memory\n");
    status = DUMP_CANNOT_READ;
  } else {
    Writer w{out, err, path, o, d.r.counts.layout->line_limit};
    write_start(d, w);
    dump_entries(d, w);
    status = finish_dump(d, w);
  }
  dic_stream_close(d.r);
  free_buffers(d);
  return status;
}

}  // namespace kelm
