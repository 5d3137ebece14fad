// The version-6 header: 1024 bytes. A file kelm wrote holds the fields kelm
// writes; any other writer's is read when its blocks are 1024 bytes and its
// block numbers take 2 or 4 bytes, its extended header passed over.
#include <cstring>
#include <iterator>

#include "dic/layout/dic_format.h"
#include "dic/read/dic_header_check.h"

namespace kelm {

namespace {

constexpr std::uint32_t HEADWORD_FIELD = 1024;  // headword_max as kelm writes it
constexpr std::size_t EXTENDED_AT = 184;

constexpr DicHeaderField FIELDS_V6[] = {
    {81, 19, "the bytes after the header text", ""},
    {100, 40, "the title", ""},
    {142, 2, "headword_max", ""},
    {144, 2, "translation_max", ""},
    {146, 2, "unit_size", ""},
    {150, 2, "header_length", ""},
    {152, 2, "the word at 152", ""},
    {154, 2, "free_block", ""},
    {156, 2, "index_entries", " (version 6 counts them in index_entries32)"},
    {158, 2, "data_units", " (version 6 counts them in data_units32)"},
    {164, 1, "the byte at 164", ""},
    {165, 1, "type_flags", ""},
    {166, 1, "attribute_length", ""},
    {167, 1, "system_code", ""},
    {168, 14, "the bytes 168 to 181", ""},
    {182, 1, "index_32bit", " (0: 2-byte block numbers, 1: 4-byte)"},
    {183, 1, "the byte at 183", ""},
    {184, 4, "extended_header", " (kelm writes no extended header)"},
    {188, 4, "free_block32", ""},
    {200, 16, "the bytes 200 to 215", ""},
    {224, 800, "the bytes 224 to 1023", ""},
};

// The header kelm writes with this file's counts and identifier.
void expected_header(const unsigned char* bytes, unsigned char* out) {
  std::memset(out, 0, DIC_HEADER_MAX);
  DicHeader h;
  init_header(h, 0);
  unsigned char v5[HEADER_SIZE];
  serialize_header(h, v5);
  std::memcpy(out, v5, 100);  // the text line
  put_u16le(out + 140, DIC_V6.header_version);
  put_u16le(out + 142, HEADWORD_FIELD);
  put_u16le(out + 146, DIC_V6.unit);
  std::memcpy(out + 148, bytes + 148, 2);  // index_blocks
  put_u16le(out + 150, DIC_V6.header_size);
  put_u16le(out + 154, 0xFFFF);
  std::memcpy(out + 160, bytes + 160, 4);  // word_count
  out[165] = 0x08;
  out[166] = 1;
  out[167] = 0x20;
  out[182] = bytes[182] <= 1 ? bytes[182] : 0;  // checked against the block numbers
  put_u32le(out + 188, 0xFFFFFFFFu);
  std::memcpy(out + 192, bytes + 192, 8);  // index_entries32, data_units32
  std::memcpy(out + 216, bytes + 216, 8);  // the identifier: any value
}

// What any writer's header must hold for the file to be read.
int check_readable(const unsigned char* bytes, DicProblem& p) {
  const DicHeaderField sizes[] = {{146, 2, "unit_size", ""}, {150, 2, "header_length", ""}};
  for (const DicHeaderField& f : sizes) {
    const std::uint32_t v = header_le(bytes + f.at, 2);
    if (v != DIC_V6.unit)
      return dic_problem(p, DIC_HEADER_FIELD, -1, f.at,
                         "header: %s at offset %zu is 0x%04X, expected 0x%04X (1024 in every "
                         "version-6 file)",
                         f.name, f.at, v, DIC_V6.unit);
  }
  if (bytes[182] > 1)
    return dic_problem(p, DIC_HEADER_FIELD, -1, 182,
                       "header: index_32bit at offset 182 is 0x%02X, expected 0 (2-byte block "
                       "numbers) or 1 (4-byte)",
                       bytes[182]);
  return 0;
}

}  // namespace

int check_header_v6(const unsigned char* bytes, bool lenient, DicHeaderCounts& counts,
                    DicProblem& p) {
  if (lenient) {
    if (check_readable(bytes, p) < 0) return -1;
  } else {
    unsigned char expected[DIC_HEADER_MAX];
    expected_header(bytes, expected);
    if (compare_header_fields(bytes, expected, FIELDS_V6, std::size(FIELDS_V6), p) < 0) return -1;
  }
  counts.index_blocks = header_le(bytes + 148, 2);
  counts.word_count = header_le(bytes + 160, 4);
  counts.index_entries = header_le(bytes + 192, 4);
  counts.data_units = header_le(bytes + 196, 4);
  counts.number_bytes = bytes[182] == 0 ? 2 : 4;
  counts.index_start = DIC_V6.header_size + std::uint64_t{header_le(bytes + EXTENDED_AT, 4)};
  counts.data_start = counts.index_start + std::uint64_t{counts.index_blocks} * DIC_V6.unit;
  return 0;
}

}  // namespace kelm
