// The record loop: every line of the sorted work file becomes one record of a
// data block; every data block gets one entry in the index stream.
#include "dic/write/record_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dic/write/bocu1.h"
#include "dic/write/line_cutter.h"
#include "sort/code_point_order.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/progress.h"
#include "platform/write_behind.h"
#include "textin/shown_text.h"
#include "textin/line_reader.h"

namespace kelm {

int common_prefix(const unsigned char* previous, const unsigned char* current,
                  unsigned char* rest, int most) {
  int k = 0;
  while (k < most && current[k] != 0 && previous[k] == current[k]) ++k;
  int i = 0;
  do {
    rest[i] = current[k + i];
  } while (current[k + i++] != 0);
  return k;
}

namespace {

// Fewer than 256 pending bytes, then one entry of at most 253 bytes (the
// index of version 5, cut into 256-byte blocks as it grows).
constexpr int INDEX_BUFFER_SIZE = 600;
constexpr int ZERO_PIECE = 4096;
constexpr int HEAD_SIZE = 4;       // field_length, compress_length, attribute
constexpr int WIDE_HEAD_SIZE = 6;  // the same with a 4-byte field_length
constexpr int SHOWN_CHARACTERS = 20;  // of a headword named in a message
constexpr int LIMIT_EXCEEDED = -6;
constexpr std::size_t DATA_BEHIND_BUFFER = std::size_t{1} << 20;
constexpr int COMPRESS_MAX = 255;  // compress_length is one byte

// The working buffers of one run, allocated once: the texts of a line in
// BOCU-1, which never takes more than three bytes for a UTF-16 unit.
struct Buffers {
  unsigned char* headword = nullptr;
  unsigned char* translation = nullptr;
  unsigned char* extension = nullptr;
  unsigned char* previous = nullptr;  // headword_max + 1
  unsigned char* rest = nullptr;      // headword_max + 1
  unsigned char index[INDEX_BUFFER_SIZE];
  unsigned char zeros[ZERO_PIECE];
  std::vector<unsigned char> storage;
};

struct Loop {
  Buffers* buf = nullptr;
  const DicLayout* layout = &DIC_V5;
  int (*encode)(const char16_t*, unsigned char*) = encode_bocu1;
  std::FILE* index_file = nullptr;
  std::FILE* data_file = nullptr;
  std::uint32_t default_units = 0;
  std::size_t line_units = 0;     // of the longest line
  bool block_open = false;
  bool block_wide = false;        // the current block holds one record with 4-byte lengths
  std::uint32_t unit_count = 0;   // of the current block
  std::int32_t block_used = 0;    // bytes of the current block, unit_count included
  std::int32_t records_in_block = 0;
  std::int32_t next_block = 0;
  std::int32_t data_blocks = 0;
  std::int32_t word_count = 0;
  std::int32_t repeated = 0;
  std::int64_t previous_length = 0;  // of previous_headword
  std::int32_t index_fill = 0;
  std::int32_t index_flushes = 0;
  std::int64_t index_bytes = 0;    // of the index stream written (version 6)
  std::int32_t last_block = 0;     // block number of the block opened last
  // The data work file written on a second thread: its buffer being filled,
  // and whether a write there failed (the loop then runs again without it).
  WriteBehind* behind = nullptr;
  std::size_t behind_fill = 0;
  bool behind_failed = false;
  RecordStop* stop = nullptr;  // what stopped the loop, for the run's note
  bool quiet = false;          // beside the sorter: no message printed, no progress counted
};

bool put(std::FILE* f, const void* p, std::size_t n) {
  return n == 0 || write_unlocked(p, n, f) == n;
}

// Appends to the data work file. Written behind, a failure shows later, as
// behind_failed; the call itself always succeeds.
bool put_data(Loop& L, const void* p, std::size_t n) {
  if (L.behind == nullptr) return put(L.data_file, p, n);
  WriteBehind& w = *L.behind;
  const unsigned char* from = static_cast<const unsigned char*>(p);
  while (n > 0) {
    std::size_t piece = w.capacity - L.behind_fill;
    if (piece > n) piece = n;
    std::memcpy(write_behind_buffer(w) + L.behind_fill, from, piece);
    L.behind_fill += piece;
    from += piece;
    n -= piece;
    if (L.behind_fill == w.capacity) {
      if (!write_behind_put(w, L.behind_fill)) L.behind_failed = true;
      L.behind_fill = 0;
    }
  }
  return true;
}

bool put_data_zeros(Loop& L, std::int64_t n) {
  while (n > 0) {
    std::size_t piece = n > ZERO_PIECE ? ZERO_PIECE : static_cast<std::size_t>(n);
    if (!put_data(L, L.buf->zeros, piece)) return false;
    n -= static_cast<std::int64_t>(piece);
  }
  return true;
}

// Waits until everything appended to the data work file is written. False
// when a write behind failed.
bool settle_data(Loop& L) {
  if (L.behind == nullptr) return true;
  if (L.behind_fill > 0 && !write_behind_put(*L.behind, L.behind_fill)) L.behind_failed = true;
  L.behind_fill = 0;
  if (!write_behind_drain(*L.behind)) L.behind_failed = true;
  return !L.behind_failed;
}

// Prints a message of the loop, which always ends it, and notes why it
// stopped (`what`, a RecordStop kind) with the system's error number of the
// call that failed just before. A write behind that failed before comes
// first: the loop runs again, and that failure is the one it reports, in its
// place.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void say(Loop& L, int what, const char* format, ...) {
  const int error = errno;
  if (!settle_data(L)) return;
  if (!L.quiet) {
    std::va_list args;
    va_start(args, format);
    out_vprintf(format, args);
    va_end(args);
  }
  if (L.stop != nullptr) {
    L.stop->what = what;
    L.stop->error = error;
  }
}

// A line that breaks a limit of the format; the stop keeps its texts, so
// that the run can find it in the input. `message` is printed with the
// limit and the headword's first characters.
int limit_broken(Loop& L, int what, const char* message, std::int64_t limit, const CutLine& line,
                 const LineBatch& batch, std::int64_t size) {
  const char16_t* headword = batch.units + line.headword_units;
  const std::size_t n = std::char_traits<char16_t>::length(headword);
  const std::string shown = shown_utf8(headword, n, SHOWN_CHARACTERS);
  if (limit > 0) {
    say(L, what, "%s %lld %s[%s...]\n", message, static_cast<long long>(limit),
        what == STOP_UNITS ? "units" : "bytes", shown.c_str());
  } else {
    say(L, what, "%s[%s...]\n", message, shown.c_str());
  }
  if (L.stop != nullptr) {
    L.stop->size = size;
    L.stop->limit = limit;
    L.stop->headword.assign(headword, n);
    L.stop->translation = batch.units + line.translation;
    L.stop->has_example = line.has_example;
    if (line.has_example) L.stop->example = batch.units + line.example;
    L.stop->has_pronunciation = line.has_pronunciation;
    if (line.has_pronunciation) L.stop->pronunciation = batch.units + line.pronunciation;
  }
  return LIMIT_EXCEEDED;
}

std::int64_t capacity_of(const Loop& L) {
  return static_cast<std::int64_t>(L.unit_count) * L.layout->unit;
}

// Closes the current block with its amari: zero bytes to its end.
int close_block(Loop& L) {
  const std::int64_t amari = capacity_of(L) - L.block_used;
  if (amari < 1) {
    say(L, STOP_OTHER, "amari[%d] error\n", static_cast<int>(amari));
    return -5;
  }
  if (!put_data_zeros(L, amari)) {
    say(L, STOP_WRITE_DATA, "data block amari %d byte kakenai\n", static_cast<int>(amari));
    return -3;
  }
  return 0;
}

// Adds the index entry of a new block. Version 5 cuts the index stream into
// blocks as it grows and writes every full one; version 6 writes the stream
// whole, with 4-byte block numbers, which the assembly narrows when they fit.
int add_index_entry(Loop& L, const unsigned char* headword, int w) {
  unsigned char* ix = L.buf->index;
  if (L.layout->version != 5) {
    unsigned char number[4];
    put_u32le(number, static_cast<std::uint32_t>(L.next_block));
    if (!put(L.index_file, number, 4) || !put(L.index_file, headword, static_cast<std::size_t>(w) + 1)) {
      say(L, STOP_WRITE_INDEX, "index_midasi %d byte kakenai\n", w + 5);
      return -3;
    }
    L.index_bytes += w + 5;
    return 0;
  }
  put_u32le(ix + L.index_fill, static_cast<std::uint32_t>(L.next_block));
  std::memcpy(ix + L.index_fill + 4, headword, static_cast<std::size_t>(w) + 1);
  L.index_fill += w + 5;
  if (L.index_fill >= UNIT) {
    L.index_flushes += 1;
    if (!put(L.index_file, ix, UNIT)) {
      say(L, STOP_WRITE_INDEX, "index_midasi 256 byte kakenai\n");
      return -3;
    }
    L.index_fill -= UNIT;
    std::memmove(ix, ix + UNIT, static_cast<std::size_t>(L.index_fill));
    // What follows the pending entries is never read; keep it zero.
    std::memset(ix + L.index_fill, 0, static_cast<std::size_t>(INDEX_BUFFER_SIZE - L.index_fill));
  }
  return 0;
}

int open_block(Loop& L, const unsigned char* headword, int w, std::uint32_t units, bool wide) {
  int rc = add_index_entry(L, headword, w);
  if (rc < 0) return rc;
  L.data_blocks += 1;
  L.last_block = L.next_block;
  L.next_block += static_cast<std::int32_t>(units);
  unsigned char count[2];
  put_u16le(count, units | (wide ? WIDE_BLOCK_BIT : 0));
  if (!put_data(L, count, 2)) {
    say(L, STOP_WRITE_DATA, "nanikore %dbyte kakenai\n", 2);
    return -3;
  }
  L.block_open = true;
  L.block_wide = wide;
  L.unit_count = units;
  L.block_used = 2;
  L.records_in_block = 0;
  return 0;
}

// A line's texts in BOCU-1: the headword, the translation, and the extension
// that carries the example (the translation's zero, 01, the example, its
// zero, 80). Version 6 stores the headword as the sorter keyed it, with its
// code-point order undone.
struct Encoded {
  std::int64_t w = 0, e = 0, ex = 0, x = 0;
};

int encode_line(Loop& L, const CutLine& line, LineBatch& batch, Encoded& t) {
  Buffers& b = *L.buf;
  const DicLayout& layout = *L.layout;
  char16_t* headword = batch.units + line.headword_units;
  if (layout.code_points) {
    const std::size_t n = from_code_point_order(headword, std::char_traits<char16_t>::length(headword));
    headword[n] = 0;
  }
  t.w = L.encode(headword, b.headword);
  if (t.w > static_cast<std::int64_t>(layout.headword_max)) {
    return limit_broken(L, STOP_HEADWORD, "headword over", layout.headword_max, line, batch, t.w);
  }
  t.e = L.encode(batch.units + line.translation, b.translation);
  if (t.e > static_cast<std::int64_t>(layout.text_max)) {
    return limit_broken(L, STOP_TRANSLATION, "translation over", layout.text_max, line, batch, t.e);
  }
  // The extension: the translation's zero, the items, 0x80.
  if (line.has_example || line.has_pronunciation) {
    std::int64_t at = 0;
    b.extension[at++] = 0x00;
    if (line.has_example) {
      b.extension[at++] = 0x01;
      t.ex = L.encode(batch.units + line.example, b.extension + at);  // its zero ends the example
      if (t.ex > static_cast<std::int64_t>(layout.text_max)) {
        return limit_broken(L, STOP_EXAMPLE, "example over", layout.text_max, line, batch, t.ex);
      }
      at += t.ex + 1;
    }
    if (line.has_pronunciation) {
      b.extension[at++] = 0x02;
      const std::int64_t p = L.encode(batch.units + line.pronunciation, b.extension + at);
      if (p > static_cast<std::int64_t>(layout.pron_max)) {
        return limit_broken(L, STOP_PRONUNCIATION, "pronunciation over", layout.pron_max, line, batch, p);
      }
      at += p + 1;
    }
    b.extension[at++] = 0x80;
    t.x = at;
  }
  return 0;
}

// Where a record goes: into the open block, or into a new one of `units`
// (wide: one record with 4-byte lengths, version 6 only). 0, or -6 after
// the message.
int place_block(Loop& L, const CutLine& line, const LineBatch& batch, const Encoded& t,
                bool& opens, std::int64_t& units, bool& wide) {
  const DicLayout& layout = *L.layout;
  const std::int64_t body = t.w + 1 + t.e + t.x;
  wide = body > 0xFFFF && layout.record_max > 0xFFFF;
  const std::int64_t whole = (wide ? WIDE_HEAD_SIZE : HEAD_SIZE) + body;
  opens = !L.block_open || L.block_wide || wide || !record_fits_block(L.block_used, whole, capacity_of(L));
  if (!opens) return 0;
  units = wide ? wide_block_units(layout, body) : opened_block_units(layout, whole, L.default_units);
  if (units > static_cast<std::int64_t>(layout.unit_count_max)) {
    const std::int64_t limit = layout.version == 5 ? 0 : layout.unit_count_max;
    return limit_broken(L, STOP_UNITS, layout.version == 5 ? "data block over 65535 units" : "data block over",
                        limit, line, batch, units);
  }
  // index_blocks is one more than the full index blocks written.
  if (layout.version == 5 && L.index_fill + t.w + 5 >= UNIT &&
      L.index_flushes + 1 > static_cast<std::int32_t>(layout.index_blocks_max) - 1) {
    return limit_broken(L, STOP_INDEX, "index over 65535 blocks", 0, line, batch, 0);
  }
  return 0;
}

// Writes the record: its head, the headword's remainder and its zero, the
// translation and the extension.
int write_record(Loop& L, const Encoded& t, int compress, const unsigned char* remainder,
                 unsigned attribute, bool wide) {
  Buffers& b = *L.buf;
  const std::int64_t r = t.w - compress;
  const std::int64_t field_length = r + t.e + t.x + 1;
  unsigned char head[WIDE_HEAD_SIZE];
  const int head_size = wide ? WIDE_HEAD_SIZE : HEAD_SIZE;
  if (wide) {
    put_u32le(head, static_cast<std::uint32_t>(field_length));
  } else {
    put_u16le(head, static_cast<std::uint32_t>(field_length));
  }
  head[head_size - 2] = static_cast<unsigned char>(compress);
  head[head_size - 1] = static_cast<unsigned char>((t.x > 0 ? 0x10 : 0x00) | attribute);
  if (!put_data(L, head, static_cast<std::size_t>(head_size))) {
    say(L, STOP_WRITE_DATA, "p_databu %dbyte kakenai\n", head_size);
    return -3;
  }
  // The headword of the record before: in the same block the compression has
  // compared them already.
  const bool same = L.records_in_block > 0
                        ? compress == t.w && L.previous_length == t.w
                        : L.word_count > 0 && L.previous_length == t.w &&
                              std::memcmp(b.previous, b.headword, static_cast<std::size_t>(t.w)) == 0;
  if (same) L.repeated += 1;
  L.previous_length = t.w;
  std::memcpy(b.previous, b.headword, static_cast<std::size_t>(t.w) + 1);
  if (!put_data(L, remainder, static_cast<std::size_t>(r) + 1)) {
    say(L, STOP_WRITE_DATA, "bocu_midasi_len+1 %dbyte kakenai\n", static_cast<int>(r + 1));
    return -3;
  }
  if (!put_data(L, b.translation, static_cast<std::size_t>(t.e))) {
    say(L, STOP_WRITE_DATA, "bocu_yaku_len %dbyte kakenai\n", static_cast<int>(t.e));
    return -3;
  }
  if (t.x > 0 && !put_data(L, b.extension, static_cast<std::size_t>(t.x))) {
    say(L, STOP_WRITE_DATA, "bocu_yaku_len %dbyte kakenai\n", static_cast<int>(t.e));
    return -3;
  }
  L.block_used += static_cast<std::int32_t>(head_size + field_length);
  L.word_count += 1;
  L.records_in_block += 1;
  return 0;
}

// Encodes the headword, translation and example of a cut line and writes its
// record, opening a block when it must.
int place_line(Loop& L, const CutLine& line, LineBatch& batch) {
  if (L.behind_failed) return RECORDS_WRITE_BEHIND_FAILED;
  Buffers& b = *L.buf;
  if (line.kind == LINE_NO_SEPARATOR) {
    say(L, STOP_OTHER, "non  /// ");
    return -4;
  }
  Encoded t;
  int rc = encode_line(L, line, batch, t);
  if (rc < 0) return rc;
  const unsigned char* headword = b.headword;
  bool opens = false, wide = false;
  std::int64_t units = 0;
  // The record stored whole decides its block; in the open block its
  // headword is compressed against the one before.
  if (L.layout->version == 5) {
    const std::int64_t whole = HEAD_SIZE + t.w + 1 + t.e + t.x;
    opens = !L.block_open || !record_fits_block(L.block_used, whole, capacity_of(L));
  }
  int compress = 0;
  const unsigned char* remainder = headword;
  if (L.layout->version == 5 && !opens && L.records_in_block > 0) {
    compress = common_prefix(b.previous, headword, b.rest, COMPRESS_MAX);
    remainder = b.rest;
  }
  const std::int64_t field_length = t.w - compress + t.e + t.x + 1;
  if (field_length > static_cast<std::int64_t>(L.layout->record_max)) {
    return limit_broken(L, STOP_RECORD, "record over 65535 bytes", 0, line, batch, field_length);
  }
  rc = place_block(L, line, batch, t, opens, units, wide);
  if (rc < 0) return rc;
  if (L.layout->version != 5 && !opens && L.records_in_block > 0) {
    compress = common_prefix(b.previous, headword, b.rest, COMPRESS_MAX);
    remainder = b.rest;
  }
  if (opens) {
    if (L.block_open && (rc = close_block(L)) < 0) return rc;
    if ((rc = open_block(L, headword, static_cast<int>(t.w), static_cast<std::uint32_t>(units), wide)) < 0) {
      return rc;
    }
  }
  return write_record(L, t, compress, remainder, line.attribute, wide);
}

// Version 5: the last block to its end, the dumys tail, the last index block
// and the index_dumy blocks. Version 6: the last block to its end; the index
// stream is complete.
int finish(Loop& L) {
  const unsigned char* zeros = L.buf->zeros;
  const std::int64_t amari = L.block_open ? capacity_of(L) - L.block_used : 0;
  if (!put_data_zeros(L, amari)) {
    say(L, STOP_WRITE_DATA, "data block amari %d byte kakenai\n", static_cast<int>(amari));
    return -3;
  }
  const std::int64_t tail = L.layout->version == 5 ? DUMYS_SIZE : 0;
  if (!put_data_zeros(L, tail) || !settle_data(L) || std::fflush(L.data_file) != 0) {
    say(L, STOP_WRITE_DATA, "dumys %dbyte kakenai\n", static_cast<int>(tail));
    return -3;
  }
  if (L.layout->version == 5) {
    if (!put(L.index_file, L.buf->index, UNIT)) {
      say(L, STOP_WRITE_INDEX, "index_midasi 256 byte kakenai\n");
      return -3;
    }
    for (int d = 0; d < 3 - L.index_flushes; ++d) {
      if (!put(L.index_file, zeros, UNIT)) {
        say(L, STOP_WRITE_INDEX, "index_dumy 256 byte kakenai\n");
        return -3;
      }
    }
  }
  if (std::fflush(L.index_file) != 0) {
    say(L, STOP_WRITE_INDEX, "index_midasi 256 byte kakenai\n");
    return -3;
  }
  return 0;
}

// Closes what is still open; a failure to close the data or index work file
// (their last bytes not written) turns a success into -3.
int close_all(Loop& L, int rc) {
  if (L.behind != nullptr) {
    settle_data(L);
    write_behind_close(*L.behind);
  }
  if (L.index_file != nullptr && std::fclose(L.index_file) != 0 && rc == 0) {
    say(L, STOP_WRITE_INDEX, "index_midasi 256 byte kakenai\n");
    rc = -3;
  }
  if (L.data_file != nullptr && std::fclose(L.data_file) != 0 && rc == 0) {
    say(L, STOP_WRITE_DATA, "dumys %dbyte kakenai\n", DUMYS_SIZE);
    rc = -3;
  }
  delete L.buf;
  L.buf = nullptr;
  return L.behind_failed ? RECORDS_WRITE_BEHIND_FAILED : rc;
}

// The buffers for texts as long as the layout reads a line: no unit takes
// more than three bytes of BOCU-1. False without memory.
bool allocate_buffers(Loop& L) {
  const std::size_t text = 3 * L.line_units + 1;
  const std::size_t headword = L.layout->headword_max + 1;
  Buffers* b = new (std::nothrow) Buffers{};
  if (b == nullptr) return false;
  try {
    b->storage.resize(3 * text + 8 + 2 * headword);
  } catch (const std::bad_alloc&) {
    delete b;
    return false;
  }
  unsigned char* p = b->storage.data();
  b->headword = p;
  b->translation = p + text;
  b->extension = p + 2 * text;
  b->previous = p + 3 * text + 8;
  b->rest = b->previous + headword;
  L.buf = b;
  return true;
}

// Counts handed back once the loop has finished.
void hand_counts(const Loop& L, DicCounts& counts) {
  counts.word_count = L.word_count;
  counts.index_flushes = L.index_flushes;
  counts.data_blocks = L.data_blocks;
  counts.next_block = L.next_block;
  counts.repeated = L.repeated;
  counts.index_bytes = L.index_bytes;
  counts.last_block = L.last_block;
}

}  // namespace

