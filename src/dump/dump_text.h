// The dump itself: a dictionary's entries as one-line text, CSV or TSV, in
// UTF-8 or UTF-16. The file is read and its texts decoded on one thread; on
// another the entries are made into lines or rows, checked to give back the
// same where that is asked, encoded and written.
#pragma once

#include <cstdio>

#include "dic/read/dic_problem.h"

namespace kelm {

constexpr int DUMP_ONELINE = 0;  // else TABLE_CSV or TABLE_TSV (entry_row.h)

struct DumpOptions {
  int format = DUMP_ONELINE;
  bool keyword = false;  // a table's first column is the key
  bool utf16 = false;    // UTF-16LE with a byte-order mark, CR LF line ends
};

// Writes the entries of the dictionary at `path` to `out`; messages for
// people to `err`. Returns an exit status of dump_driver.h.
int dump_text(const char* path, const DumpOptions& o, std::FILE* out, std::FILE* err);

// Prints the problem that stopped the reading of `path`; returns its exit status.
int say_dic_problem(std::FILE* err, const char* path, const DicProblem& p);

}  // namespace kelm
