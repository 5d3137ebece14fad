// The search key of a version-6 headword. A stored headword is either the
// headword alone, its own key, or "key<TAB>headword". kelm writes the second
// form with the headword's A-Z lowered as the key, whenever that differs from
// the headword and the whole stays within the limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

struct DicKeySplit {
  std::size_t key_length = 0;      // units of the key at the start
  std::size_t headword_start = 0;  // where the headword starts (after the TAB)
  bool keyed = false;              // the stored headword holds a key before a TAB
};

// The key and the headword of a stored headword of n units: kelm's form
// ("key<TAB>headword" with the key the headword lowered, TABs in the headword
// included) when it is that, else the key before the first TAB, else the
// headword as its own key.
DicKeySplit split_stored_headword(const char16_t* u, std::size_t n);

// Whether kelm stores a headword so.
constexpr int KEY_AS_KELM = 0;
constexpr int KEY_MISSING = 1;      // capitals A-Z and no key before them
constexpr int KEY_NOT_LOWERED = 2;  // a key that is not the headword lowered

// The n units of a stored headword of `bytes` bytes in BOCU-1, against
// kelm's rule; `bytes_max` is the limit of a stored headword.
int stored_key_rule(const char16_t* u, std::size_t n, std::size_t bytes, std::size_t bytes_max);

}  // namespace kelm
