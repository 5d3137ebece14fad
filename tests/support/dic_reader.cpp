/*
 * Checks a version-5 dictionary image against its exact layout and takes it apart into a
 * ParsedDictionary. parse_dictionary sends any image whose word at 140 has high byte 6 to
 * parse_dictionary_v6 instead. The version-5 path runs parse_header, parse_index, parse_blocks and
 * check_index_against_blocks in that order. Each later step relies on what the earlier ones
 * stored: the header counts, data_offset behind the index region, and blocks that each hold a
 * record. Every read goes through Bytes, and every departure ends in fail, which throws
 * std::runtime_error with the offset; parse_fields is shared with the version-6 reader.
 */
#include "support/dic_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/dic_reader_bytes.h"

namespace kelm_test {

namespace {

// The size of an index block and of a data unit; block numbers and unit_count count these units.
constexpr std::size_t UNIT_BYTES = 256;
// The index region starts right after the header, at offset 256.
constexpr std::size_t HEADER_BYTES = 256;
// The zero bytes behind the last data block, or behind the index region when there are no blocks.
constexpr std::size_t TAIL_BYTES = 400;
// Applies to the full, decompressed headword, in index entries and records alike.
constexpr std::size_t HEADWORD_LIMIT = 248;

// The extension after the translation's zero at q: 01 example 00, 02
// pronunciation 00 (at least one, in this order), 80, the end of the field.
void parse_extension(const Bytes& b, std::size_t q, std::size_t end, DicRecord& r,
                     const std::string& where) {
  // Reads one optional item. When the byte at q is not `type` it changes nothing, so an absent
  // item is allowed. Since q only moves forward, a pronunciation before an example leaves the 0x01
  // unread and fails at the 0x80 check. Trace 01 'e' 00 80: the example takes "e", q moves to the
  // 0x80, the pronunciation call returns at once, and q + 1 equals end.
  auto item = [&](std::uint8_t type, std::string& text, bool& has, const char* name) {
    if (q >= end || b.u8(q) != type) return;
    const std::size_t z = b.find_zero(q + 1, end);
    // find_zero returns end when no zero exists, so each item must be terminated inside
    // field_length.
    if (z == end) fail(q, where + ": " + name + " has no terminator within field_length");
    text = b.slice(q + 1, z - q - 1);
    has = true;
    q = z + 1;
  };
  item(0x01, r.example, r.has_example, "example");
  item(0x02, r.pronunciation, r.has_pronunciation, "pronunciation");
  if (!r.has_example && !r.has_pronunciation)
    fail(q, where + ": extension holds neither an example (0x01) nor a pronunciation (0x02)");
  if (q >= end || b.u8(q) != 0x80) fail(q, where + ": extension does not end in 0x80");
  // Any byte after the 0x80 means field_length is longer than the texts it holds.
  if (q + 1 != end)
    fail(q + 1, where + ": " + std::to_string(end - q - 1) +
                    " bytes after the extension within field_length");
}

// Returns only the fields that may vary. The fixed bytes are checked in ascending offset order, so
// the lowest wrong byte is the one reported.
DicHeaderFields parse_header(const Bytes& b) {
  // Checked first, so a short file gets this message rather than the generic one from Bytes.
  if (b.size() < HEADER_BYTES)
    fail(0, "file of " + std::to_string(b.size()) + " bytes is shorter than the header");
  // The magic line is 80 bytes (13 + 51 + 7 + 2 + 7), which is why the zero check below starts at
  // 80.
  std::string magic = magic_line();
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (b.u8(i) != static_cast<std::uint8_t>(magic[i]))
      fail(i, "header text differs from the magic line");
  expect_zeros(b, 80, 100, "header text after the magic line");
  expect_zeros(b, 100, 140, "header title");
  expect_u16(b, 140, 0x0500, "version");
  expect_u16(b, 142, 248, "headword_max");
  expect_u16(b, 144, 10000, "translation_max");
  expect_u16(b, 146, 256, "unit_size");
  expect_u16(b, 150, 256, "header_length");
  expect_u16(b, 152, 0, "reserved word at 152");
  expect_u16(b, 154, 0xFFFF, "free_block");
  expect_u8(b, 164, 0, "reserved byte at 164");
  expect_u8(b, 165, 0x08, "type_flags");
  expect_u8(b, 166, 1, "attribute_length");
  expect_u8(b, 167, 0x20, "system_code");
  expect_zeros(b, 168, 182, "header bytes 168 to 181");
  expect_u8(b, 182, 1, "index_32bit");
  expect_zeros(b, 183, 188, "header bytes 183 to 187");
  expect_u32(b, 188, 0xFFFFFFFFu, "free_block32");
  expect_zeros(b, 200, 216, "header bytes 200 to 215");
  expect_zeros(b, 224, 256, "header bytes 224 to 255");

  DicHeaderFields h;
  h.version = 0x0500;
  h.index_blocks = b.u16(148);
  h.index_entries = b.u16(156);
  h.data_units = b.u16(158);
  h.word_count = b.u32(160);
  h.index_entries32 = b.u32(192);
  h.data_units32 = b.u32(196);
  h.dictionary_id[0] = b.u32(216);
  h.dictionary_id[1] = b.u32(220);
  // Unsigned subtraction lets one comparison cover both bounds. 0x123456A1 gives 0x29 and passes.
  // 0x12345677 wraps to 0xFFFFFFFF and fails, as does 0x12345678 + 0x8000.
  if (h.dictionary_id[0] - 0x12345678u > 0x7FFFu)
    fail(216, "dictionary_id first word " + hex(h.dictionary_id[0]) +
                  " is not 0x12345678 plus 0 to 32767");
  if (h.dictionary_id[1] - 0x9ABCDEF0u > 0x7FFFu)
    fail(220, "dictionary_id second word " + hex(h.dictionary_id[1]) +
                  " is not 0x9ABCDEF0 plus 0 to 32767");
  // index_entries32 of 0x10001 needs index_entries 1. A count of 0x10000 with a 16-bit copy of 0
  // passes here.
  if (h.index_entries != (h.index_entries32 & 0xFFFFu))
    fail(156, "index_entries " + std::to_string(h.index_entries) +
                  " is not the low 16 bits of index_entries32 " +
                  std::to_string(h.index_entries32));
  if (h.data_units != (h.data_units32 & 0xFFFFu))
    fail(158, "data_units " + std::to_string(h.data_units) +
                  " is not the low 16 bits of data_units32 " + std::to_string(h.data_units32));
  // Only the lower bound is checked here; parse_index compares index_blocks with what its entries
  // need.
  if (h.index_blocks < 4) fail(148, "index_blocks " + std::to_string(h.index_blocks) + " below 4");
  return h;
}

// The index entries, one per data block, as a continuous stream from the
// start of the index region.
void parse_index(const Bytes& b, ParsedDictionary& d) {
  const std::size_t start = HEADER_BYTES;
  // The region is sized from the header before any entry is read.
  const std::size_t end = start + std::size_t{d.header.index_blocks} * UNIT_BYTES;
  if (end > b.size())
    fail(b.size(), "file ends inside the index region of " +
                       std::to_string(d.header.index_blocks) + " blocks");
  std::size_t p = start;
  for (std::uint32_t i = 0; i < d.header.index_entries32; ++i) {
    // An entry needs its 4-byte block number and at least its terminating zero.
    if (end - p < 5)
      fail(p, "index entry " + std::to_string(i) + " of " +
                  std::to_string(d.header.index_entries32) + " runs past the index region");
    DicIndexEntry e;
    e.offset = p;
    e.block_number = b.u32(p);
    // The search stops at the region's end, so no headword can run into the data region.
    std::size_t z = b.find_zero(p + 4, end);
    if (z == end) fail(p, "index entry " + std::to_string(i) + " has no terminator in the region");
    e.headword = b.slice(p + 4, z - (p + 4));
    if (e.headword.size() > HEADWORD_LIMIT)
      fail(p, "index entry " + std::to_string(i) + " holds a headword of " +
                  std::to_string(e.headword.size()) + " bytes, over 248");
    d.index.push_back(std::move(e));
    // Entries are packed back to back across block boundaries.
    p = z + 1;
  }
  d.index_stream_length = p - start;
  // Counts only full blocks: 315 bytes of entries give 1, and exactly 512 bytes give 2.
  d.index_flushes = static_cast<std::uint32_t>(d.index_stream_length / UNIT_BYTES);
  // The block after the full ones always counts, even when empty, and at least 4 are required. 315
  // bytes need max(4, 2) = 4 blocks; 1050 bytes need 5.
  std::uint32_t expected = std::max<std::uint32_t>(4, d.index_flushes + 1);
  if (d.header.index_blocks != expected)
    fail(148, "index_blocks is " + std::to_string(d.header.index_blocks) + " but the " +
                  std::to_string(d.index_stream_length) + " bytes of index entries need " +
                  std::to_string(expected));
  // The block after the last full one holds the rest of the entries, then
  // bytes without meaning; every block after it is an index_dumy.
  expect_zeros(b, start + (std::size_t{d.index_flushes} + 1) * UNIT_BYTES, end, "index_dumy block");
  // Block offsets are counted from here.
  d.data_offset = end;
}

// One record at `p`, whose body must end by `limit` (the block's end).
DicRecord parse_record(const Bytes& b, std::size_t p, std::size_t limit, const DicBlock& blk,
                       const std::string& previous) {
  // A head is a 16-bit field_length, then compress_length and attribute. It is followed by
  // field_length bytes: the headword's stored rest, its zero, and the fields parse_fields reads.
  DicRecord r;
  r.offset = p;
  r.field_length = b.u16(p);
  r.compress_length = b.u8(p + 2);
  r.attribute = b.u8(p + 3);
  // blk.records.size() is this record's position, since the caller pushes a record only after
  // parsing it.
  const std::string where = "record " + std::to_string(blk.records.size()) + " of block " +
                            std::to_string(blk.block_number);
  const std::size_t body = p + 4;
  const std::size_t end = body + r.field_length;
  // Compared with the block's end first, so an overlong length is reported with its excess over
  // the block.
  if (end > limit)
    fail(p, where + " with field_length " + std::to_string(r.field_length) +
                " runs past its block (" + std::to_string(end - limit) + " bytes beyond)");
  if (end > b.size()) fail(p, where + " runs past the end of the file");

  // Only the part not shared with the previous headword is stored, up to the body's first zero.
  std::size_t z = b.find_zero(body, end);
  if (z == end) fail(body, where + ": headword has no terminator within field_length");
  std::string rest = b.slice(body, z - body);
  // A block's first record has nothing to share with. parse_blocks resets previous for each block,
  // so compression never crosses blocks.
  if (blk.records.empty()) {
    if (r.compress_length != 0)
      fail(p + 2, where + " opens its block but has compress_length " +
                      std::to_string(r.compress_length));
  } else if (r.compress_length > previous.size()) {
    fail(p + 2, where + " has compress_length " + std::to_string(r.compress_length) +
                    ", longer than the previous headword (" + std::to_string(previous.size()) +
                    " bytes)");
  }
  // After B1 B2 B3, compress_length 2 and the stored B4 give B1 B2 B4.
  r.headword = previous.substr(0, blk.records.empty() ? 0 : r.compress_length) + rest;
  // Version 5 has no key, so key and display both equal the whole headword.
  r.key = r.display = r.headword;
  if (!blk.records.empty()) {
    // The length must be the longest shared prefix. After B1 B2 B3, storing B1 B2 B4 as
    // compress_length 1 plus B2 B4 rebuilds the right text, but it shares 2 bytes and fails.
    std::size_t shared = shared_prefix(previous, r.headword);
    if (shared != r.compress_length)
      fail(p + 2, where + " has compress_length " + std::to_string(r.compress_length) +
                      " but shares " + std::to_string(shared) +
                      " bytes with the previous headword");
  }
  // Checked after decompression, so a 249-byte headword whose stored rest is 248 bytes fails.
  if (r.headword.size() > HEADWORD_LIMIT)
    fail(body, where + " has a headword of " + std::to_string(r.headword.size()) +
                   " bytes, over 248");

  // p + 3 lets an attribute error point at the attribute byte.
  parse_fields(b, z + 1, end, p + 3, r, where);
  return r;
}

// Walks the blocks the index counts, in file order, and checks the totals against the header at
// the end.
void parse_blocks(const Bytes& b, ParsedDictionary& d) {
  const std::uint32_t n = d.header.index_entries32;
  const std::size_t size = b.size();
  // Without blocks the file is header, index region and tail: 256 + 1024 + 400 = 1680 bytes.
  if (n == 0) {
    if (d.header.word_count != 0)
      fail(160, "word_count " + std::to_string(d.header.word_count) + " without data blocks");
    if (d.header.data_units32 != 0)
      fail(196, "data_units32 " + std::to_string(d.header.data_units32) + " without data blocks");
    if (size - d.data_offset != TAIL_BYTES)
      fail(d.data_offset, "a dictionary without blocks must end in exactly 400 zero bytes, not " +
                              std::to_string(size - d.data_offset));
    expect_zeros(b, d.data_offset, size, "dumys tail");
    return;
  }
  // Kept in 64 bits so summed unit_counts cannot wrap before the 32-bit check.
  std::uint64_t next_block = 0;
  std::uint64_t records = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const bool last = k + 1 == n;
    DicBlock blk;
    if (next_block > 0xFFFFFFFFu) fail(d.data_offset, "block numbers exceed 32 bits");
    blk.block_number = static_cast<std::uint32_t>(next_block);
    // Blocks of 10, 2 and 10 units get numbers 0, 10 and 12, each starting where the one before
    // ends.
    blk.offset = d.data_offset + static_cast<std::size_t>(next_block) * UNIT_BYTES;
    if (blk.offset + 2 > size)
      fail(blk.offset, "file ends before data block " + std::to_string(k) + " of " +
                           std::to_string(n));
    blk.unit_count = b.u16(blk.offset);
    if (blk.unit_count == 0) fail(blk.offset, "data block " + std::to_string(k) + " has unit_count 0");
    const std::size_t block_end = blk.offset + std::size_t{blk.unit_count} * UNIT_BYTES;
    if (block_end > size)
      fail(blk.offset, "data block " + std::to_string(k) + " runs past the end of the file");

    // Records start after the 2-byte unit_count; previous restarts empty for each block.
    std::size_t p = blk.offset + 2;
    std::string previous;
    // A record head needs 4 bytes; fewer left before the block's end are amari.
    while (block_end - p >= 4 && p + 2 <= size && b.u16(p) != 0) {
      DicRecord r = parse_record(b, p, block_end, blk, previous);
      p = r.offset + 4 + r.field_length;
      previous = r.headword;
      blk.records.push_back(std::move(r));
    }
    if (blk.records.empty())
      fail(blk.offset + 2, "data block " + std::to_string(k) + " holds no record");
    // used counts the unit_count too. The worked example's block holds 2 + (4 + 5) + (4 + 3) = 18
    // bytes.
    blk.used = p - blk.offset;
    blk.free = block_end - p;
    // Where a further record could have been added, the writer keeps room
    // for a record head with field_length 0 behind the last record; behind
    // any block's last record a reader finds at least a zero length.
    bool could_grow = blk.records.size() > 1 || blk.used <= UNIT_BYTES;
    if (could_grow && blk.free < 3)
      fail(p, "data block " + std::to_string(k) + " leaves " + std::to_string(blk.free) +
                  " free bytes after its records, fewer than 3");
    // Every block, exempt or not, needs room for a zero length behind its last record.
    if (blk.free < 2)
      fail(p, "data block " + std::to_string(k) + " leaves " + std::to_string(blk.free) +
                  " free bytes after its records, fewer than 2");
    expect_zeros(b, p, block_end, "amari of data block " + std::to_string(k));
    // Only the last block is followed by the tail. A file that ends inside that block has already
    // failed at block_end.
    if (last) {
      if (size - block_end != TAIL_BYTES)
        fail(block_end, "the last block is followed by " + std::to_string(size - block_end) +
                            " bytes to the end of the file, not the 400-byte dumys tail");
      expect_zeros(b, block_end, size, "dumys tail");
    }
    records += blk.records.size();
    next_block += blk.unit_count;
    d.blocks.push_back(std::move(blk));
  }
  // Compared after the walk, so the header must match exactly what the blocks hold.
  if (records != d.header.word_count)
    fail(160, "word_count is " + std::to_string(d.header.word_count) + " but the blocks hold " +
                  std::to_string(records) + " records");
  if (next_block != d.header.data_units32)
    fail(196, "data_units32 is " + std::to_string(d.header.data_units32) +
                  " but the blocks take " + std::to_string(next_block) + " units");
}

// parse_blocks builds one block per index entry and keeps no block without records, so d.blocks[i]
// and front() exist for every entry.
void check_index_against_blocks(const ParsedDictionary& d) {
  for (std::size_t i = 0; i < d.index.size(); ++i) {
    const DicIndexEntry& e = d.index[i];
    const DicBlock& blk = d.blocks[i];
    if (e.block_number != blk.block_number)
      fail(e.offset, "index entry " + std::to_string(i) + " names block " +
                         std::to_string(e.block_number) + ", but data block " +
                         std::to_string(i) + " has number " + std::to_string(blk.block_number));
    // A block's first record has compress_length 0, so its full headword is stored whole, as in
    // the index.
    if (e.headword != blk.records.front().headword)
      fail(e.offset, "index entry " + std::to_string(i) +
                         " differs from the full headword of its block's first record");
  }
}

}  // namespace

