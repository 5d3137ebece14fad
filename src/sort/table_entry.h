// Entries from rows of CSV or TSV: the columns (named by a header row, or in
// the default order), each field checked, and the entry made into the line
// the sorter keeps. That line is the key (the stored headword), then the
// fields, each behind a CR and a letter that says which it is (a CR never
// stands in a field, nor in a line of one-line text):
//   CR t translation, CR e example, CR p pronunciation, CR a attribute
// (the unit 0x0100 + the attribute's level and marks); a line break inside a
// text is CR n, which the record loop turns into CR LF in place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dic/layout/dic_layout.h"
#include "textin/table_row.h"

namespace kelm {

enum TableColumn : int {
  COLUMN_KEYWORD = 0,
  COLUMN_WORD,
  COLUMN_TRANS,
  COLUMN_EXP,
  COLUMN_LEVEL,
  COLUMN_MEMORY,
  COLUMN_MODIFY,
  COLUMN_PRON,
  COLUMN_COUNT,
};

// The units behind CR that say what follows.
constexpr char16_t FIELD_MARK = 0x000D;
constexpr char16_t MARK_TRANSLATION = u't';
constexpr char16_t MARK_EXAMPLE = u'e';
constexpr char16_t MARK_PRONUNCIATION = u'p';
constexpr char16_t MARK_ATTRIBUTE = u'a';
constexpr char16_t MARK_LINE_BREAK = u'n';
constexpr char16_t ATTRIBUTE_BASE = 0x0100;

// Attribute bits a row can set.
constexpr unsigned LEVEL_BITS = 0x0F;
constexpr unsigned MEMORY_BIT = 0x20;
constexpr unsigned MODIFY_BIT = 0x40;

struct TableColumns {
  std::vector<int> of_field;  // the TableColumn of each field, in order
  bool named = false;         // by a header row
};

// The default columns: word, trans, exp, level, memory, modify, pron.
void default_columns(TableColumns& c);

// When the first row holds a field "word" (any case), it is the header:
// the columns it names go to `c` and the result is 1. 0 when it is data.
// -1 with `error` for a name that is no column, or one named twice.
int header_columns(const TableRow& row, TableColumns& c, std::string& error);

// What an entry of a row made besides its line.
struct TableEntryNotes {
  bool keyword_dropped = false;   // version 5 has no keys: the row's keyword went
  bool keyword_too_long = false;  // the keyword did not fit before the word: it went
};

// The sorter's line of a data row in `out`; `key_length` tells where the key
// ends. Version 6 keys the entry by "keyword<TAB>word" when the row has a
// keyword that differs from the word, else as one-line text does. 0, or -1
// with `error` (a field count the columns do not allow, an empty word, a
// line break in the word or the keyword, a level outside 0-15, a mark other
// than 0 or 1).
int table_entry(const TableRow& row, const TableColumns& c, const DicLayout& layout,
                std::vector<char16_t>& out, int& key_length, TableEntryNotes& notes,
                std::string& error);

// True when the row has no field, or only empty ones.
bool table_row_empty(const TableRow& row);

}  // namespace kelm
