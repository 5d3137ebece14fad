#include "sort/table_entry.h"

#include <algorithm>
#include <array>

#include "dic/write/bocu1.h"
#include "dic/write/search_key.h"

namespace kelm {

namespace {

constexpr const char* COLUMN_NAMES[COLUMN_COUNT] = {"keyword", "word",   "trans",  "exp",
                                                    "level",   "memory", "modify", "pron"};

using Text = std::u16string_view;

Text field_text(const TableRow& row, std::size_t k) {
  const TableField& f = row.fields[k];
  return Text(row.units.data() + f.start, f.length);
}

// The field's text as a column name: ASCII letters lowered, spaces around it
// dropped; empty when it holds anything else.
std::string column_name(Text t) {
  while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
  std::string name;
  for (char16_t u : t) {
    if (u >= 0x80) return "";
    name.push_back(static_cast<char>(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u));
  }
  return name;
}

std::string shown(Text t) {
  std::string s;
  for (char16_t u : t) s.push_back(u < 0x80 ? static_cast<char>(u) : '?');
  return s;
}

// A number field: empty is 0; otherwise decimal digits up to `most`. -1 for
// anything else.
int small_number(Text t, int most) {
  if (t.empty()) return 0;
  if (t.size() > 2) return -1;
  int v = 0;
  for (char16_t u : t) {
    if (u < u'0' || u > u'9') return -1;
    v = v * 10 + (u - u'0');
  }
  return v <= most ? v : -1;
}

// The fields of a row by column; `error` for a count the columns do not allow.
bool fields_by_column(const TableRow& row, const TableColumns& c,
                      std::array<Text, COLUMN_COUNT>& by, std::string& error) {
  const std::size_t n = row.fields.size();
  if (n > c.of_field.size() || (c.named && n != c.of_field.size())) {
    error = std::to_string(n) + " fields where " + (c.named ? "the header names " : "there are at most ") +
            std::to_string(c.of_field.size()) + " columns";
    return false;
  }
  for (std::size_t k = 0; k < n; ++k) by[static_cast<std::size_t>(c.of_field[k])] = field_text(row, k);
  return true;
}

// The attribute bits of the level and the two marks; -1 with `error`.
int attribute_bits(const std::array<Text, COLUMN_COUNT>& by, std::string& error) {
  const int level = small_number(by[COLUMN_LEVEL], 15);
  const int memory = small_number(by[COLUMN_MEMORY], 1);
  const int modify = small_number(by[COLUMN_MODIFY], 1);
  if (level < 0) error = "level \"" + shown(by[COLUMN_LEVEL]) + "\" is not a number from 0 to 15";
  if (memory < 0) error = "memory \"" + shown(by[COLUMN_MEMORY]) + "\" is neither 0 nor 1";
  if (modify < 0) error = "modify \"" + shown(by[COLUMN_MODIFY]) + "\" is neither 0 nor 1";
  if (level < 0 || memory < 0 || modify < 0) return -1;
  return level | (memory != 0 ? static_cast<int>(MEMORY_BIT) : 0) |
         (modify != 0 ? static_cast<int>(MODIFY_BIT) : 0);
}

// The key, into the empty `out`: the word (version 5), or the stored
// headword of version 6.
void key_into(Text word, Text keyword, const DicLayout& layout, std::vector<char16_t>& out,
              TableEntryNotes& notes) {
  const bool own_key = !keyword.empty() && keyword != word;
  if (!layout.search_keys) {
    notes.keyword_dropped = own_key;
    out.insert(out.end(), word.begin(), word.end());
    return;
  }
  // The stored form is made in `out` (empty here, its room kept from row to
  // row); BOCU-1 bytes are counted only for a form that may be too long.
  const std::size_t room = 2 * word.size() + keyword.size() + 2;
  out.resize(room);
  char16_t* stored = out.data();
  std::vector<unsigned char> scratch(3 * room > layout.headword_max ? 3 * room + 1 : 0);
  std::size_t n = 0;
  if (own_key) {
    // A TAB in the keyword would end it early: it becomes a space.
    std::transform(keyword.begin(), keyword.end(), stored,
                   [](char16_t u) { return u == u'\t' ? u' ' : u; });
    stored[keyword.size()] = u'\t';
    std::copy(word.begin(), word.end(), stored + keyword.size() + 1);
    n = keyword.size() + 1 + word.size();
    stored[n] = 0;
    const bool tab = word.find(u'\t') != Text::npos;
    // A keyword too long to stand before the word gives way to the word's
    // own key.
    notes.keyword_too_long =
        !tab && 3 * n > layout.headword_max &&
        static_cast<std::size_t>(encode_bocu1_code_points(stored, scratch.data())) > layout.headword_max;
    if (notes.keyword_too_long)
      n = stored_headword(word.data(), word.size(), stored, layout.headword_max, scratch.data());
  } else {
    n = stored_headword(word.data(), word.size(), stored, layout.headword_max, scratch.data());
  }
  out.resize(n);
}

// A field's text behind its mark; a line break becomes CR n.
void append_text(char16_t mark, Text t, std::vector<char16_t>& out) {
  out.push_back(FIELD_MARK);
  out.push_back(mark);
  for (char16_t u : t) {
    if (u == ROW_LINE_BREAK) {
      out.push_back(FIELD_MARK);
      out.push_back(MARK_LINE_BREAK);
    } else {
      out.push_back(u);
    }
  }
}

}  // namespace

void default_columns(TableColumns& c) {
  c.of_field = {COLUMN_WORD, COLUMN_TRANS, COLUMN_EXP, COLUMN_LEVEL, COLUMN_MEMORY, COLUMN_MODIFY, COLUMN_PRON};
  c.named = false;
}

int header_columns(const TableRow& row, TableColumns& c, std::string& error) {
  bool has_word = false;
  for (std::size_t k = 0; k < row.fields.size(); ++k) has_word = has_word || column_name(field_text(row, k)) == "word";
  if (!has_word) return 0;
  c.of_field.clear();
  c.named = true;
  for (std::size_t k = 0; k < row.fields.size(); ++k) {
    const std::string name = column_name(field_text(row, k));
    const auto at = std::find_if(std::begin(COLUMN_NAMES), std::end(COLUMN_NAMES),
                                 [&](const char* n) { return name == n; });
    if (at == std::end(COLUMN_NAMES)) {
      error = "the header names a column \"" + shown(field_text(row, k)) +
              "\" that kelm does not know (it knows keyword, word, trans, exp, level, memory, modify, pron)";
      return -1;
    }
    const int column = static_cast<int>(at - std::begin(COLUMN_NAMES));
    if (std::find(c.of_field.begin(), c.of_field.end(), column) != c.of_field.end()) {
      error = "the header names the column \"" + name + "\" twice";
      return -1;
    }
    c.of_field.push_back(column);
  }
  return 1;
}

bool table_row_empty(const TableRow& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](const TableField& f) { return f.length == 0; });
}

