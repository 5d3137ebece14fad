// The strict test reader's version 6: the layout of dic_layout.h, byte for
// byte, with its own BOCU-1 decoder (by code point).
#include <algorithm>
#include <string>

#include "support/dic_reader.h"
#include "support/dic_reader_bytes.h"

namespace kelm_test {

namespace {

// Checks a version-6 dictionary file byte for byte and returns its parsed form.
// parse_dictionary_v6 reads the 1024-byte header, then the index stream, then the data blocks, and
// finally cross-checks the index entries against the blocks and the order of the headwords. The
// header supplies the index block count, the entry count and the index width. parse_index records
// where the data starts, and parse_blocks walks blocks from there, each block's number being its
// unit offset. Records share a prefix with the previous headword, and every text goes through the
// BOCU-1 decoder. Any departure from the layout is reported through fail with the offset where it
// was found.
constexpr std::size_t UNIT = 1024;
constexpr std::size_t HEADER = 1024;
constexpr std::size_t HEADWORD_LIMIT = 1023;
constexpr std::size_t TEXT_LIMIT = 262144;
constexpr std::size_t PRONUNCIATION_LIMIT = 1000;
constexpr std::uint32_t SHORT_FIELD = 0xFFFF;
constexpr std::size_t ORDINARY_UNITS = 4;

// A trail byte's digit in base 243, or -1.
int trail_digit(std::uint8_t b) {
  // Six disjoint byte ranges map onto the digits 0 to 242 in order. For example, 0x10 gives 6,
  // 0x1C gives 16 and 0x21 gives 20; bytes 0x00, 0x07 to 0x0F, 0x1A, 0x1B and 0x20 give -1.
  if (b >= 0x01 && b <= 0x06) return b - 0x01;
  if (b >= 0x10 && b <= 0x19) return b - 0x10 + 6;
  if (b >= 0x1C && b <= 0x1F) return b - 0x1C + 16;
  if (b >= 0x21) return b - 0x21 + 20;
  return -1;
}

// BOCU-1 as Unicode Technical Note #6 describes it, code point by code
// point: what a lead byte starts (the difference of its lowest trail digits
// and their number), the digits, the new state. False for anything that no
// encoder writes.
bool decode_points(const std::string& bytes, std::u32string& out) {
  // prev is the decoder state that each difference is added to; it starts at 0x40.
  std::int32_t prev = 0x40;
  for (std::size_t i = 0; i < bytes.size();) {
    const int lead = static_cast<std::uint8_t>(bytes[i]);
    // Bytes up to 0x20 stand for themselves as code points, with no trail bytes.
    if (lead <= 0x20) {
      if (lead == 0) return false;
      out.push_back(static_cast<char32_t>(lead));
      // A space leaves the state as it was, while any other control byte resets it to 0x40.
      if (lead != 0x20) prev = 0x40;
      ++i;
      continue;
    }
    std::int32_t diff = 0;
    int trails = 0;
    if (lead == 0xFF) return false;
    // Single-byte differences: lead 0x91 gives diff 1, so with prev 0x40 the code point is 0x41.
    if (lead >= 0x50 && lead < 0xD0) diff = lead - 0x90;
    else if (lead >= 0xD0 && lead < 0xFB) diff = (lead - 0xD0) * 243 + 64, trails = 1;
    else if (lead >= 0xFB && lead < 0xFE) diff = (lead - 0xFB) * 243 * 243 + 10513, trails = 2;
    else if (lead == 0xFE) diff = 187660, trails = 3;
    else if (lead >= 0x25) diff = (lead - 0x50) * 243 - 64, trails = 1;
    else if (lead >= 0x22) diff = (lead - 0x25) * 243 * 243 - 10513, trails = 2;
    else diff = -243 * 243 * 243 - 187660, trails = 3;
    // The trail bytes form a big-endian number in base 243, added on top of the lead's lowest
    // difference. For example, lead 0xD0 with trail 0x01 gives 64 + 0, so c = prev + 64.
    std::int32_t digits = 0;
    for (int k = 1; k <= trails; ++k) {
      // The check uses >= so that a lead whose trails would pass the end of the string is rejected
      // rather than read out of bounds.
      if (i + static_cast<std::size_t>(k) >= bytes.size()) return false;
      const int d = trail_digit(static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]));
      if (d < 0) return false;
      digits = digits * 243 + d;
    }
    const std::int32_t c = prev + diff + digits;
    // Code points below 0x21 are written as single bytes above, so reaching one through a
    // difference means the input does not come from an encoder.
    if (c < 0x21 || c > 0x10FFFF) return false;
    out.push_back(static_cast<char32_t>(c));
    // The next state is the middle of the current script block: three fixed midpoints cover the
    // listed ranges, and any other c gets the middle of its 128-point block. For example, 0x3A9
    // gives 0x380 + 0x40 = 0x3C0, and 0x41 gives 0x40.
    prev = c >= 0x3040 && c <= 0x309F   ? 0x3070
           : c >= 0x4E00 && c <= 0x9FA5 ? 0x7711
           : c >= 0xAC00 && c <= 0xD7A3 ? 0xC1D1
                                        : (c & ~0x7F) + 0x40;
    // Steps over the lead and its trail bytes together.
    i += 1 + static_cast<std::size_t>(trails);
  }
  return true;
}

