// Rows of CSV and TSV, fed line by line as the line readers deliver them: the
// fields each row gives ("|" between them, "^" for a line break inside a
// quoted field), or what is wrong with it.
#include "textin/table_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelm;

namespace {

// Feeds `lines` (pieces marked by a trailing '\x01': no line end after them)
// and shows the fields, or "!" and the error.
std::string parse(const std::vector<std::u16string>& lines, char16_t separator = u',') {
  TableRow row;
  table_row_start(row, separator);
  int got = ROW_MORE;
  for (std::u16string line : lines) {
    const bool piece = !line.empty() && line.back() == u'\x01';
    if (piece) line.pop_back();
    got = table_row_feed(row, line.data(), line.size(), !piece);
    if (got != ROW_MORE) break;
  }
  if (got == ROW_MORE) got = table_row_end(row);
  if (got == ROW_BAD) return "!" + row.error;
  std::string out;
  for (std::size_t k = 0; k < row.fields.size(); ++k) {
    if (k > 0) out += "|";
    for (std::size_t i = 0; i < row.fields[k].length; ++i) {
      const char16_t u = row.units[row.fields[k].start + i];
      out += u == ROW_LINE_BREAK ? '^' : static_cast<char>(u);
    }
  }
  return out;
}

}  // namespace

TEST(TableRow, FieldsQuotesAndLineBreaks) {
  EXPECT_EQ(parse({u"a,b,c"}), "a|b|c");
  EXPECT_EQ(parse({u""}), "");
  EXPECT_EQ(parse({u","}), "|");
  EXPECT_EQ(parse({u"a,"}), "a|");
  EXPECT_EQ(parse({u"\"a,b\",c"}), "a,b|c");
  EXPECT_EQ(parse({u"\"say \"\"hi\"\"\",x"}), "say \"hi\"|x");
  EXPECT_EQ(parse({u"\"\""}), "");
  EXPECT_EQ(parse({u"\"\"\"\""}), "\"");
  EXPECT_EQ(parse({u"5\" disk,x"}), "5\" disk|x") << "a quote inside an unquoted field is text";
  EXPECT_EQ(parse({u"\"line 1", u"line 2\",x"}), "line 1^line 2|x");
  EXPECT_EQ(parse({u"\"a", u"", u"b\""}), "a^^b");
  EXPECT_EQ(parse({u"\"ends with a quote\"\"", u"\"", u"x"}), "ends with a quote\"^") << "\"\" before the line end";
  EXPECT_EQ(parse({u"\"a\"", u"b"}), "a") << "a closing quote at the line's end ends the row";
  // A line read in pieces goes on without a line break.
  EXPECT_EQ(parse({u"ab\x01", u"c,d"}), "abc|d");
  EXPECT_EQ(parse({u"\"a\"\x01", u"\",b\""}), "a\",b") << "\"\" split between two pieces";
  // TSV: the same rules with a tab.
  EXPECT_EQ(parse({u"a\tb,c\t\"d\te\""}, u'\t'), "a|b,c|d\te");
}

TEST(TableRow, WhatIsWrongWithARow) {
  EXPECT_EQ(parse({u"\"a\"b,c"}), "!text after the closing quote of a field");
  EXPECT_EQ(parse({u"\"never closed", u"x"}), "!a quoted field is never closed: a double quote is missing");
  TableRow row;
  table_row_start(row, u',');
  row.max_units = 4;
  EXPECT_EQ(table_row_feed(row, u"\"abc", 4, true), ROW_MORE);
  EXPECT_EQ(table_row_feed(row, u"def", 3, true), ROW_BAD);
  EXPECT_NE(row.error.find("longer than 4 characters"), std::string::npos);
}
