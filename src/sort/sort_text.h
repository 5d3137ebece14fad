// Sorting the one-line text into the sorted work file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dic/layout/dic_layout.h"
#include "sort/sorted_sink.h"
#include "textin/detect.h"

namespace kelm {

// Compares two zero-terminated UTF-16 keys unit by unit as unsigned numbers:
// -1, 0 or +1.
int compare_keys(const char16_t* a, const char16_t* b);

// Reads the input in any supported encoding and writes the sorted work file
// (UTF-16 little-endian, CR LF after every line, no byte-order mark). Returns
// the entry count, -1 for a failure before reading, -2 for one after.
std::int32_t sort_one_line_text(const char* input_path, const char* work_path);

// What a run tells the sorter, and learns from it beyond the entry count.
struct SortRun {
  const char* shown_input = nullptr;  // the input's name in messages (the path when null)
  const char* noted_input = nullptr;  // and in notes for people (shown_input when null)
  // The encoding the user named, when `encoding_named`; else detection decides.
  bool encoding_named = false;
  InputEncoding named{Utf8, -1};
  TextEncoding encoding = Utf8;       // what the input was read as
  int big_endian = 0;                 // the byte order a UTF-16 input was read in
  // The layout the entries are sorted for: version 6 keys them by their
  // stored headword in code-point order (sort/code_point_order.h), reads
  // longer lines and keeps every LF. Null: version 5.
  const DicLayout* layout = nullptr;
  int form = 0;  // how the entries are written: an EntryForm (sort/entry_reader.h)
  std::size_t longest = 0;  // units of the longest entry line, its CR LF included
  std::size_t memory_bytes = 0;  // the memory the entries are sorted in (0: the default)
  // The duplicate warnings are counted in `warnings` instead of printed.
  bool quiet = false;
  std::uint64_t warnings = 0;
  // Takes the sorted entries in place of the sorted work file, when set; `sank`
  // tells afterwards whether it took them all (else the file holds them).
  SortedSink* sink = nullptr;
  bool sank = false;
  // The runs of a sort that went well are removed on a thread of their own
  // (the caller then waits for wait_for_removals).
  bool remove_runs_behind = false;
};

// The same, with `run`.
std::int32_t sort_one_line_text(const char* input_path, const char* work_path, SortRun& run);

}  // namespace kelm
