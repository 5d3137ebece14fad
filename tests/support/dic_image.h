// Dictionary files laid out by hand for tests, independent of the program's
// writer: blocks of records in, the bytes of the whole file out. Version 5 as
// kelm writes it; version 6 as kelm writes it (dic_layout.h) and in the
// style of the dictionary application's own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelm_test {

// An extension item besides the example and the pronunciation (version 6,
// the application's style): a text (type without 0x10: its bytes and a
// zero) or binary data (type with 0x10: a size of 2 bytes, 4 in a wide
// block, and the bytes).
struct ImageItem {
  std::uint8_t type = 0;
  std::string bytes;
};

struct ImageRecord {
  std::string headword;     // BOCU-1 bytes; version 6: the stored headword ("key\theadword")
  std::string translation;  // BOCU-1 bytes
  bool has_example = false;
  std::string example;      // BOCU-1 bytes
  // Version 6 only.
  bool has_pronunciation = false;
  std::string pronunciation;     // BOCU-1 bytes
  std::uint8_t marks = 0;        // level (0x0F), memorised 0x20, modified 0x40
  std::vector<ImageItem> items;  // after the example and the pronunciation
  bool reference = false;        // attribute 0xFF: the translation names the entries
};

// A record without and with an example.
ImageRecord image_record(std::string headword, std::string translation);
ImageRecord image_record(std::string headword, std::string translation, std::string example);

struct ImageBlock {
  std::uint16_t unit_count = 10;
  std::vector<ImageRecord> records;
  // Version 6 only.
  bool wide = false;     // 4-byte field lengths (bit 15 of the unit count)
  std::int64_t at = -1;  // its units from the data region's start; -1: after the block before
};

// The whole file: header (counts from the blocks, the identifier words as
// given), index entries as one stream cut into blocks with the index_dumy
// blocks behind, the data blocks with compressed headwords and zero amari to
// their ends, the last one followed by the 400 zero bytes.
std::string build_dictionary_image(const std::vector<ImageBlock>& blocks,
                                   std::uint32_t id_first = 0x12345678u,
                                   std::uint32_t id_second = 0x9ABCDEF0u);

// Records in blocks as kelm places them: a record joins the open block when,
// stored whole, it leaves at least 3 of its bytes free; else it opens a block
// of `default_units`, or, when it takes more than 254 bytes, of as many units
// as leave at least 2 zero bytes behind it.
std::vector<ImageBlock> kelm_blocks(const std::vector<ImageRecord>& records,
                                    std::uint16_t default_units = 10);

// How a version-6 file is laid out; the defaults are kelm's.
struct ImageStyle {
  std::uint16_t version = 0x060A;
  std::uint8_t type_flags = 0x08;
  std::string extended_header;      // bytes between the header and the index
  std::uint32_t index_blocks = 0;   // 0: as many as the entries and 4 zero bytes need
  int number_bytes = 0;             // 0: 2 while every block number is below 32768, else 4
  std::vector<std::uint32_t> free_blocks;  // their units, linked in this order
  std::string ident = "kelm-ID!";   // the 8 bytes at 216
};

// The whole version-6 file: the header (counts from the blocks), the index
// entries in block order, the data blocks where they lie (compressed
// headwords, zeros to their ends), free blocks linked from free_block32 and
// left with stale bytes behind their link, zeros between.
std::string build_dictionary_image_v6(const std::vector<ImageBlock>& blocks,
                                      const ImageStyle& style = ImageStyle());

// Records in version-6 blocks as kelm places them: a record joins the open
// block when, stored whole, it leaves at least 3 of its bytes free; else it
// opens a block of 4 units, or, when it does not fit them with 2 zero bytes
// behind it, of as many as it needs; a record whose field does not fit 16
// bits gets a wide block of its own.
std::vector<ImageBlock> kelm_blocks_v6(const std::vector<ImageRecord>& records);

// The stored headword kelm makes of an ASCII headword: "key<TAB>headword"
// with A-Z lowered in the key, or the headword alone when it has no
// capitals or that form would take over 1023 bytes (in BOCU-1).
std::string kelm_stored_headword(const std::string& ascii_headword);

// A sample in the application's style: version 6.10, an extended header,
// room to spare in the index, blocks where they lie (not in their order)
// with two free blocks between them; block 0 at unit 6 (2 units): "apple"
// under the key "apple" with the example "e1", the pronunciation "ap",
// level 2 and the memorised mark; a reference entry; "pear" with a binary
// item, a text item of another kind and a compressed one; block 1 at unit 1:
// "take A for B" under the key "regard", its pronunciation before its
// example; block 2 at unit 8: a wide block, "zz" with a translation of 70000
// W and a binary item of 70000 bytes (a 4-byte size).
ImageStyle application_style();
std::vector<ImageBlock> application_blocks();

// The BOCU-1 bytes of ASCII text: the controls and the space stand for
// themselves, every other character is its code plus 0x50.
std::string ascii_bocu1(const std::string& text);

// Little-endian writes into an image.
void poke_u8(std::string& image, std::size_t at, std::uint8_t v);
void poke_u16(std::string& image, std::size_t at, std::uint16_t v);
void poke_u32(std::string& image, std::size_t at, std::uint32_t v);

// Bytes from space-separated hex pairs ("B1 B2 B3").
std::string hex_bytes(const std::string& pairs);

}  // namespace kelm_test