struct RecordLoop {
  Loop L;
  WriteBehind behind;
  int rc = 0;  // what stopped the loop (0 while it goes on)
};

RecordLoop* record_loop_start(std::FILE* index_file, std::FILE* data_file, const RecordPlan& plan) {
  RecordLoop* r = new (std::nothrow) RecordLoop;
  if (r == nullptr) {
    std::fclose(index_file);
    std::fclose(data_file);
    return nullptr;
  }
  Loop& L = r->L;
  L.layout = plan.layout;
  L.encode = plan.layout->code_points ? encode_bocu1_code_points : encode_bocu1;
  L.stop = plan.stop;
  L.quiet = plan.quiet;
  L.index_file = index_file;
  L.data_file = data_file;
  L.default_units = plan.default_units;
  L.line_units = plan.longest > 0 ? plan.longest : static_cast<std::size_t>(plan.layout->line_limit) + 2;
  if (!allocate_buffers(L)) {
    say(L, STOP_MEMORY, "record buffer not allocated\n");
    r->rc = -1;
  } else if (plan.write_behind) {
    // Without its buffers the loop runs again in place, nothing written yet.
    if (write_behind_open(r->behind, L.data_file, DATA_BEHIND_BUFFER, plan.data_held) != 0) {
      r->rc = RECORDS_WRITE_BEHIND_FAILED;
    } else {
      L.behind = &r->behind;
    }
  }
  return r;
}

