// A dictionary file read as a stream, entry by entry. The header's version
// picks the layout (dic_layout.h). Held to the layout kelm writes while it
// goes: the header, the index (checked whole first, then read beside the
// blocks), every data block and record, the BOCU-1 texts, the order of the
// headwords and the end of the file. A version-6 file that is only read is
// taken as any writer writes it: its blocks found through its index,
// wherever they lie, and only what reading them needs checked. Memory stays
// the same whatever the file's size: a few buffers of fixed size, large
// reads from the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dic/read/dic_header_check.h"
#include "dic/read/dic_index_cursor.h"
#include "dic/read/dic_problem.h"
#include "platform/byte_source.h"

namespace kelm {

// One entry as the reader hands it out; the texts stay valid until the next
// call.
struct DicEntry {
  const char16_t* headword = nullptr;  // version 6: the part after the key
  std::size_t headword_length = 0;
  const char16_t* key = nullptr;       // the headword itself when it has none
  std::size_t key_length = 0;
  bool keyed = false;                  // a key and a TAB stand before the headword
  const char16_t* translation = nullptr;
  std::size_t translation_length = 0;
  bool has_example = false;
  const char16_t* example = nullptr;
  std::size_t example_length = 0;
  bool has_pronunciation = false;
  const char16_t* pronunciation = nullptr;
  std::size_t pronunciation_length = 0;
  std::uint8_t level = 0;              // 0 to 15
  bool memorised = false;
  bool modified = false;
  std::int64_t block = 0;    // the data block it is in
  std::uint64_t offset = 0;  // of its record in the file
};

struct DicStreamBuffers;

struct DicStream {
  DicHeaderCounts counts;
  std::uint32_t default_units = 0;  // of an ordinary block
  DicIndexCursor index;
  DicIndexEntry entry;              // of the open block
  std::uint64_t index_bytes = 0;    // of all index entries
  ByteSource data;
  std::uint64_t at = 0;             // file offset of the next data byte
  std::uint64_t file_size = 0;
  DicStreamBuffers* buf = nullptr;

  bool in_block = false;
  bool done = false;
  std::uint32_t blocks = 0;          // data blocks read whole
  std::uint64_t next_block = 0;      // block number of the next block
  std::uint64_t block_start = 0;
  std::uint64_t block_end = 0;
  std::uint32_t unit_count = 0;      // without the bit of 4-byte field lengths
  bool wide = false;                 // version 6: 4-byte field lengths
  std::uint64_t used = 0;            // bytes of the open block so far
  std::uint64_t records_in_block = 0;
  std::int64_t first_whole = 0;      // bytes of the open block's first record (of
                                     // its field in a block with 4-byte field lengths)
  std::int64_t late_record = -1;     // the first record placed against the rule
  std::uint64_t late_offset = 0;
  std::int64_t late_whole = 0;
  std::uint64_t late_used = 0;
  std::uint64_t previous_used = 0;   // of the block before
  std::uint64_t previous_capacity = 0;
  bool previous_wide = false;
  std::uint64_t records = 0;         // entries handed out
  std::uint64_t stored = 0;          // records read, those passed over too

  // What a reading as any writer writes passes over.
  std::uint64_t skipped_items = 0;   // extension items other than example and pronunciation
  std::uint64_t skipped_in = 0;      // entries that had such items
  std::uint64_t references = 0;      // reference entries
  unsigned char* taken = nullptr;    // a bit for each unit of the file a block read takes
  std::uint64_t taken_units = 0;
  DicProblem problem;
};

// The units of the longest text of a file of `layout`, decoded: a
// translation or an example, a pronunciation, a stored headword.
std::size_t dic_text_units(const DicLayout& layout);
std::size_t dic_pronunciation_units(const DicLayout& layout);
std::size_t dic_headword_units(const DicLayout& layout);

// Opens `path`, checks its header and, held to kelm's layout, its whole index
// region. `hold` is DIC_HOLD_KELM or DIC_HOLD_READ (dic_header_check.h). 0,
// or -1 with r.problem (the reader is closed then).
int dic_stream_open(DicStream& r, const char* path, int hold = DIC_HOLD_KELM);
// The next entry: 1 with `e`; 0 when the file has ended as a dictionary ends
// and every count agrees; -1 with r.problem.
int dic_stream_next(DicStream& r, DicEntry& e);
void dic_stream_close(DicStream& r);

}  // namespace kelm