// Compares bytes as unsigned values, so bytes of 0x80 and above sort after ASCII whether or not
// char is signed. It is strict, so equal strings do not count as before each other.
bool bytes_before(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) {
                                        return static_cast<std::uint8_t>(x) <
                                               static_cast<std::uint8_t>(y);
                                      });
}

DicHeaderFields parse_header(const Bytes& b) {
  if (b.size() < HEADER)
    fail(0, "file of " + std::to_string(b.size()) + " bytes is shorter than the 1024-byte header");
  const std::string magic = magic_line();
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (b.u8(i) != static_cast<std::uint8_t>(magic[i]))
      fail(i, "header text differs from the magic line");
  // Every header byte that is not copied below must have its fixed value or be zero.
  expect_zeros(b, 80, 140, "header text after the magic line and the title");
  expect_u16(b, 140, 0x060A, "version");
  expect_u16(b, 142, 1024, "headword_max");
  expect_u16(b, 144, 0, "translation_max");
  expect_u16(b, 146, 1024, "unit_size");
  expect_u16(b, 150, 1024, "header_length");
  expect_u16(b, 152, 0, "reserved word at 152");
  expect_u16(b, 154, 0xFFFF, "free_block");
  expect_u16(b, 156, 0, "index_entries");
  expect_u16(b, 158, 0, "data_units");
  expect_u8(b, 164, 0, "dicorder");
  expect_u8(b, 165, 0x08, "type_flags");
  expect_u8(b, 166, 1, "attribute_length");
  expect_u8(b, 167, 0x20, "system_code");
  expect_zeros(b, 168, 182, "header bytes 168 to 181");
  // index_32bit may be 0 or 1 here; parse_index later checks which of the two the block numbers
  // require.
  if (b.u8(182) > 1) fail(182, "header index_32bit is " + hex(b.u8(182)) + ", neither 0 nor 1");
  expect_u8(b, 183, 0, "reserved byte at 183");
  expect_u32(b, 184, 0, "extended header size");
  expect_u32(b, 188, 0xFFFFFFFFu, "free_block32");
  expect_zeros(b, 200, 216, "header bytes 200 to 215");
  expect_zeros(b, 224, HEADER, "header bytes 224 to 1023");
  // Only fields that can vary between files are copied. The version can be set as a constant
  // because it was checked at 140.
  DicHeaderFields h;
  h.version = 0x060A;
  h.index_blocks = b.u16(148);
  h.word_count = b.u32(160);
  h.index_entries32 = b.u32(192);
  h.data_units32 = b.u32(196);
  h.dictionary_id[0] = b.u32(216);
  h.dictionary_id[1] = b.u32(220);
  h.index_32bit = b.u8(182);
  return h;
}

