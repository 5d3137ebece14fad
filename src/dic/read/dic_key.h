// The search key of a version-6 headword. A stored headword is either the
// headword alone, its own key, or "key<TAB>headword": readers take what
// stands before the first TAB for the key. kelm writes the second form with
// the headword's A-Z lowered (a TAB a space) as the key, or a row's keyword.
#pragma once

#include <cstddef>

namespace kelm {

struct DicKeySplit {
  std::size_t key_length = 0;      // units of the key at the start
  std::size_t headword_start = 0;  // where the headword starts (after the TAB)
  bool keyed = false;              // the stored headword holds a key before a TAB
};

// The key and the headword of a stored headword of n units: the key before
// the first TAB, else the headword as its own key.
DicKeySplit split_stored_headword(const char16_t* u, std::size_t n);

}  // namespace kelm
