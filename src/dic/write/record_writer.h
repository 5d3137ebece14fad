// The record loop: the sorted work file becomes the index region and the data
// region of the dictionary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dic/layout/dic_format.h"
#include "dic/layout/dic_layout.h"
#include "dic/write/line_cutter.h"
#include "platform/byte_source.h"
#include "platform/write_behind.h"

namespace kelm {

// The number of leading bytes two zero-terminated strings share, at most
// `most`; copies the rest of `current`, with its terminator, into `rest`.
int common_prefix(const unsigned char* previous, const unsigned char* current,
                  unsigned char* rest, int most = 255);

// The loop could not write the data work file on a second thread. Nothing was
// printed; the loop must run again without one, from fresh work files: it
// then stops at the write that fails, with that write's message.
constexpr int RECORDS_WRITE_BEHIND_FAILED = -7;

// What stopped the record loop, for the note that explains it to people.
enum RecordStopKind : int {
  STOP_NONE = 0,
  STOP_HEADWORD,     // a headword over its limit
  STOP_RECORD,       // a record over 65535 bytes
  STOP_UNITS,        // a data block over its limit of units
  STOP_INDEX,        // an index over its limit of blocks
  STOP_WRITE_INDEX,  // the index work file could not be written
  STOP_WRITE_DATA,   // the data work file could not be written
  STOP_READ,         // the sorted work file could not be read
  STOP_MEMORY,       // no memory for the loop's buffers
  STOP_OTHER,        // anything else (the sorted work file was disturbed)
  STOP_TRANSLATION,  // a translation over its limit
  STOP_EXAMPLE,      // an example over its limit
  STOP_PRONUNCIATION,  // a pronunciation over its limit
};

struct RecordStop {
  int what = STOP_NONE;
  int error = 0;           // the system's error number of the call that failed
  std::int64_t size = 0;   // bytes of the text or record, units of the block
  std::int64_t limit = 0;  // the limit it broke
  // The texts of the entry that broke a limit, as the record holds them.
  std::u16string headword;
  std::u16string translation;
  bool has_example = false;
  std::u16string example;
  bool has_pronunciation = false;
  std::u16string pronunciation;
};

// How the record loop writes, and what the run around it wants.
struct RecordPlan {
  const DicLayout* layout = &DIC_V5;
  std::uint32_t default_units = 10;  // of an ordinary data block
  // Units of the longest line the sorted work file or the batches hold, its
  // CR LF included (0: the layout's line limit): the loop's buffers take
  // their size from it. Version 6 keys may make a line longer than the
  // input's.
  std::size_t longest = 0;
  // The data work file written on a second thread (where one can be
  // started); a failed write there ends the loop with
  // RECORDS_WRITE_BEHIND_FAILED instead of a message.
  bool write_behind = false;
  // Written behind, the data is kept here in place of the data work file
  // while it fits (nullptr: always the file).
  HeldBytes* data_held = nullptr;
  RecordStop* stop = nullptr;  // when given, says what stopped the loop
  // No message printed (`stop` still says what stopped the loop) and no
  // progress counted: for a loop that runs beside the sorter.
  bool quiet = false;
};

// The record loop, fed batch by batch: started on the index and data work
// files (which it closes at its end), given the batches of cut lines in
// order, and ended. Whoever feeds it — the sorted work file read below, the
// sorter's final merge on a thread of its own or in turn — drives the one
// same loop. nullptr without memory (the files closed).
struct RecordLoop;
RecordLoop* record_loop_start(std::FILE* index_file, std::FILE* data_file, const RecordPlan& plan);
// Places the lines of `batch` up to its LINE_END. 0, or the negative result
// that stopped the loop (after its message): nothing more is placed then.
int record_loop_take(RecordLoop& loop, LineBatch& batch);
// Finishes the dictionary's work files (`complete`: every line was given;
// else the loop stops with -2) and closes them. 0 with `counts` filled, or a
// negative result after its message: -3 write failure, -4 line without
// " /// ", -6 a format limit broken (nothing of that line is written), -2 a
// read error, -5 a block that cannot be closed (only with a default_units of
// 0), -1 no memory, RECORDS_WRITE_BEHIND_FAILED.
int record_loop_end(RecordLoop* loop, bool complete, DicCounts& counts);

// The loop over the sorted work file, read and cut on a second thread.
int run_record_loop(ByteSource& sorted, std::FILE* index_file, std::FILE* data_file,
                    const RecordPlan& plan, DicCounts& counts);

}  // namespace kelm