// The index entries, one per data block, one stream from offset 1024; at
// least 4 zero bytes after them and no index block more than that needs.
void parse_index(const Bytes& b, ParsedDictionary& d) {
  // The index runs from the end of the header over index_blocks whole units, and the data begins
  // right after it.
  const std::size_t end = HEADER + std::size_t{d.header.index_blocks} * UNIT;
  if (end > b.size())
    fail(b.size(), "file ends inside the index region of " +
                       std::to_string(d.header.index_blocks) + " blocks");
  // Block numbers take 4 bytes when index_32bit is 1 and 2 bytes otherwise.
  const std::size_t nb = d.header.index_32bit == 1 ? 4 : 2;
  std::size_t p = HEADER;
  for (std::uint32_t i = 0; i < d.header.index_entries32; ++i) {
    const std::string which = "index entry " + std::to_string(i);
    // An entry needs room for at least its block number and a terminating zero byte.
    if (end - p < nb + 1) fail(p, which + " runs past the index region");
    DicIndexEntry e;
    e.offset = p;
    e.block_number = nb == 4 ? b.u32(p) : b.u16(p);
    const std::size_t z = b.find_zero(p + nb, end);
    if (z == end) fail(p, which + " has no terminator in the region");
    e.headword = b.slice(p + nb, z - (p + nb));
    if (e.headword.size() > HEADWORD_LIMIT)
      fail(p, which + " holds a headword of " + std::to_string(e.headword.size()) +
                  " bytes, over 1023");
    d.index.push_back(std::move(e));
    p = z + 1;
  }
  d.index_stream_length = p - HEADER;
  // index_flushes counts the whole units the entries fill, rounded down.
  d.index_flushes = static_cast<std::uint32_t>(d.index_stream_length / UNIT);
  // The stream plus 4 zero bytes, rounded up to units. For example, 1020 bytes give (1024 + 1023)
  // / 1024 = 1 block, while 1021 bytes give 2048 / 1024 = 2 blocks.
  const std::size_t expected = (d.index_stream_length + 4 + UNIT - 1) / UNIT;
  if (d.header.index_blocks != expected)
    fail(148, "index_blocks is " + std::to_string(d.header.index_blocks) + " but the " +
                  std::to_string(d.index_stream_length) +
                  " bytes of index entries and 4 zero bytes need " + std::to_string(expected));
  expect_zeros(b, p, end, "index region after the last entry");
  // Block numbers are cumulative unit offsets, so the last one is the largest. The wide form is
  // required exactly when it reaches 32768, and an empty index requires index_32bit 0.
  const bool four = !d.index.empty() && d.index.back().block_number >= 32768;
  if (d.header.index_32bit != (four ? 1 : 0))
    fail(182, "index_32bit is " + std::to_string(d.header.index_32bit) + " but the last block "
              "number is " + std::to_string(d.index.empty() ? 0 : d.index.back().block_number));
  d.data_offset = end;
}

// The texts decoded, within their limits, and the stored headword's key as
// kelm makes it.
void check_texts(DicRecord& r, const std::string& where) {
  struct Text {
    const std::string* bytes;
    std::size_t limit;
    const char* name;
  };
  // Each entry points into r, so the loop checks the record's own strings without copying them.
  const Text texts[] = {{&r.headword, HEADWORD_LIMIT, "headword"},
                        {&r.translation, TEXT_LIMIT, "translation"},
                        {&r.example, TEXT_LIMIT, "example"},
                        {&r.pronunciation, PRONUNCIATION_LIMIT, "pronunciation"}};
  std::u32string headword;
  for (const Text& t : texts) {
    std::u32string points;
    if (!decode_points(*t.bytes, points))
      fail(r.offset, where + ": its " + t.name + " does not decode as BOCU-1 by code point");
    // A high surrogate directly followed by a low one means a UTF-16 pair was encoded as two code
    // points instead of one.
    for (std::size_t i = 1; i < points.size(); ++i)
      if (points[i - 1] >= 0xD800 && points[i - 1] < 0xDC00 && points[i] >= 0xDC00 &&
          points[i] < 0xE000)
        fail(r.offset, where + ": its " + t.name + " holds a pair written as two code points");
    // The size limit applies to the encoded bytes and is tested only after decoding succeeds, so a
    // decoding error is reported first.
    if (t.bytes->size() > t.limit)
      fail(r.offset, where + ": its " + t.name + " of " + std::to_string(t.bytes->size()) +
                         " bytes is over " + std::to_string(t.limit));
    if (t.bytes == &r.headword) headword = points;
  }
  // The key stands before the first TAB: the headword with A-Z lowered, or
  // a row's keyword. Without a TAB, A-Z only when the keyed form is too long.
  r.key = r.display = r.headword;
  // key and display both default to the whole headword and are split only when it contains a TAB.
  const std::size_t tab = r.headword.find('\t');
  if (tab != std::string::npos) {
    r.key = r.headword.substr(0, tab);
    r.display = r.headword.substr(tab + 1);
    return;
  }
  // Without a TAB, A-Z is allowed only when doubling the headword plus one byte would pass 1023. A
  // 511-byte headword gives 1023 and fails, while a 512-byte one gives 1025 and passes.
  if (std::none_of(headword.begin(), headword.end(), [](char32_t c) { return c >= U'A' && c <= U'Z'; }) ||
      2 * r.headword.size() + 1 > HEADWORD_LIMIT)
    return;
  fail(r.offset, where + ": its stored headword holds A-Z without the key kelm puts before it");
}

