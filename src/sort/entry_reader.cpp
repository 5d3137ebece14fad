#include "sort/entry_reader.h"

#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "sort/keys.h"
#include "sort/table_entry.h"
#include "textin/table_row.h"
#include "textin/shown_text.h"
#include "textin/convert.h"
#include "textin/line_reader.h"

namespace kelm {

void reader_for_input(EntryReader& r, TextEncoding encoding, int probed) {
  r.big_endian = 0;
  switch (encoding) {
    case ShiftJis:
      r.kind = SjisLines;
      break;
    case Utf16ByBom:
      r.kind = Utf16Lines;
      r.big_endian = probed;
      break;
    case Utf16Le:
      r.kind = Utf16Lines;
      break;
    case EucJp:
      r.kind = EucLines;
      break;
    case Utf8:
    default:
      r.kind = Utf8Lines;
      break;
  }
}

// Counts the line or piece just read: whether the reader stopped at the end
// of its capacity, in the middle of a line (`got` -1 with the stream going
// on and something read), and so where the next piece belongs.
static void count_line(EntryReader& r, int got, unsigned long long taken) {
  r.line_number = r.lines_ended + 1;
  r.piece_offset = r.piece_open ? r.piece_offset + r.taken : 0;
  r.taken = taken;
  const bool cut = got < 0 && taken > 0 && !byte_source_ended(*r.source);
  r.in_pieces = cut || r.piece_open;
  r.piece_open = cut;
  if (!cut) ++r.lines_ended;
}

// Counts the bytes of the line just converted that became U+25A1, and keeps
// the first such line as it reads.
static void note_unreadable(EntryReader& r, std::size_t bytes, int units) {
  r.unreadable_bytes += bytes;
  if (r.unreadable_lines > 0 && r.last_unreadable_line == r.line_number) return;
  r.last_unreadable_line = r.line_number;
  if (++r.unreadable_lines > 1) return;
  r.first_unreadable_line = r.line_number;
  bool cut = false;
  r.first_unreadable_text = quoted_utf8(r.line, static_cast<std::size_t>(units), 60, &cut);
  if (cut) r.first_unreadable_text += "...";
}

// Reads one line into r.line, zero-terminated, without looking at the result
// of the reader: the callers go by the line and the stream's state. Returns
// the line's length.
static int read_raw_line(EntryReader& r) {
  r.line[0] = 0;
  if (r.kind == Utf16Lines) {
    const int got = read_utf16_line(*r.source, r.line, r.line_limit, r.big_endian);
    const int n = line_units(r.line, r.line_limit);
    count_line(r, got, static_cast<unsigned long long>(n));
    return n;
  }
  if (r.kind == WorkLines) {
    int n = read_work_line(*r.source, r.line, r.line_limit);
    r.line[n > 0 ? n : 0] = 0;
    return line_units(r.line, r.line_limit);
  }
  // The conversions give the length: they never write a zero unit before
  // the end.
  r.bytes[0] = 0;
  const int got = read_byte_line(*r.source, r.bytes, r.line_limit);
  std::size_t n = 0;
  if (got >= 0) {
    n = static_cast<std::size_t>(got);
  } else {
    while (r.bytes[n] != 0) ++n;
  }
  count_line(r, got, n);
  std::size_t unreadable = 0;
  const int units = r.kind == SjisLines  ? sjis_to_utf16(r.bytes, n, r.line, unreadable)
                    : r.kind == EucLines ? euc_to_utf16(r.bytes, n, r.line, unreadable)
                                         : utf8_to_utf16(r.bytes, n, r.line, unreadable);
  if (unreadable > 0) note_unreadable(r, unreadable, units);
  return units;
}

struct TableState {
  TableRow row;
  TableColumns columns;
  bool first_row = true;
  std::vector<char16_t> entry;
};

int entry_reader_form(EntryReader& r, int form, const DicLayout& layout) {
  r.form = form;
  r.layout = &layout;
  if (form == ONE_LINE_TEXT) return 0;
  r.table = new (std::nothrow) TableState;
  if (r.table == nullptr) return -1;
  default_columns(r.table->columns);
  return 0;
}

void entry_reader_close(EntryReader& r) {
  delete r.table;
  r.table = nullptr;
}

int form_of_path(const char* path) {
  const std::string p(path);
  const std::size_t dot = p.find_last_of('.');
  const std::size_t slash = p.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ONE_LINE_TEXT;
  std::string ext = p.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "csv") return CSV_TEXT;
  if (ext == "tsv" || ext == "tab") return TSV_TEXT;
  return ONE_LINE_TEXT;
}

