// Keys that sort by code point where the sorter compares 16-bit units: the
// order of the BOCU-1 bytes a dictionary of version 6 holds, in which a
// surrogate pair is one code point above U+FFFF and a lone surrogate stands
// for its own value, below U+E000. Each key is rewritten so that comparing
// its units gives that order:
//   U+0000-U+D7FF         itself
//   a lone surrogate s    D800, then 0x0100 + (s - D800)
//   U+E000-U+FFFF         u - 0x07FF (D801-F800)
//   a pair (hi, lo)       hi - D800 + F801 (F801-FC00), then lo
// The rewriting never makes a zero unit, a space, a slash, CR or LF, so the
// entry's separator stays where it was.
#pragma once

#include <cstddef>

namespace kelm {

// Writes the rewritten form of the n units of `key` to `out` (room for 2n
// units); returns its length.
std::size_t to_code_point_order(const char16_t* key, std::size_t n, char16_t* out);

// Undoes it in place; returns the key's length (never more than n).
std::size_t from_code_point_order(char16_t* key, std::size_t n);

}  // namespace kelm