int table_entry(const TableRow& row, const TableColumns& c, const DicLayout& layout,
                std::vector<char16_t>& out, int& key_length, TableEntryNotes& notes,
                std::string& error) {
  std::array<Text, COLUMN_COUNT> by{};
  if (!fields_by_column(row, c, by, error)) return -1;
  const Text word = by[COLUMN_WORD], keyword = by[COLUMN_KEYWORD];
  if (word.empty()) {
    error = "the word is empty";
    return -1;
  }
  if (word.find(ROW_LINE_BREAK) != Text::npos || keyword.find(ROW_LINE_BREAK) != Text::npos) {
    error = "a line break in the word or the keyword";
    return -1;
  }
  const int attribute = attribute_bits(by, error);
  if (attribute < 0) return -1;
  out.clear();
  key_into(word, keyword, layout, out, notes);
  key_length = static_cast<int>(out.size());
  append_text(MARK_TRANSLATION, by[COLUMN_TRANS], out);
  if (!by[COLUMN_EXP].empty()) append_text(MARK_EXAMPLE, by[COLUMN_EXP], out);
  if (!by[COLUMN_PRON].empty()) append_text(MARK_PRONUNCIATION, by[COLUMN_PRON], out);
  if (attribute != 0) {
    out.push_back(FIELD_MARK);
    out.push_back(MARK_ATTRIBUTE);
    out.push_back(static_cast<char16_t>(ATTRIBUTE_BASE + static_cast<unsigned>(attribute)));
  }
  return 0;
}

}  // namespace kelm