// One record at `p`, whose field must end by `limit` (the block's end).
DicRecord parse_record(const Bytes& b, std::size_t p, std::size_t limit, bool wide,
                       const std::string* previous, const std::string& where) {
  DicRecord r;
  r.offset = p;
  // A wide record's head is a 4-byte field_length followed by compress_length and attribute bytes;
  // a narrow one has a 2-byte length. In both cases field_length counts only the bytes after the
  // head.
  const std::size_t head = wide ? 6 : 4;
  const std::size_t at = wide ? p + 4 : p + 2;
  r.field_length = wide ? b.u32(p) : b.u16(p);
  r.compress_length = b.u8(at);
  r.attribute = b.u8(at + 1);
  const std::size_t body = p + head;
  const std::size_t end = body + r.field_length;
  if (end > limit)
    fail(p, where + " with field_length " + std::to_string(r.field_length) +
                " runs past its block (" + std::to_string(end - limit) + " bytes beyond)");
  const std::size_t z = b.find_zero(body, end);
  if (z == end) fail(body, where + ": headword has no terminator within field_length");
  // The first record of a block has no headword to share a prefix with, so its compress_length
  // must be 0.
  if (previous == nullptr && r.compress_length != 0)
    fail(at, where + " opens its block but has compress_length " +
                 std::to_string(r.compress_length));
  if (previous != nullptr && r.compress_length > previous->size())
    fail(at, where + " has compress_length " + std::to_string(r.compress_length) +
                 ", longer than the previous headword");
  // The full headword is the shared prefix taken from the previous headword followed by the stored
  // suffix, which ends at the first zero byte.
  r.headword = (previous != nullptr ? previous->substr(0, r.compress_length) : std::string()) +
               b.slice(body, z - body);
  if (previous != nullptr) {
    // compress_length must be the longest shared prefix, capped at 255 because it is one byte. If
    // the previous headword is "apple", compress 3 with suffix "ly" rebuilds "apply", which shares
    // 4 bytes, so the record fails; compress 4 with suffix "y" passes.
    const std::size_t shared = std::min<std::size_t>(shared_prefix(*previous, r.headword), 255);
    if (shared != r.compress_length)
      fail(at, where + " has compress_length " + std::to_string(r.compress_length) +
                   " but shares " + std::to_string(shared) + " bytes with the previous headword");
  }
  // The remaining fields are read from after the headword's terminator up to end. The attribute
  // offset is passed along with them.
  parse_fields(b, z + 1, end, at + 1, r, where);
  check_texts(r, where);
  return r;
}

// Units of a block of one ordinary record (stored whole, `whole` bytes).
std::size_t units_for(std::size_t whole) {
  // Four units serve while the unit-count word, the record and 2 spare bytes fit 4096 bytes;
  // beyond that the block is rounded up to whole units. For example, whole 4092 needs 4096 bytes
  // and gets 4 units, while whole 4093 needs 4097 bytes and gets 5.
  return 2 + whole + 2 <= ORDINARY_UNITS * UNIT ? ORDINARY_UNITS : (2 + whole + 2 + UNIT - 1) / UNIT;
}

