/*
 * Splits a stored headword at its first TAB; without one, the whole is the key and headword_start
 * is 0.
 */
#include "dic/read/dic_key.h"

namespace kelm {

DicKeySplit split_stored_headword(const char16_t* u, std::size_t n) {
  DicKeySplit s;
  for (std::size_t i = 0; i < n; ++i) {
    if (u[i] != u'\t') continue;
    s.key_length = i;
    s.headword_start = i + 1;
    s.keyed = true;
    return s;
  }
  s.key_length = n;
  return s;
}

}  // namespace kelm