int record_loop_take(RecordLoop& r, LineBatch& batch) {
  Loop& L = r.L;
  for (int k = 0; k < batch.count && r.rc == 0; ++k) {
    const CutLine& line = batch.lines[k];
    if (line.kind == LINE_END) break;
    if (line.kind == LINE_READ_ERROR) {
      say(L, STOP_READ, "sort data read error\n");
      r.rc = -2;
    } else {
      r.rc = place_line(L, line, batch);
    }
  }
  if (!L.quiet) progress_count(static_cast<std::uint64_t>(L.word_count));
  return r.rc;
}

int record_loop_end(RecordLoop* r, bool complete, DicCounts& counts) {
  if (r == nullptr) return -1;
  Loop& L = r->L;
  if (r->rc == 0 && !complete) {
    // The lines stopped short: nothing more is written.
    say(L, STOP_READ, "sort data read error\n");
    r->rc = -2;
  }
  int rc = r->rc == 0 ? finish(L) : r->rc;
  rc = close_all(L, rc);
  if (rc == 0) hand_counts(L, counts);
  delete r;
  return rc;
}

int run_record_loop(ByteSource& sorted, std::FILE* index_file, std::FILE* data_file,
                    const RecordPlan& plan, DicCounts& counts) {
  const int line_limit = static_cast<int>(plan.longest > 0 ? plan.longest : plan.layout->line_limit + 2u);
  LinePipeline lines;
  if (line_pipeline_open(lines, sorted, line_limit) != 0) {
    byte_source_close(sorted);
    Loop L;
    L.stop = plan.stop;
    L.quiet = plan.quiet;
    L.index_file = index_file;
    L.data_file = data_file;
    say(L, STOP_MEMORY, "record buffer not allocated\n");
    return close_all(L, -1);
  }
  RecordLoop* r = record_loop_start(index_file, data_file, plan);
  bool complete = false;
  while (r != nullptr && r->rc == 0 && !complete) {
    LineBatch& batch = line_pipeline_next(lines);
    complete = batch.count > 0 && batch.lines[batch.count - 1].kind == LINE_END;
    if (record_loop_take(*r, batch) != 0 || batch.count == 0) break;
  }
  const int rc = record_loop_end(r, complete, counts);
  line_pipeline_close(lines);
  byte_source_close(sorted);
  return rc;
}

}  // namespace kelm
