/*
 * Parses one CSV or TSV row one unit at a time, keeping the parse state in TableRow so that a row
 * can be fed across several lines, or pieces of lines. table_row_start resets the row.
 * table_row_feed hands each unit to take and, at a line end, either finishes the row or, inside a
 * quoted field, stores ROW_LINE_BREAK and asks for more. table_row_end is the call for the end of
 * the file. All field text goes into the one units vector, and each TableField holds its start and
 * length there.
 */
#include "textin/table_row.h"

namespace kelm {

namespace {

constexpr char16_t QUOTE = u'"';

// The row must already have a field: take opens one before any append, and table_row_feed only
// appends inside a quoted field.
void append(TableRow& row, char16_t c) {
  row.units.push_back(c);
  ++row.fields.back().length;
}

// One unit of a line. ROW_MORE, or ROW_BAD.
int take(TableRow& row, char16_t c) {
  // The row's first unit, or the first after a separator, opens a field at the current end of
  // units; an opening quote only marks the field and is not stored.
  if (!row.field_open) {
    row.fields.push_back(TableField{row.units.size(), 0, false});
    row.field_open = true;
    row.closed_field = false;
    if (c == QUOTE) {
      row.fields.back().quoted = true;
      row.in_quotes = true;
      return ROW_MORE;
    }
  }
  if (row.in_quotes) {
    if (!row.after_quote) {
      if (c == QUOTE) {
        row.after_quote = true;
      } else {
        append(row, c);
      }
      return ROW_MORE;
    }
    // The unit after a quote decides: a second quote is a literal one, anything else means the
    // quote closed the field, and this unit is then judged as if outside quotes, so in "ab",c the
    // comma still ends the field.
    row.after_quote = false;
    if (c == QUOTE) {  // "" inside quotes
      append(row, QUOTE);
      return ROW_MORE;
    }
    // The quote before closed the field.
    row.in_quotes = false;
    row.closed_field = true;
  }
  if (c == row.separator) {
    row.field_open = false;
    return ROW_MORE;
  }
  // For example "ab"x: text after a closed field and before a separator is refused.
  if (row.closed_field) {
    row.error = "text after the closing quote of a field";
    return ROW_BAD;
  }
  append(row, c);
  return ROW_MORE;
}

}  // namespace

void table_row_start(TableRow& row, char16_t separator) {
  row.separator = separator;
  row.units.clear();
  row.fields.clear();
  row.in_quotes = false;
  row.after_quote = false;
  row.field_open = false;
  row.closed_field = false;
  row.error.clear();
}

int table_row_feed(TableRow& row, const char16_t* line, std::size_t n, bool ends_line) {
  for (std::size_t k = 0; k < n; ++k) {
    if (take(row, line[k]) == ROW_BAD) return ROW_BAD;
  }
  // Checked once per fed line, not per unit, so units may pass max_units by up to one line before
  // the row is refused.
  if (row.max_units != 0 && row.units.size() > row.max_units) {
    row.error = "the row is longer than " + std::to_string(row.max_units) +
                " characters: is a quoted field missing its closing quote?";
    return ROW_BAD;
  }
  if (!ends_line) return ROW_MORE;
  // A quote that is the line's last unit cannot be the first of "" because the next unit is a line
  // end, so it closes the field.
  if (row.in_quotes && row.after_quote) {  // a quote at the end of the line closed its field
    row.in_quotes = false;
    row.after_quote = false;
    row.closed_field = true;
  }
  if (row.in_quotes) {
    append(row, ROW_LINE_BREAK);
    return ROW_MORE;
  }
  // A separator at the end leaves an empty last field.
  if (!row.fields.empty() && !row.field_open) row.fields.push_back(TableField{row.units.size(), 0, false});
  return ROW_WHOLE;
}

int table_row_end(TableRow& row) {
  // after_quote still set means the file ended just after a closing quote, which is accepted.
  if (row.in_quotes && !row.after_quote) {
    row.error = "a quoted field is never closed: a double quote is missing";
    return ROW_BAD;
  }
  return ROW_WHOLE;
}

}  // namespace kelm