// A block with 4-byte field lengths: one record, at least 4 zero bytes, no
// more units than that needs.
void parse_wide_block(const Bytes& b, DicBlock& blk, std::size_t block_end, const std::string& k) {
  // The record starts after the block's 2-byte unit-count word and is the only one in the block.
  DicRecord r = parse_record(b, blk.offset + 2, block_end, true, nullptr, "record 0 of block " + k);
  // The wide form is accepted only for a field too large for the 16-bit length.
  if (r.field_length <= SHORT_FIELD)
    fail(blk.offset, "wide data block " + k + " holds a record whose field of " +
                         std::to_string(r.field_length) + " bytes fits 16 bits");
  const std::size_t p = blk.offset + 2 + 6 + r.field_length;
  blk.used = p - blk.offset;
  blk.free = block_end - p;
  if (blk.free < 4)
    fail(p, "wide data block " + k + " leaves " + std::to_string(blk.free) +
                " free bytes after its record, fewer than 4");
  expect_zeros(b, p, block_end, "amari of data block " + k);
  // This rounds up the unit-count word, the head, the field and 4 zero bytes. For example, field
  // 70000 needs 70012 bytes, which gives 69 units of 1024, since 68 units hold only 69632.
  const std::size_t units = (2 + 6 + r.field_length + 4 + UNIT - 1) / UNIT;
  if (blk.unit_count != units)
    fail(blk.offset, "wide data block " + k + " has " + std::to_string(blk.unit_count) +
                         " units, not the " + std::to_string(units) + " its record needs");
  blk.records.push_back(std::move(r));
}

// An ordinary block: records as kelm places them, its size from its first.
void parse_block(const Bytes& b, DicBlock& blk, std::size_t block_end, const DicBlock* before,
                 const std::string& k) {
  const std::size_t capacity = std::size_t{blk.unit_count} * UNIT;
  std::size_t p = blk.offset + 2;
  std::size_t first_whole = 0;
  // Records continue until fewer than 4 bytes remain or a zero length word marks the free space.
  while (block_end - p >= 4 && b.u16(p) != 0) {
    const std::string where = "record " + std::to_string(blk.records.size()) + " of block " + k;
    const std::string* previous = blk.records.empty() ? nullptr : &blk.records.back().headword;
    DicRecord r = parse_record(b, p, block_end, false, previous, where);
    // whole is the record's size with its shared prefix written out in full, and it is this size
    // that the placement checks use.
    const std::size_t whole = 4 + r.field_length + r.compress_length;
    const std::size_t used = p - blk.offset;
    if (blk.records.empty()) {
      first_whole = whole;
      // A first record that would have fit, with 3 bytes to spare, in a preceding ordinary block
      // means the block was opened when it need not have been.
      if (before != nullptr && !before->wide && before->used + whole + 3 <= before->unit_count * UNIT)
        fail(p, where + " (" + std::to_string(whole) + " bytes) fits the block before");
    } else if (used + whole + 3 > capacity) {
      fail(p, where + " (" + std::to_string(whole) + " bytes) leaves fewer than 3 bytes of its "
                      "block free; kelm opens a new block for it");
    }
    // The cursor moves by the stored size, which excludes the shared prefix.
    p = r.offset + 4 + r.field_length;
    blk.records.push_back(std::move(r));
  }
  if (blk.records.empty()) fail(blk.offset + 2, "data block " + k + " holds no record");
  blk.used = p - blk.offset;
  blk.free = block_end - p;
  // A block with a single record may leave only 2 free bytes; a block with more records must leave
  // at least 3.
  if (blk.free < (blk.records.size() > 1 ? 3u : 2u))
    fail(p, "data block " + k + " leaves " + std::to_string(blk.free) +
                " free bytes after its records");
  expect_zeros(b, p, block_end, "amari of data block " + k);
  // An ordinary block's size depends only on its first record's whole size, as units_for computes
  // it.
  if (blk.unit_count != units_for(first_whole))
    fail(blk.offset, "data block " + k + " has " + std::to_string(blk.unit_count) +
                         " units, not the " + std::to_string(units_for(first_whole)) +
                         " kelm gives it for its first record of " + std::to_string(first_whole) +
                         " bytes");
}

