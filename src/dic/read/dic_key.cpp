#include "dic/read/dic_key.h"

namespace kelm {

namespace {

constexpr char16_t TAB = u'\t';

char16_t lowered(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// key == headword with A-Z lowered, both of n units.
bool lowers_to(const char16_t* key, const char16_t* headword, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (key[i] != lowered(headword[i])) return false;
  return true;
}

// kelm's form: n = 2L + 1, the TAB in the middle, the key the headword lowered.
bool kelm_form(const char16_t* u, std::size_t n) {
  if (n % 2 == 0) return false;
  const std::size_t half = n / 2;
  return u[half] == TAB && lowers_to(u, u + half + 1, half);
}

}  // namespace

DicKeySplit split_stored_headword(const char16_t* u, std::size_t n) {
  DicKeySplit s;
  if (kelm_form(u, n)) {
    s.key_length = n / 2;
    s.headword_start = n / 2 + 1;
    s.keyed = true;
    return s;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (u[i] != TAB) continue;
    s.key_length = i;
    s.headword_start = i + 1;
    s.keyed = true;
    return s;
  }
  s.key_length = n;
  return s;
}

int stored_key_rule(const char16_t* u, std::size_t n, std::size_t bytes, std::size_t bytes_max) {
  // Alone: a headword without capitals, or one whose keyed form (the key
  // takes as many bytes as the headword) would be over the limit.
  if (lowers_to(u, u, n) || 2 * bytes + 1 > bytes_max) return KEY_AS_KELM;
  if (kelm_form(u, n)) return KEY_AS_KELM;
  for (std::size_t i = 0; i < n; ++i)
    if (u[i] == TAB) return KEY_NOT_LOWERED;
  return KEY_MISSING;
}

}  // namespace kelm
