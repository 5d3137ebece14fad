/*
 * Builds one entry's CSV or TSV row, or the header row, as UTF-16 units in a buffer the caller
 * supplies, with the columns in the same order in both. Each text field passes through put_field,
 * which encloses it in quotes only when needs_quotes finds the separator, a quote, a CR or an LF.
 * Numbers are written as digits without quotes. Writing never checks the buffer's room, so the
 * caller must size it with entry_row_capacity.
 */
#include "dump/entry_row.h"

#include <cstring>

namespace kelm {

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr char16_t QUOTE = u'"';
// The most fields in a row: the keyword column plus the seven named ones.
constexpr std::size_t FIELDS = 8;
// Room kept for the digits of each of the three numeric fields.
constexpr std::size_t NUMBER_UNITS = 2;

bool needs_quotes(const char16_t* s, std::size_t n, char16_t separator) {
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] == separator || s[i] == QUOTE || s[i] == CR || s[i] == LF) return true;
  return false;
}

// A field: as it is, or enclosed in quotes, its quotes doubled and, in CSV,
// its line breaks as CR LF.
char16_t* put_field(char16_t* o, const char16_t* s, std::size_t n, int table) {
  const char16_t separator = table == TABLE_CSV ? u',' : u'\t';
  if (!needs_quotes(s, n, separator)) {
    std::memcpy(o, s, n * sizeof(char16_t));
    return o + n;
  }
  *o++ = QUOTE;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c == QUOTE) {
      *o++ = QUOTE;
      *o++ = QUOTE;
    } else if (table == TABLE_CSV && (c == CR || c == LF)) {
      *o++ = CR;
      *o++ = LF;
      // A CR LF pair becomes a single CR LF, not two: "a\r\nb" stays "a\r\nb", while a lone "\n"
      // or "\r" becomes "\r\n".
      if (c == CR && i + 1 < n && s[i + 1] == LF) ++i;
    } else {
      *o++ = c;
    }
  }
  *o++ = QUOTE;
  return o;
}

char16_t* put_number(char16_t* o, unsigned v) {
  // Only two digits are written, e.g. 7 gives "7" and 12 gives "12".
  if (v >= 10) *o++ = static_cast<char16_t>(u'0' + v / 10);
  *o++ = static_cast<char16_t>(u'0' + v % 10);
  return o;
}

char16_t* put_ascii(char16_t* o, const char* s) {
  while (*s != '\0') *o++ = static_cast<char16_t>(*s++);
  return o;
}

}  // namespace

std::size_t entry_row_capacity(const DicEntry& e) {
  // Every unit doubled at most, two quotes and a separator a field.
  const std::size_t texts = e.key_length + e.headword_length + e.translation_length +
                            e.example_length + e.pronunciation_length;
  // Example: texts totalling 10 units give 2*10 + 3*8 + 3*2 = 50 units.
  return 2 * texts + 3 * FIELDS + 3 * NUMBER_UNITS;
}

std::size_t header_row(int table, bool keyword, char16_t* out) {
  const char* names = table == TABLE_CSV ? "word,trans,exp,level,memory,modify,pron"
                                         : "word\ttrans\texp\tlevel\tmemory\tmodify\tpron";
  char16_t* o = out;
  if (keyword) o = put_ascii(o, table == TABLE_CSV ? "keyword," : "keyword\t");
  o = put_ascii(o, names);
  return static_cast<std::size_t>(o - out);
}

std::size_t entry_row(const DicEntry& e, int table, bool keyword, char16_t* out) {
  const char16_t separator = table == TABLE_CSV ? u',' : u'\t';
  char16_t* o = out;
  if (keyword) {
    o = put_field(o, e.key, e.key_length, table);
    *o++ = separator;
  }
  o = put_field(o, e.headword, e.headword_length, table);
  *o++ = separator;
  o = put_field(o, e.translation, e.translation_length, table);
  *o++ = separator;
  // When has_example is false the length passed is 0, so an empty field is written whatever
  // example_length holds; the pronunciation field below follows the same rule.
  o = put_field(o, e.example, e.has_example ? e.example_length : 0, table);
  *o++ = separator;
  o = put_number(o, e.level);
  *o++ = separator;
  o = put_number(o, e.memorised ? 1 : 0);
  *o++ = separator;
  o = put_number(o, e.modified ? 1 : 0);
  *o++ = separator;
  o = put_field(o, e.pronunciation, e.has_pronunciation ? e.pronunciation_length : 0, table);
  return static_cast<std::size_t>(o - out);
}

}  // namespace kelm
