// The two layouts of a dictionary file that kelm writes and kelm-dump reads:
// version 5, the early PDIC/Unicode layout (a 256-byte header, 256-byte
// units, texts in BOCU-1 one UTF-16 unit at a time), and version 6.10, the
// layout the application writes today (a 1024-byte header and units, longer
// headwords and texts, a search key before the headword, texts in BOCU-1 by
// code point). What differs between them is a parameter here, shared by the
// writer and the reader.
//
// Version 6 as kelm writes it:
// - the header: 1024 bytes, the fields of dic_format.h at the same offsets
//   with version 0x060A, headword_max 1024, translation_max 0, unit_size and
//   header_length 1024, index_entries and data_units 0, index_32bit 0 when
//   every block number fits 15 bits (2-byte block numbers) else 1, 8 bytes
//   of identifier at 216; every other byte zero;
// - the index: entries (block number in 2 or 4 bytes, the block's first
//   stored headword, a zero byte) one continuous stream from offset 1024,
//   at least 4 zero bytes after the last, zeros to the end of its last
//   1024-byte block;
// - the data blocks: whole 1024-byte units, a 2-byte unit count (bit 15 set:
//   a block of one record with 4-byte field lengths), the records, zeros to
//   the block's end; the file ends with its last block;
// - a record: field length (2 bytes, 4 in a bit-15 block), compress_length
//   (at most 255), attribute, the rest of the stored headword and a zero, the
//   translation (a zero after it only when an extension follows), the
//   extension items (0x01 example, 0x02 pronunciation, each text and a zero)
//   and 0x80;
// - the stored headword: "key<TAB>headword" where the key is the headword
//   with A-Z lowered, when the two differ (the headword alone when that form
//   would be over the limit and the headword is not).
#pragma once

#include <cstdint>

namespace kelm {

struct DicLayout {
  int version;                   // 5 or 6
  std::uint16_t header_version;  // the header's version field: 0x0500, 0x060A
  std::uint32_t header_size;     // bytes: 256, 1024
  std::uint32_t unit;            // bytes of an index block, a data unit, a block number's step
  std::uint32_t headword_max;    // bytes of a stored headword in BOCU-1
  std::uint32_t text_max;        // bytes of a translation, and of an example, in BOCU-1
  std::uint32_t pron_max;        // bytes of a pronunciation in BOCU-1
  std::uint32_t record_max;      // bytes of a record's field (field_length)
  std::uint32_t unit_count_max;  // units of one data block
  std::uint32_t index_blocks_max;
  std::uint32_t ordinary_units;  // units of an ordinary data block (0: from the entry count)
  bool code_points;              // BOCU-1 by code point (else by UTF-16 unit)
  bool search_keys;              // headwords stored as "key<TAB>headword"
  int line_limit;                // bytes or units of input read as one line
};

extern const DicLayout DIC_V5;
extern const DicLayout DIC_V6;

// The layout of a header version (0x05xx, 0x06xx); nullptr for any other.
const DicLayout* layout_of_version(std::uint16_t header_version);

// Units of an ordinary data block of `layout` for a dictionary of
// `entry_count` entries.
std::uint32_t ordinary_units(const DicLayout& layout, std::int32_t entry_count);

// The ordinary units of version 5: 10, or the entry count divided by 10000
// when it exceeds 200000.
inline std::uint32_t default_units_for(std::int32_t entry_count) {
  return ordinary_units(DIC_V5, entry_count);
}

// Version 6: a block of one record whose field lengths take 4 bytes has
// this bit set in its unit count; its record head is 6 bytes, and at least 4
// zero bytes follow the record.
constexpr std::uint32_t WIDE_BLOCK_BIT = 0x8000;
// Version 6: block numbers take 2 bytes in the index while all are below
// this (one reader reads them as signed).
constexpr std::uint32_t SHORT_BLOCK_NUMBERS = 32768;
// Version 6: zero bytes at least after the last index entry.
constexpr int INDEX_END_ZEROS = 4;

// Version 6: the head of a record in a block with the bit above (4-byte field
// length, compress_length, attribute), and the zero bytes at least after it.
constexpr std::uint32_t WIDE_RECORD_HEAD = 6;
constexpr std::uint32_t WIDE_BLOCK_ZEROS = 4;

// The units of a block that kelm opens for a record of `record_bytes` stored
// whole (its 4-byte head, the whole stored headword and its zero, the
// translation, the extension): version 5 as block_units_for; version 6 the
// `ordinary` units when the record fits them with the 2-byte unit count and
// 2 zero bytes after it, else as many as hold that.
std::int64_t opened_block_units(const DicLayout& layout, std::int64_t record_bytes,
                                std::uint32_t ordinary);

// Version 6: the units of a block of one record whose field (the bytes
// after its 6-byte head) takes `field_length` bytes, with the unit count and
// at least 4 zero bytes after it.
std::int64_t wide_block_units(const DicLayout& layout, std::int64_t field_length);

// The index blocks that kelm writes for index entries of `stream_bytes` in
// all: version 5 as index_blocks_for (at least 4, one more than the full
// blocks); version 6 as many as hold them and 4 zero bytes.
std::uint32_t index_blocks_for_entries(const DicLayout& layout, std::uint64_t stream_bytes);

// The 8 bytes of a version-6 identifier: different in every run (from the
// system's random source), or fixed by `seed` when `fixed` (SOURCE_DATE_EPOCH).
void dictionary_ident(bool fixed, std::uint32_t seed, unsigned char out[8]);

}  // namespace kelm
