// The header of the dictionary file and the dictionary without entries.
#include "dic/layout/dic_format.h"

#include <cstring>

#include "platform/env.h"

namespace kelm {

namespace {

// The magic text line: 80 characters, the two bytes being the Shift_JIS
// ideographic space.
constexpr char MAGIC_TEMPLATE[] =
    "             =============== Dictionary for PDIC ===============       %c%c       ";

// Added to the first and second generator draws to give the two halves of dictionary_id; a draw is
// 0 to 32767, so the first half lies between 0x12345678 and 0x1234D677.
constexpr std::uint32_t ID_BASE_FIRST = 0x12345678u;
constexpr std::uint32_t ID_BASE_SECOND = 0x9ABCDEF0u;

// SOURCE_DATE_EPOCH as a number: only decimal digits, at least one, and a
// value that fits 64 bits. The seed keeps its low 32 bits, as the clock does.
bool parse_epoch(const char* text, std::uint32_t& seed) {
  // A null or empty value is not a number, so the seed then comes from the clock.
  if (text == nullptr || *text == '\0') return false;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
    // The check runs before the multiply: value * 10 + digit passes UINT64_MAX exactly when value
    // > (UINT64_MAX - digit) / 10, so "18446744073709551616" is refused at its last digit.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Only the low 32 bits are kept: 4294967297 gives seed 1.
  seed = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

int crand_next(std::uint32_t& state) {
  // Example: from state 0 the state becomes 2531011 (0x269EC3), and the draw is 0x26, which is 38.
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

void init_header(DicHeader& h, std::uint32_t seed) {
  // Zeroing first leaves every byte that no assignment below sets at zero, including the title and
  // the bytes after the magic line.
  std::memset(&h, 0, sizeof h);
  // The two %c become 0x81 0x40; the line is shorter than the 100-byte field, so zeros follow it.
  std::snprintf(h.header_text, sizeof h.header_text, MAGIC_TEMPLATE, 0x81, 0x40);
  h.version = FORMAT_VERSION;
  h.headword_max = HEADWORD_MAX;
  h.translation_max = 10000;
  h.unit_size = UNIT;
  h.index_blocks = MIN_INDEX_BLOCKS;
  h.header_length = HEADER_SIZE;
  h.free_block = 0xFFFF;
  h.type_flags = 0x08;
  h.attribute_length = 1;
  h.system_code = 0x20;
  h.index_32bit = 1;
  h.free_block32 = 0xFFFFFFFFu;
  // The generator works on a copy of seed, so the same seed always gives the same two identifier
  // halves.
  std::uint32_t state = seed;
  h.dictionary_id[0] = static_cast<std::uint32_t>(crand_next(state)) + ID_BASE_FIRST;
  h.dictionary_id[1] = static_cast<std::uint32_t>(crand_next(state)) + ID_BASE_SECOND;
}

std::uint32_t dictionary_seed(bool* fixed) {
  std::uint32_t seed = 0;
  const bool from_epoch = parse_epoch(get_env("SOURCE_DATE_EPOCH"), seed);
  if (fixed != nullptr) *fixed = from_epoch;
  // The clock is read only when SOURCE_DATE_EPOCH did not parse.
  return from_epoch ? seed : now_seconds();
}

void init_header_v6(DicHeader& h, const unsigned char ident[8]) {
  std::memset(&h, 0, sizeof h);
  std::snprintf(h.header_text, sizeof h.header_text, MAGIC_TEMPLATE, 0x81, 0x40);
  h.version = DIC_V6.header_version;
  h.headword_max = 1024;
  h.translation_max = 0;  // 262144 does not fit the field
  h.unit_size = static_cast<std::uint16_t>(DIC_V6.unit);
  h.header_length = static_cast<std::uint16_t>(DIC_V6.header_size);
  h.free_block = 0xFFFF;
  h.type_flags = 0x08;
  h.attribute_length = 1;
  h.system_code = 0x20;
  h.free_block32 = 0xFFFFFFFFu;
  for (int k = 0; k < 2; ++k) {
    // Each four bytes of ident are read little-endian into one half. serialize_header writes them
    // back little-endian at 216 and 220, so the file holds ident's eight bytes in their order.
    h.dictionary_id[k] = static_cast<std::uint32_t>(ident[4 * k]) |
                         static_cast<std::uint32_t>(ident[4 * k + 1]) << 8 |
                         static_cast<std::uint32_t>(ident[4 * k + 2]) << 16 |
                         static_cast<std::uint32_t>(ident[4 * k + 3]) << 24;
  }
}

std::uint64_t index_stream_v6(const DicCounts& c, bool short_block_numbers) {
  // Each data block has one index entry, and its block number shrinks from 4 bytes to 2. Example:
  // 1000 blocks and 30000 index bytes give 28000.
  const std::uint64_t narrowed = short_block_numbers ? 2 * static_cast<std::uint64_t>(c.data_blocks) : 0;
  return static_cast<std::uint64_t>(c.index_bytes) - narrowed;
}

void complete_header_v6(DicHeader& h, const DicCounts& c, std::uint32_t index_blocks,
                        bool short_block_numbers) {
  h.index_blocks = static_cast<std::uint16_t>(index_blocks);
  h.word_count = static_cast<std::uint32_t>(c.word_count);
  // Version 6 leaves the 16-bit counts at zero and gives the entries and units only in the 32-bit
  // fields.
  h.index_entries = 0;
  h.data_units = 0;
  h.index_entries32 = static_cast<std::uint32_t>(c.data_blocks);
  h.data_units32 = static_cast<std::uint32_t>(c.next_block);
  h.index_32bit = short_block_numbers ? 0 : 1;
}

std::uint32_t index_blocks_for(std::int32_t index_flushes) {
  // Example: 2 flushes give 4 blocks; 10 flushes give 11, one more than the full blocks written.
  if (index_flushes < MIN_INDEX_BLOCKS) return MIN_INDEX_BLOCKS;
  return static_cast<std::uint32_t>(index_flushes) + 1;
}

std::int64_t block_units_for(std::int64_t record_bytes, std::uint32_t default_units) {
  const std::int64_t alone = record_bytes + 2;  // with the block's unit_count
  const std::int64_t ordinary = static_cast<std::int64_t>(default_units) * UNIT;
  // Example with 10 default units (2560 bytes): a 200-byte record gives alone 202, so it takes 10
  // units; a 300-byte record gives alone 302, which is over 256, so it takes (302 + 2 + 255) / 256
  // = 2 units.
  if (alone > UNIT || alone + 2 > ordinary) return (alone + 2 + UNIT - 1) / UNIT;
  return default_units;
}

int complete_header(DicHeader& h, const DicCounts& c) {
  std::uint32_t blocks = index_blocks_for(c.index_flushes);
  // It returns before any field is written, so h is unchanged on -6.
  if (blocks > INDEX_BLOCKS_MAX) return -6;
  std::uint32_t entries = static_cast<std::uint32_t>(c.data_blocks);
  std::uint32_t units = static_cast<std::uint32_t>(c.next_block);
  h.index_blocks = static_cast<std::uint16_t>(blocks);
  h.word_count = static_cast<std::uint32_t>(c.word_count);
  h.index_entries32 = entries;
  // The 16-bit fields keep only the low bits: 70000 entries store 4464 there.
  h.index_entries = static_cast<std::uint16_t>(entries & 0xFFFFu);
  h.data_units32 = units;
  h.data_units = static_cast<std::uint16_t>(units & 0xFFFFu);
  return 0;
}

void serialize_header(const DicHeader& h, unsigned char out[HEADER_SIZE]) {
  std::memset(out, 0, HEADER_SIZE);
  // The offsets are fixed: 100 bytes of text at 0, 40 of title at 100, the 16-bit fields from 140;
  // bytes between fields stay zero from the memset.
  std::memcpy(out + 0, h.header_text, sizeof h.header_text);
  std::memcpy(out + 100, h.title, sizeof h.title);
  put_u16le(out + 140, h.version);
  put_u16le(out + 142, h.headword_max);
  put_u16le(out + 144, h.translation_max);
  put_u16le(out + 146, h.unit_size);
  put_u16le(out + 148, h.index_blocks);
  put_u16le(out + 150, h.header_length);
  put_u16le(out + 154, h.free_block);
  put_u16le(out + 156, h.index_entries);
  put_u16le(out + 158, h.data_units);
  put_u32le(out + 160, h.word_count);
  out[165] = h.type_flags;
  out[166] = h.attribute_length;
  out[167] = h.system_code;
  out[182] = h.index_32bit;
  put_u32le(out + 188, h.free_block32);
  put_u32le(out + 192, h.index_entries32);
  put_u32le(out + 196, h.data_units32);
  put_u32le(out + 216, h.dictionary_id[0]);
  put_u32le(out + 220, h.dictionary_id[1]);
}

}  // namespace kelm
