// Version-6 files laid out by hand, kelm's and the application's.
#include <algorithm>
#include <stdexcept>

#include "support/dic_image.h"

namespace kelm_test {

namespace {

// One unit of block space is 1024 bytes; block positions, block sizes and index sizes are all
// counted in these units.
constexpr std::size_t UNIT = 1024;
constexpr std::size_t HEADER = 1024;
// The largest field length a 2-byte size can hold; a longer record needs a wide block.
constexpr std::uint32_t SHORT_FIELD = 0xFFFF;

// Little-endian, low byte first: 0x1234 with 2 bytes gives 0x34 0x12.
void append_le(std::string& s, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A reference record never gets an extension, even when it has an example or items.
bool has_extension(const ImageRecord& r) {
  return !r.reference && (r.has_example || r.has_pronunciation || !r.items.empty());
}

// The bytes after the translation: its zero and the items, then 0x80.
std::string extension(const ImageRecord& r, bool wide) {
  // Without an extension the translation is the last field of the body, with no zero after it.
  if (!has_extension(r)) return std::string();
  std::string e(1, '\0');
  if (r.has_example) e += '\x01' + r.example + std::string(1, '\0');
  if (r.has_pronunciation) e += '\x02' + r.pronunciation + std::string(1, '\0');
  for (const ImageItem& item : r.items) {
    e.push_back(static_cast<char>(item.type));
    // A binary item (bit 0x10) has a size before its bytes, 4 bytes wide in a wide block, and no
    // trailing zero; a text item has no size and ends with a zero.
    if ((item.type & 0x10) != 0) append_le(e, static_cast<std::uint32_t>(item.bytes.size()), wide ? 4 : 2);
    e += item.bytes;
    if ((item.type & 0x10) == 0) e.push_back('\0');
  }
  e.push_back('\x80');
  return e;
}

// The headword prefix shared with the record before, capped at 255 because it is stored in one
// byte; the first record of a block shares nothing.
std::size_t shared_bytes(const std::string* before, const std::string& headword) {
  if (before == nullptr) return 0;
  std::size_t n = 0;
  while (n < before->size() && n < headword.size() && n < 255 && (*before)[n] == headword[n]) ++n;
  return n;
}

// The record is its field length (2 or 4 bytes, counting only the body), the shared count, the
// attribute byte, then the body; after the headword "ab", the headword "ac" stores shared 1 and
// the body "c", a zero, then the translation.
std::string record_bytes(const ImageRecord& r, const std::string* before, bool wide) {
  const std::size_t shared = shared_bytes(before, r.headword);
  std::string body = r.headword.substr(shared) + std::string(1, '\0') + r.translation +
                     extension(r, wide);
  std::string out;
  append_le(out, static_cast<std::uint32_t>(body.size()), wide ? 4 : 2);
  out.push_back(static_cast<char>(shared));
  // The else branch is the extension flag ORed with the marks, so apple's marks 0x22 with an
  // extension give 0x32.
  out.push_back(static_cast<char>(r.reference ? 0xFF : (has_extension(r) ? 0x10 : 0) | r.marks));
  return out + body;
}

// The block begins with its unit count, with bit 15 set when it is wide, and is zero-padded to
// unit_count * 1024 bytes; it throws when it is empty or when its records do not fit.
std::string block_bytes(const ImageBlock& blk) {
  if (blk.records.empty()) throw std::invalid_argument("a block needs a record");
  std::string b;
  append_le(b, blk.unit_count | (blk.wide ? 0x8000u : 0u), 2);
  const std::string* before = nullptr;
  for (const ImageRecord& r : blk.records) {
    b += record_bytes(r, before, blk.wide);
    before = &r.headword;
  }
  if (b.size() > std::size_t{blk.unit_count} * UNIT)
    throw std::invalid_argument("records overflow their block");
  b.resize(std::size_t{blk.unit_count} * UNIT, '\0');
  return b;
}

// The data region: each block where it lies, free blocks with their links.
std::string data_region(const std::vector<ImageBlock>& blocks, const ImageStyle& style,
                        std::vector<std::uint32_t>& numbers) {
  std::string data;
  std::size_t next = 0;
  // Grows the region with zeros as needed, so any gap between blocks reads as zero bytes.
  auto put = [&data](std::size_t unit, const std::string& bytes) {
    if (data.size() < unit * UNIT + bytes.size()) data.resize(unit * UNIT + bytes.size(), '\0');
    data.replace(unit * UNIT, bytes.size(), bytes);
  };
  for (const ImageBlock& blk : blocks) {
    // A block without a position follows the end of the block before; numbers receives each
    // block's unit in block order, which the index then uses.
    const std::size_t at = blk.at >= 0 ? static_cast<std::size_t>(blk.at) : next;
    numbers.push_back(static_cast<std::uint32_t>(at));
    put(at, block_bytes(blk));
    next = at + blk.unit_count;
  }
  const std::vector<std::uint32_t>& free = style.free_blocks;
  // Free blocks are written after the data blocks, so one placed over a data block overwrites it;
  // each holds 2 zero bytes and the unit of the next free block, with 0xFFFFFFFF in the last.
  for (std::size_t k = 0; k < free.size(); ++k) {
    std::string f(2, '\0');
    append_le(f, k + 1 < free.size() ? free[k + 1] : 0xFFFFFFFFu, 4);
    f += std::string(UNIT - 6, '\xAA');  // what the block held before it was freed
    put(free[k], f);
  }
  return data;
}

std::string index_region(const std::vector<ImageBlock>& blocks,
                         const std::vector<std::uint32_t>& numbers, const ImageStyle& style,
                         int& number_bytes) {
  const std::uint32_t last = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
  // Uses the style's width if it is given; otherwise 4 bytes when the highest block number is
  // 32768 or more, else 2.
  number_bytes = style.number_bytes != 0 ? style.number_bytes : last >= 32768 ? 4 : 2;
  std::string index;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    append_le(index, numbers[k], number_bytes);
    // Each entry is the block number followed by the first record's stored headword and a zero.
    index += blocks[k].records.front().headword + std::string(1, '\0');
  }
  // Rounds up with room for 4 zero bytes, so 1021 bytes of entries need (1021 + 4 + 1023) / 1024 =
  // 2 units; the style can ask for more, never fewer.
  const std::size_t needed = (index.size() + 4 + UNIT - 1) / UNIT;
  index.resize(std::max<std::size_t>(needed, style.index_blocks) * UNIT, '\0');
  return index;
}

void put_le(std::string& s, std::size_t at, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) s[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The word count sums the records, and the unit count sums the block sizes, which leaves out free
// blocks and gaps.
std::string header(const std::vector<ImageBlock>& blocks, const ImageStyle& style,
                   std::size_t index_bytes, int number_bytes) {
  std::string h(13, ' ');
  h += "=============== Dictionary for PDIC ===============";
  h += std::string(7, ' ') + "\x81\x40" + std::string(7, ' ');
  h.resize(HEADER, '\0');
  std::uint32_t words = 0, units = 0;
  for (const ImageBlock& blk : blocks) {
    words += static_cast<std::uint32_t>(blk.records.size());
    units += blk.unit_count;
  }
  put_le(h, 140, style.version, 2);
  put_le(h, 142, 1024, 2);
  put_le(h, 146, 1024, 2);
  put_le(h, 148, static_cast<std::uint32_t>(index_bytes / UNIT), 2);
  put_le(h, 150, 1024, 2);
  put_le(h, 154, 0xFFFF, 2);
  put_le(h, 160, words, 4);
  h[165] = static_cast<char>(style.type_flags);
  h[166] = 1;
  h[167] = 0x20;
  h[182] = number_bytes == 4 ? 1 : 0;
  put_le(h, 184, static_cast<std::uint32_t>(style.extended_header.size()), 4);
  put_le(h, 188, style.free_blocks.empty() ? 0xFFFFFFFFu : style.free_blocks.front(), 4);
  put_le(h, 192, static_cast<std::uint32_t>(blocks.size()), 4);
  put_le(h, 196, units, 4);
  // The ident is zero-padded or cut to exactly 8 bytes.
  h.replace(216, 8, (style.ident + std::string(8, '\0')).substr(0, 8));
  return h;
}

}  // namespace

// The data is built first to learn the block numbers, then the index, whose size and number width
// the header needs.
std::string build_dictionary_image_v6(const std::vector<ImageBlock>& blocks,
                                      const ImageStyle& style) {
  std::vector<std::uint32_t> numbers;
  const std::string data = data_region(blocks, style, numbers);
  int number_bytes = 2;
  const std::string index = index_region(blocks, numbers, style, number_bytes);
  return header(blocks, style, index.size(), number_bytes) + style.extended_header + index + data;
}

std::vector<ImageBlock> kelm_blocks_v6(const std::vector<ImageRecord>& records) {
  std::vector<ImageBlock> blocks;
  std::size_t used = 0;
  bool open = false;
  for (const ImageRecord& r : records) {
    // The size is that of an uncompressed record with a 2-byte field length; whole - 4 is its
    // field length.
    const std::size_t whole = 4 + r.headword.size() + 1 + r.translation.size() +
                              extension(r, false).size();
    // A record whose field does not fit 16 bits gets a wide block of its own, sized for the
    // block's unit count, its 6-byte prefix, the body and 4 more bytes; clearing open makes the
    // next record start a new block.
    if (whole - 4 > SHORT_FIELD) {
      ImageBlock b;
      b.wide = true;
      b.unit_count = static_cast<std::uint16_t>((2 + 6 + (whole - 4) + 4 + UNIT - 1) / UNIT);
      b.records.push_back(r);
      blocks.push_back(b);
      open = false;
      continue;
    }
    // The fit test uses the record's uncompressed size, while used grows only by its compressed
    // size.
    if (open && used + whole + 3 <= std::size_t{blocks.back().unit_count} * UNIT) {
      used += whole - shared_bytes(&blocks.back().records.back().headword, r.headword);
      blocks.back().records.push_back(r);
      continue;
    }
    ImageBlock b;
    // For example, whole = 5000 does not fit 4 units, so the block gets (2 + 5000 + 2 + 1023) /
    // 1024 = 5 units.
    b.unit_count = static_cast<std::uint16_t>(2 + whole + 2 <= 4 * UNIT ? 4 : (2 + whole + 2 + UNIT - 1) / UNIT);
    b.records.push_back(r);
    blocks.push_back(b);
    used = 2 + whole;
    open = true;
  }
  return blocks;
}

ImageStyle application_style() {
  ImageStyle s;
  s.version = 0x0610;
  s.extended_header = std::string("\x0E\x00pdic-ext", 10) + std::string(1, '\0') + "abcd" +
                      std::string(1024 - 15, '\0');
  s.index_blocks = 3;
  // The header points to unit 0, which links to unit 5; the blocks then fill units 1-4, 6-7 and 8
  // onward around them.
  s.free_blocks = {0, 5};
  s.ident = "appIdent";
  return s;
}

std::vector<ImageBlock> application_blocks() {
  ImageRecord apple = image_record(ascii_bocu1("apple\tApple"), ascii_bocu1("t1"), ascii_bocu1("e1"));
  apple.has_pronunciation = true;
  apple.pronunciation = ascii_bocu1("ap");
  apple.marks = 0x22;
  ImageRecord reference = image_record(ascii_bocu1("for\ttake A for B"), "");
  reference.reference = true;
  ImageRecord pear = image_record(ascii_bocu1("pear"), ascii_bocu1("t3"));
  // Types 0x14 and 0x51 carry bit 0x10 and are stored with a size; 0x03 is text that ends with a
  // zero.
  pear.items = {{0x14, "\x02linkdata"}, {0x03, ascii_bocu1("other")},
                {0x51, std::string("\x03zip\x00\x01", 6)}};
  ImageRecord take = image_record(ascii_bocu1("regard\ttake A for B"), ascii_bocu1("t4"));
  // With has_example false, the pronunciation and the example are written as plain items in this
  // order, so the pronunciation comes first.
  take.items = {{0x02, ascii_bocu1("p4")}, {0x01, ascii_bocu1("e4")}};
  ImageRecord wide = image_record(ascii_bocu1("zz"), ascii_bocu1(std::string(70000, 'W')));
  wide.items = {{0x14, std::string(70000, '\x07')}};
  ImageBlock b0{2, {apple, reference, pear}};
  b0.at = 6;
  ImageBlock b1{4, {take}};
  b1.at = 1;
  // Its 70000-byte fields push the field length past 0xFFFF, so the block must be wide, with
  // 4-byte sizes.
  ImageBlock b2{138, {wide}};
  b2.wide = true;
  b2.at = 8;
  return {b0, b1, b2};
}

std::string kelm_stored_headword(const std::string& ascii_headword) {
  std::string key = ascii_headword;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  // ASCII takes a byte a character, the key as many as the headword.
  if (key == ascii_headword || 2 * key.size() + 1 > 1023) return ascii_bocu1(ascii_headword);
  return ascii_bocu1(key + "\t" + ascii_headword);
}

}  // namespace kelm_test
