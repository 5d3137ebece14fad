// Rows of CSV and TSV text, quoted as RFC 4180 has it: a field that begins
// with a double quote ends at the next lone double quote, holds the
// separator and line breaks, and "" stands for a double quote in it. A row
// may so take several lines of the file; the line readers deliver them one
// by one, without their line ends, and a row is fed them until it is whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelm {

// A line break inside a quoted field, as the row holds it.
constexpr char16_t ROW_LINE_BREAK = 0x000A;

struct TableField {
  std::size_t start = 0;  // in TableRow::units
  std::size_t length = 0;
  bool quoted = false;
};

struct TableRow {
  char16_t separator = u',';
  std::vector<char16_t> units;  // the fields' text, one after another
  std::vector<TableField> fields;
  // Where the parse stands between two lines.
  bool in_quotes = false;       // inside a quoted field
  bool after_quote = false;     // a quote inside a quoted field: the end, or the first of ""
  bool field_open = false;      // the last field is still being read
  bool closed_field = false;    // the last field's closing quote has been read
  std::size_t max_units = 0;    // the most units a row may take (0: no limit)
  std::string error;            // what is wrong with the row
};

// Results of table_row_feed.
constexpr int ROW_WHOLE = 1;  // the row is complete
constexpr int ROW_MORE = 0;   // a quoted field goes on: feed the next line
constexpr int ROW_BAD = -1;   // row.error says what is wrong

// Starts a new row.
void table_row_start(TableRow& row, char16_t separator);

// Feeds the n units of the next line. `ends_line` is false for a piece of a
// line read in pieces: the next piece goes on it without a line end between
// them.
int table_row_feed(TableRow& row, const char16_t* line, std::size_t n, bool ends_line);

// At the end of the file: ROW_WHOLE, or ROW_BAD for a quoted field that was
// never closed.
int table_row_end(TableRow& row);

}  // namespace kelm