// What read_row gives besides ROW_WHOLE and ROW_BAD.
constexpr int ROW_NONE = 2;         // the file ended before another row
constexpr int ROW_READ_ERROR = -2;  // the stream failed to read

// The lines of one row, fed to it until it is whole.
static int read_row(EntryReader& r, TableRow& row) {
  table_row_start(row, r.form == TSV_TEXT ? u'\t' : u',');
  row.max_units = static_cast<std::size_t>(r.line_limit);
  bool started = false;
  for (;;) {
    int n = read_raw_line(r);
    if (r.source->bad) return ROW_READ_ERROR;
    if (n == 0 && byte_source_ended(*r.source)) return started ? table_row_end(row) : ROW_NONE;
    if (!started) r.entry_line = r.line_number;
    started = true;
    if (!r.piece_open) n = strip_line_end(r.line, n);
    const int fed = table_row_feed(row, r.line, static_cast<std::size_t>(n), !r.piece_open);
    if (fed != ROW_MORE) return fed;
  }
}

// The next entry of CSV or TSV: rows of no entry skipped, the header read.
static int read_table_entry(EntryReader& r, int* length, int* key_length) {
  TableState& t = *r.table;
  for (;;) {
    const int got = read_row(r, t.row);
    if (got == ROW_READ_ERROR) return ENTRY_READ_ERROR;
    if (got == ROW_NONE) return ENTRY_EXHAUSTED;
    if (got == ROW_BAD) {
      r.bad_row = t.row.error;
      return ENTRY_BAD_ROW;
    }
    if (table_row_empty(t.row)) continue;
    if (t.first_row) {
      t.first_row = false;
      const int header = header_columns(t.row, t.columns, r.bad_row);
      if (header < 0) return ENTRY_BAD_ROW;
      if (header > 0) continue;
    }
    TableEntryNotes notes;
    if (table_entry(t.row, t.columns, *r.layout, t.entry, *key_length, notes, r.bad_row) != 0) {
      return ENTRY_BAD_ROW;
    }
    if (notes.keyword_dropped) noted_row(r.keywords_dropped, r.entry_line);
    if (notes.keyword_too_long) noted_row(r.keywords_too_long, r.entry_line);
    r.entry = t.entry.data();
    *length = static_cast<int>(t.entry.size());
    return ENTRY_READ;
  }
}

int read_entry(EntryReader& r, int* length, int* key_length) {
  if (r.table != nullptr) return read_table_entry(r, length, key_length);
  r.entry = r.line;
  for (;;) {
    int n = read_raw_line(r);
    // A read error ends nothing quietly: whatever the line holds, the stream
    // lost bytes, and an entry cut by the error is not taken.
    if (r.source->bad) return ENTRY_READ_ERROR;
    if (n == 0 && byte_source_ended(*r.source)) return ENTRY_EXHAUSTED;
    n = strip_line_end(r.line, n);
    if (n == 0) continue;
    r.entry_line = r.line_number;
    *length = n;
    *key_length = find_separator(r.line, n);
    return *key_length < 0 ? ENTRY_NO_SEPARATOR : ENTRY_READ;
  }
}

unsigned long long skip_rest_of_line(EntryReader& r) {
  unsigned long long rest = 0;
  while (r.piece_open && !r.source->bad) {
    read_raw_line(r);
    rest += r.taken;
  }
  return rest;
}

}  // namespace kelm
