// An entry as a row of a table, CSV or TSV, with the columns of the
// application's own tables: word, trans, exp, level, memory, modify, pron
// (keyword first when asked for). CSV quotes as RFC 4180 does: a field that
// holds a comma, a double quote, a CR or an LF is enclosed in double quotes,
// each of its quotes doubled and each of its line breaks (CR LF, or a CR or
// an LF alone) written as CR LF. TSV encloses a field that holds a tab, a CR,
// an LF or a double quote the same way, its line breaks as they are.
#pragma once

#include <cstddef>

#include "dic/read/dic_stream.h"

namespace kelm {

constexpr int TABLE_CSV = 1;
constexpr int TABLE_TSV = 2;

// Units the row of `e` may take, at most.
std::size_t entry_row_capacity(const DicEntry& e);

// The header row (no line end); returns its length.
std::size_t header_row(int table, bool keyword, char16_t* out);

// The row of `e` (no line end), in entry_row_capacity units; returns its
// length. `keyword` puts the key first: the stored key, or the headword
// itself when it has none.
std::size_t entry_row(const DicEntry& e, int table, bool keyword, char16_t* out);

}  // namespace kelm
