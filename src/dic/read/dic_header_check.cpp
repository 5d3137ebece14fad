// The header is compared with the one kelm would write for the same counts
// and identifier: the first byte that differs names its field. The version
// decides which header that is.
#include "dic/read/dic_header_check.h"

#include <algorithm>
#include <iterator>

#include "dic/layout/dic_format.h"

namespace kelm {

namespace {

// check_text_line compares offsets 0 to 80 with kelm's own header; FIELDS_V5 takes over from
// offset 81.
constexpr std::size_t TEXT_LINE = 81;  // 80 characters and a zero
// The search for the title words looks only in bytes 0 to 99; n is at least VERSION_END by then,
// so all of them exist.
constexpr std::size_t TEXT_FIELD = 100;
constexpr std::size_t VERSION_AT = 140;
// The least n that holds the two-byte version: check_dic_header needs this many bytes before it
// reads it, and bytes[141] is its high byte, the major version.
constexpr std::size_t VERSION_END = VERSION_AT + 2;
constexpr std::size_t TYPE_AT = 165;
// A bit of type_flags at TYPE_AT; a set bit stops the check before any field is compared.
constexpr std::uint8_t ENCRYPTED = 0x40;
constexpr std::uint32_t ID_FIRST = 0x12345678u;
constexpr std::uint32_t ID_SECOND = 0x9ABCDEF0u;
// check_id accepts base to base + 0x7FFF; the unsigned subtraction wraps for smaller values, so
// 0x12345677 gives 0xFFFFFFFF and is refused, while 0x1234D677 gives 0x7FFF and passes.
constexpr std::uint32_t ID_RANGE = 0x7FFFu;
// Searched for without its closing zero (sizeof minus one).
constexpr char TITLE_WORDS[] = "Dictionary for PDIC";

// In offset order, so the first field reported is the lowest differing one. Offsets 140-141,
// 148-149, 160-163, 192-199 and 216-223 are missing: the version is checked on its own, and the
// counts and identifier are copied into the expected header from the file itself.
constexpr DicHeaderField FIELDS_V5[] = {
    {81, 19, "the bytes after the header text", ""},
    {100, 40, "the title", ""},
    {142, 2, "headword_max", ""},
    {144, 2, "translation_max", ""},
    {146, 2, "unit_size", ""},
    {150, 2, "header_length", ""},
    {152, 2, "the word at 152", ""},
    {154, 2, "free_block", ""},
    {156, 2, "index_entries", " (the low 16 bits of index_entries32)"},
    {158, 2, "data_units", " (the low 16 bits of data_units32)"},
    {164, 1, "the byte at 164", ""},
    {165, 1, "type_flags", ""},
    {166, 1, "attribute_length", ""},
    {167, 1, "system_code", ""},
    {168, 14, "the bytes 168 to 181", ""},
    {182, 1, "index_32bit", ""},
    {183, 5, "the bytes 183 to 187", ""},
    {188, 4, "free_block32", ""},
    {200, 16, "the bytes 200 to 215", ""},
    {224, 32, "the bytes 224 to 255", ""},
};

const char* plural_s(unsigned long long n) { return n == 1 ? "" : "s"; }

int truncated(std::size_t n, std::uint32_t header_size, DicProblem& p) {
  return dic_problem(p, DIC_TRUNCATED, -1, n,
                     "the file ends after %zu byte%s, inside the %u-byte header", n, plural_s(n),
                     header_size);
}

int check_id(const unsigned char* bytes, std::size_t at, std::uint32_t base, DicProblem& p) {
  const std::uint32_t id = header_le(bytes + at, 4);
  if (id - base <= ID_RANGE) return 0;
  return dic_problem(p, DIC_DICTIONARY_ID, -1, at,
                     "header: dictionary_id word at offset %zu is 0x%08X, expected 0x%08X to "
                     "0x%08X",
                     at, id, base, base + ID_RANGE);
}

// The text line kelm writes; a version-6 file that is only read may carry
// the line's words spaced otherwise.
int check_text_line(const unsigned char* bytes, std::size_t n, int hold, const unsigned char* line,
                    DicProblem& p) {
  // Bounded by n so that a short file is judged on the bytes it has; a few matching bytes pass
  // here and are then reported as truncated.
  for (std::size_t i = 0; i < TEXT_LINE && i < n; ++i) {
    if (bytes[i] == line[i]) continue;
    // Only a file held as read, with a version high byte of 6 and the title words somewhere in
    // bytes 0 to 99, escapes; the && order keeps bytes[141] from being read when n is below 142.
    const bool other_spacing =
        hold == DIC_HOLD_READ && n >= VERSION_END && bytes[VERSION_AT + 1] == 6 &&
        std::search(bytes, bytes + TEXT_FIELD, TITLE_WORDS, TITLE_WORDS + sizeof TITLE_WORDS - 1) !=
            bytes + TEXT_FIELD;
    // The first mismatch settles it, so the rest of the line goes unchecked.
    if (other_spacing) return 0;
    return dic_problem(p, DIC_NOT_A_DICTIONARY, -1, i,
                       "not a dictionary: byte 0x%02X at offset %zu, where a dictionary's "
                       "header text has 0x%02X",
                       bytes[i], i, line[i]);
  }
  return 0;
}

// The version's layout; nullptr after a problem.
const DicLayout* check_version(const unsigned char* bytes, DicProblem& p) {
  const std::uint32_t version = header_le(bytes + VERSION_AT, 2);
  const DicLayout* layout = layout_of_version(static_cast<std::uint16_t>(version));
  // The high byte: 0x0612 gives major 6, which picks the message's earlier or later wording.
  const unsigned major = version >> 8;
  if (layout == nullptr) {
    dic_problem(p, DIC_VERSION, -1, VERSION_AT,
                "header: format version 0x%04X at offset %zu (%s %u), which this program does "
                "not read; it reads versions 5 (0x0500) and 6 (0x0600 to 0x06FF)",
                version, VERSION_AT, major < 5 ? "an earlier format, version" : "a later format, version",
                major);
    return nullptr;
  }
  return layout;
}

// Held to kelm's layout, the version kelm writes of the layout's.
int check_kelm_version(const unsigned char* bytes, const DicLayout& layout, DicProblem& p) {
  const std::uint32_t version = header_le(bytes + VERSION_AT, 2);
  // Exact: under DIC_HOLD_KELM a version-6 file carrying any other minor version is refused.
  if (version == layout.header_version) return 0;
  return dic_problem(p, DIC_VERSION, -1, VERSION_AT,
                     "header: format version 0x%04X at offset %zu, expected 0x%04X (version %d "
                     "as kelm writes it)",
                     version, VERSION_AT, layout.header_version, layout.version);
}

// Because the counts and the identifier come from the file, they always match; the comparison then
// holds every other byte to what serialize_header writes from h, which check_dic_header has
// already initialized.
int check_v5(const unsigned char* bytes, DicHeader& h, DicHeaderCounts& counts, DicProblem& p) {
  // The header kelm writes for this file's counts and identifier.
  counts.index_blocks = header_le(bytes + 148, 2);
  counts.word_count = header_le(bytes + 160, 4);
  counts.index_entries = header_le(bytes + 192, 4);
  counts.data_units = header_le(bytes + 196, 4);
  h.index_blocks = static_cast<std::uint16_t>(counts.index_blocks);
  h.word_count = counts.word_count;
  h.index_entries32 = counts.index_entries;
  // The 16-bit field must be the low half of the 32-bit count: index_entries32 0x00012345 expects
  // 0x2345 at 156.
  h.index_entries = static_cast<std::uint16_t>(counts.index_entries & 0xFFFFu);
  h.data_units32 = counts.data_units;
  h.data_units = static_cast<std::uint16_t>(counts.data_units & 0xFFFFu);
  h.dictionary_id[0] = header_le(bytes + 216, 4);
  h.dictionary_id[1] = header_le(bytes + 220, 4);
  unsigned char expected[HEADER_SIZE];
  serialize_header(h, expected);
  if (compare_header_fields(bytes, expected, FIELDS_V5, std::size(FIELDS_V5), p) < 0) return -1;
  // The identifier is range-checked only after the fields, so a field problem is reported first.
  if (check_id(bytes, 216, ID_FIRST, p) < 0 || check_id(bytes, 220, ID_SECOND, p) < 0) return -1;
  counts.index_start = HEADER_SIZE;
  // The data region begins index_blocks whole units after the header.
  counts.data_start = HEADER_SIZE + std::uint64_t{counts.index_blocks} * UNIT;
  counts.number_bytes = 4;
  return 0;
}

}  // namespace

// Little-endian, read from the last byte down: the bytes 00 05 with size 2 give 0x0500. Size must
// be at most 4.
std::uint32_t header_le(const unsigned char* p, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = size; i-- > 0;) v = v << 8 | p[i];
  return v;
}