// The attribute (a level in 0x0F, the marks 0x20 and 0x40, 0x10 for an
// extension) and the fields after the headword's zero at t.
void parse_fields(const Bytes& b, std::size_t t, std::size_t end, std::size_t attribute_at,
                  DicRecord& r, const std::string& where) {
  // Only bit 0x80 is rejected outright.
  if ((r.attribute & 0x80) != 0)
    fail(attribute_at, where + " has attribute " + hex(r.attribute) + " with the bit 0x80");
  const std::size_t zt = b.find_zero(t, end);
  r.translation = b.slice(t, zt - t);
  // Without 0x10 the translation must reach the field's end. A longer field_length or a zero
  // inside the text both fail here.
  if ((r.attribute & 0x10) == 0 && zt != end)
    fail(zt, where + ": zero byte inside the translation");
  // The body 62 00 00 01 00 80 gives headword "b", an empty translation and an empty example.
  if ((r.attribute & 0x10) != 0) {
    if (zt == end) fail(t, where + ": extension missing although attribute has 0x10");
    parse_extension(b, zt + 1, end, r, where);
  }
}

// Copies the records of each block in file order.
std::vector<DicRecord> ParsedDictionary::records() const {
  std::vector<DicRecord> all;
  for (const DicBlock& blk : blocks) all.insert(all.end(), blk.records.begin(), blk.records.end());
  return all;
}

// A file under 142 bytes skips the version test, and parse_header reports it as too short.
ParsedDictionary parse_dictionary(const std::string& file_bytes) {
  Bytes b(file_bytes);
  // Only byte 141 decides. Every other version takes the version-5 path, where parse_header
  // accepts only 0x0500.
  if (b.size() >= 142 && b.u16(140) >> 8 == 6) return parse_dictionary_v6(file_bytes);
  ParsedDictionary d;
  d.file_size = file_bytes.size();
  // parse_index needs the header counts, parse_blocks needs data_offset, and the cross-check needs
  // both lists.
  d.header = parse_header(b);
  parse_index(b, d);
  parse_blocks(b, d);
  check_index_against_blocks(d);
  return d;
}

ParsedDictionary read_dictionary(const std::string& path) {
  // Binary mode passes the bytes through unchanged; the whole file is read before parsing.
  std::ifstream in(path, std::ios::binary);
  // An unopenable file throws the same exception type as a malformed one.
  if (!in) throw std::runtime_error("dictionary: cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_dictionary(bytes);
}

}  // namespace kelm_test
