// Reading entries from a stream, the input or the merge file: one line through
// the reader that applies, its trailing LF (and a CR before it) cut off, empty
// lines skipped, the separator looked for; or, from CSV and TSV, the rows of
// one or more lines made into entries (sort/table_entry.h).
#pragma once

#include <string>

#include "dic/layout/dic_layout.h"
#include "platform/byte_source.h"
#include "textin/line_reader.h"
#include "textin/detect.h"

namespace kelm {

// How the lines of a stream are read and turned into UTF-16.
enum EntryLines : int {
  Utf16Lines = 0,  // read_utf16_line in the byte order `big_endian`
  Utf8Lines,       // read_byte_line, then utf8_to_utf16
  SjisLines,       // read_byte_line, then sjis_to_utf16
  EucLines,        // read_byte_line, then euc_to_utf16
  WorkLines,       // read_work_line: the sorter's own UTF-16 little-endian files
};

// How the entries are written in the text.
enum EntryForm : int {
  ONE_LINE_TEXT = 0,  // headword /// translation, a line each
  CSV_TEXT,           // rows of comma-separated fields
  TSV_TEXT,           // rows of tab-separated fields
};

struct TableState;

// Rows that standard error tells of once: how many, and the line of the first.
struct NotedRows {
  unsigned long long count = 0;
  unsigned long long first = 0;
};

inline void noted_row(NotedRows& n, unsigned long long line) {
  if (n.count++ == 0) n.first = line;
}

struct EntryReader {
  ByteSource* source = nullptr;
  int kind = WorkLines;           // an EntryLines
  int form = ONE_LINE_TEXT;       // an EntryForm
  const DicLayout* layout = &DIC_V5;  // the keys rows make (version 6: key<TAB>word)
  TableState* table = nullptr;    // for CSV and TSV (entry_reader_close frees it)
  int big_endian = 0;             // for Utf16Lines
  int line_limit = LINE_LIMIT;     // bytes or units read as one line at most
  unsigned char* bytes = nullptr;  // line_limit + 1 bytes, for the byte kinds
  char16_t* line = nullptr;       // line_limit + 1 units: the line read last
  const char16_t* entry = nullptr;  // the entry read last: `line`, or a row's entry
  unsigned long long entry_line = 0;  // its first line
  std::string bad_row;            // what is wrong with the row of ENTRY_BAD_ROW
  // Rows whose keyword version 5 had to drop, and rows whose keyword was too
  // long to stand before their word.
  NotedRows keywords_dropped;
  NotedRows keywords_too_long;
  // Where r.line comes from, for messages: its line of the stream (counted
  // from 1 as the readers end lines, empty ones too), and the bytes or units
  // of that line before it when the line is read in pieces.
  unsigned long long lines_ended = 0;
  unsigned long long line_number = 0;
  unsigned long long piece_offset = 0;
  bool in_pieces = false;    // r.line is one of several pieces of its line
  bool piece_open = false;   // the line goes on after what was read last
  unsigned long long taken = 0;  // bytes or units the reader took for r.line
  // Bytes of an 8-bit input that had no character in its encoding and became
  // U+25A1, the lines that held them, and the first of those lines as read.
  unsigned long long unreadable_bytes = 0;
  unsigned long long unreadable_lines = 0;
  unsigned long long first_unreadable_line = 0;
  unsigned long long last_unreadable_line = 0;
  std::string first_unreadable_text;
};

// The reader for an input of `encoding`; `probed` is what probe_byte_order
// gave for it (the byte order of a Utf16ByBom input).
void reader_for_input(EntryReader& r, TextEncoding encoding, int probed);

// Results of read_entry.
constexpr int ENTRY_READ = 1;          // r.line holds an entry
constexpr int ENTRY_EXHAUSTED = 0;     // nothing is left (end of file)
constexpr int ENTRY_NO_SEPARATOR = -1;  // r.line holds a line without " /// "
constexpr int ENTRY_READ_ERROR = -2;    // the stream failed to read: not an end
constexpr int ENTRY_BAD_ROW = -3;       // a row of CSV or TSV that makes no entry (r.bad_row)

// Reads `form`; the rows of CSV and TSV make keys for `layout`. 0, or -1
// without memory.
int entry_reader_form(EntryReader& r, int form, const DicLayout& layout);
void entry_reader_close(EntryReader& r);

// The form the name of a file suggests: CSV for .csv, TSV for .tsv and .tab
// (any case), else one-line text.
int form_of_path(const char* path);

// Reads the next entry into r.entry and sets its length and its key's length.
int read_entry(EntryReader& r, int* length, int* key_length);

// Reads the rest of the line that r.line is a piece of; the bytes or units
// it held.
unsigned long long skip_rest_of_line(EntryReader& r);

}  // namespace kelm