// Stops at the first differing byte. A field of one to four bytes is reported as a whole number,
// at its own offset; a longer run is reported by the single byte, at that byte's offset.
int compare_header_fields(const unsigned char* bytes, const unsigned char* expected,
                          const DicHeaderField* fields, std::size_t count, DicProblem& p) {
  for (std::size_t k = 0; k < count; ++k) {
    const DicHeaderField& f = fields[k];
    for (std::size_t i = f.at; i < f.at + f.size; ++i) {
      if (bytes[i] == expected[i]) continue;
      if (f.size <= 4)
        return dic_problem(p, DIC_HEADER_FIELD, -1, f.at,
                           "header: %s at offset %zu is 0x%0*X, expected 0x%0*X%s", f.name, f.at,
                           static_cast<int>(2 * f.size), header_le(bytes + f.at, f.size),
                           static_cast<int>(2 * f.size), header_le(expected + f.at, f.size),
                           f.note);
      return dic_problem(p, DIC_HEADER_FIELD, -1, i,
                         "header: byte 0x%02X at offset %zu in %s, expected zero", bytes[i], i,
                         f.name);
    }
  }
  return 0;
}

// The order matters: the text line comes first, so that a file that is not a dictionary is not
// reported as a bad version; the version comes before the length check because the header size
// depends on the layout.
int check_dic_header(const unsigned char* bytes, std::size_t n, int hold, DicHeaderCounts& counts,
                     DicProblem& p) {
  if (n == 0) return dic_problem(p, DIC_EMPTY, -1, 0, "the file is empty, not a dictionary");
  DicHeader h;
  // Serialized only for its text line here; h is then handed on to check_v5, which fills in the
  // counts.
  init_header(h, 0);
  unsigned char line[HEADER_SIZE];
  serialize_header(h, line);
  if (check_text_line(bytes, n, hold, line, p) < 0) return -1;
  if (n < VERSION_END) return truncated(n, HEADER_SIZE, p);
  const DicLayout* layout = check_version(bytes, p);
  if (layout == nullptr) return -1;
  // The layout's header size may be larger than what the text-line and version checks needed.
  if (n < layout->header_size) return truncated(n, layout->header_size, p);
  // Checked before the kelm version and the fields, so an encrypted file is reported as encrypted
  // rather than as a field mismatch.
  if ((bytes[TYPE_AT] & ENCRYPTED) != 0)
    return dic_problem(p, DIC_ENCRYPTED, -1, TYPE_AT,
                       "header: type_flags 0x%02X at offset %zu marks the dictionary as "
                       "encrypted, which this program cannot read",
                       bytes[TYPE_AT], TYPE_AT);
  if (hold == DIC_HOLD_KELM && check_kelm_version(bytes, *layout, p) < 0) return -1;
  counts.layout = layout;
  counts.version = static_cast<std::uint16_t>(header_le(bytes + VERSION_AT, 2));
  // Version 5 is held strictly under either hold.
  counts.lenient = hold == DIC_HOLD_READ && layout->version == 6;
  if (layout->version == 5) return check_v5(bytes, h, counts, p);
  return check_header_v6(bytes, counts.lenient, counts, p);
}

}  // namespace kelm