void parse_blocks(const Bytes& b, ParsedDictionary& d) {
  // The counters are 64-bit so that summing up to 2^32 blocks of up to 32767 units each cannot
  // overflow.
  std::uint64_t next_block = 0;
  std::uint64_t records = 0;
  // There is one data block per index entry, each at the unit offset named by the sum of the unit
  // counts before it.
  for (std::uint32_t k = 0; k < d.header.index_entries32; ++k) {
    const std::string name = std::to_string(k);
    DicBlock blk;
    blk.block_number = static_cast<std::uint32_t>(next_block);
    blk.offset = d.data_offset + static_cast<std::size_t>(next_block) * UNIT;
    if (blk.offset + 2 > b.size()) fail(blk.offset, "file ends before data block " + name);
    // The low 15 bits of the leading word give the unit count, and the top bit marks the wide
    // form.
    blk.unit_count = b.u16(blk.offset) & 0x7FFF;
    blk.wide = (b.u16(blk.offset) & 0x8000) != 0;
    if (blk.unit_count == 0) fail(blk.offset, "data block " + name + " has unit_count 0");
    const std::size_t block_end = blk.offset + std::size_t{blk.unit_count} * UNIT;
    if (block_end > b.size()) fail(blk.offset, "data block " + name + " runs past the end of the file");
    if (blk.wide)
      parse_wide_block(b, blk, block_end, name);
    else
      parse_block(b, blk, block_end, d.blocks.empty() ? nullptr : &d.blocks.back(), name);
    records += blk.records.size();
    next_block += blk.unit_count;
    d.blocks.push_back(std::move(blk));
  }
  const std::size_t end = d.data_offset + static_cast<std::size_t>(next_block) * UNIT;
  // The file must end exactly where the last block ends, with no trailing bytes and no truncation.
  if (b.size() != end)
    fail(std::min(end, b.size()), "the file of " + std::to_string(b.size()) +
                                      " bytes does not end with its last data block at " +
                                      std::to_string(end));
  if (records != d.header.word_count)
    fail(160, "word_count is " + std::to_string(d.header.word_count) + " but the blocks hold " +
                  std::to_string(records) + " records");
  if (next_block != d.header.data_units32)
    fail(196, "data_units32 is " + std::to_string(d.header.data_units32) +
                  " but the blocks take " + std::to_string(next_block) + " units");
}

// Each index entry against its block; the stored headwords in ascending
// byte order.
void check_entries(const ParsedDictionary& d) {
  for (std::size_t i = 0; i < d.index.size(); ++i) {
    const DicIndexEntry& e = d.index[i];
    // d.blocks and d.index both come from loops over index_entries32, so index i lines up with
    // block i.
    if (e.block_number != d.blocks[i].block_number)
      fail(e.offset, "index entry " + std::to_string(i) + " names block " +
                         std::to_string(e.block_number) + ", but data block " + std::to_string(i) +
                         " has number " + std::to_string(d.blocks[i].block_number));
    // The index stores the first headword in full, which matches the block's first record because
    // that record has compress_length 0.
    if (e.headword != d.blocks[i].records.front().headword)
      fail(e.offset, "index entry " + std::to_string(i) +
                         " differs from the full headword of its block's first record");
  }
  const std::string* before = nullptr;
  for (const DicBlock& blk : d.blocks)
    for (const DicRecord& r : blk.records) {
      // Order runs across block boundaries and is non-strict, so equal consecutive headwords pass.
      if (before != nullptr && bytes_before(r.headword, *before))
        fail(r.offset, "the stored headword sorts before the one of the record before it");
      before = &r.headword;
    }
}

}  // namespace

ParsedDictionary parse_dictionary_v6(const std::string& file_bytes) {
  Bytes b(file_bytes);
  ParsedDictionary d;
  d.version = 6;
  d.unit = UNIT;
  d.file_size = file_bytes.size();
  // The steps run in a fixed order: the header supplies the counts and width for the index, the
  // index sets data_offset for the blocks, and check_entries needs both the index and the blocks.
  d.header = parse_header(b);
  parse_index(b, d);
  parse_blocks(b, d);
  check_entries(d);
  return d;
}

}  // namespace kelm_test
