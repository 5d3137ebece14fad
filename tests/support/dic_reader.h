// A strict reader of dictionary files, for tests: it takes a file apart into
// header, index entries, data blocks and records, undoes the headword
// compression, separates translation, example and pronunciation, and throws
// std::runtime_error, naming the offset and what is wrong, at the first
// departure from the layout kelm writes (version 5, or version 6 as
// dic_layout.h describes it). It shares no code with the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelm_test {

// The header fields that vary from file to file (every other header byte is
// checked to hold its one fixed value).
struct DicHeaderFields {
  std::uint16_t version = 0;        // 0x0500 or 0x060A
  std::uint16_t index_blocks = 0;
  std::uint16_t index_entries = 0;  // version 5: low 16 bits of index_entries32
  std::uint16_t data_units = 0;     // version 5: low 16 bits of data_units32
  std::uint32_t word_count = 0;
  std::uint32_t index_entries32 = 0;
  std::uint32_t data_units32 = 0;
  std::uint32_t dictionary_id[2] = {0, 0};  // version 6: any 8 bytes
  std::uint8_t index_32bit = 1;     // version 6: 0 for 2-byte block numbers, 1 for 4-byte
};

struct DicIndexEntry {
  std::size_t offset = 0;          // file offset of the entry
  std::uint32_t block_number = 0;
  std::string headword;            // BOCU-1, without its terminator
};

struct DicRecord {
  std::size_t offset = 0;          // file offset of the head (4 bytes, 6 in a wide block)
  std::uint32_t field_length = 0;
  std::uint8_t compress_length = 0;
  std::uint8_t attribute = 0;      // version 5: 0x00, or 0x10 with an example;
                                   // version 6: 0x10 with an extension, level and marks
  std::string headword;            // the full stored BOCU-1 headword, decompressed
  std::string key;                 // version 6: the key (the headword itself without one)
  std::string display;             // version 6: the headword after the key and its TAB
  std::string translation;         // BOCU-1
  bool has_example = false;
  std::string example;             // BOCU-1; empty without an example
  bool has_pronunciation = false;  // version 6
  std::string pronunciation;
};

struct DicBlock {
  std::size_t offset = 0;          // file offset of the block
  std::uint32_t block_number = 0;  // in units from the start of the data region
  std::uint16_t unit_count = 0;    // units (version 6: without the bit of a wide block)
  bool wide = false;               // version 6: one record with a 4-byte field length
  std::size_t used = 0;            // bytes of unit_count and records
  std::size_t free = 0;            // unit_count * unit - used: the amari
  std::vector<DicRecord> records;
};

struct ParsedDictionary {
  int version = 5;
  std::size_t unit = 256;               // bytes of an index block, a data unit
  DicHeaderFields header;
  std::size_t file_size = 0;
  std::size_t index_stream_length = 0;  // bytes of all index entries together
  std::uint32_t index_flushes = 0;      // full index blocks the entries fill
  std::size_t data_offset = 0;          // file offset of the data region
  std::vector<DicIndexEntry> index;
  std::vector<DicBlock> blocks;

  // Every record of every block, in file order.
  std::vector<DicRecord> records() const;
};

// Parses a whole dictionary file of version 5 or 6. Throws std::runtime_error
// on the first inconsistency.
//
// Version 5: a header byte off its fixed value; index_blocks, index entries,
// data units or word count that disagree with the contents; index entries
// out of step with the blocks (block number, full headword of the first
// record); index_dumy blocks that are not zero; a record that runs past its
// block; field_length that disagrees with the texts; a zero byte inside a
// text; a compress_length that is not the shared prefix with the record
// before in the block (0 for the first); a headword over 248 bytes; a block
// without zero amari to its end, with fewer than 2 free bytes, or with fewer
// than 3 where further records could follow; a file that ends inside its
// last block or does not end in exactly 400 zero bytes right after it.
//
// Version 6, besides: block numbers of 2 bytes exactly when all are below
// 32768; at least 4 zero bytes after the last index entry and no more index
// blocks than hold them; blocks of 4 units or sized for their first record,
// records placed into the open block exactly when they leave 3 bytes free,
// a wide block for a record whose field does not fit 16 bits (alone, at
// least 4 zero bytes behind it); compression up to 255 bytes; attributes
// without 0x80; the extension as 01 example 00, 02 pronunciation 00, 80;
// texts that decode as BOCU-1 by code point (no pair written as two code
// points) within their limits; the key before a headword as kelm makes it;
// stored headwords in ascending byte order; the file ending with its last
// block.
ParsedDictionary parse_dictionary(const std::string& file_bytes);

// Reads the file at `path` and parses it.
ParsedDictionary read_dictionary(const std::string& path);

// The texts of one record as UTF-16.
struct DicText {
  std::u16string headword;         // version 6: the stored headword, key and all
  std::u16string key;              // version 6
  std::u16string display;          // version 6
  std::u16string translation;
  bool has_example = false;
  std::u16string example;
  bool has_pronunciation = false;
  std::u16string pronunciation;
};

// Decodes every record's texts with ICU's BOCU-1 decoder, in file order.
// Throws std::runtime_error when ICU rejects a text. Defined in the ICU test
// support library (dic_reader_icu.cpp): only tests that link ICU
// (*_oracle_test.cpp) can call it.
std::vector<DicText> decode_texts(const ParsedDictionary& dic);

// Version 6, in dic_reader_v6.cpp.
ParsedDictionary parse_dictionary_v6(const std::string& file_bytes);

}  // namespace kelm_test
