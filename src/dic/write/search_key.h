// The headword as a dictionary of version 6 stores it: "key<TAB>headword",
// where the key, by which the application finds and orders entries, is the
// headword with A-Z lowered (what the application's own files hold:
// "japanese<TAB>Japanese"); the headword alone when the two are the same.
// A TAB in the headword becomes a space in its key: readers take what stands
// before the first TAB for the key.
#pragma once

#include <cstddef>

namespace kelm {

// Writes the stored form of the n units of `headword` to `out` (room for
// 2n + 1 units) and returns its length. When the "key<TAB>headword" form
// would take more than `max_bytes` bytes of BOCU-1, the headword alone,
// unless it holds a TAB.
// `scratch` has room for 3 (2n + 1) + 1 bytes.
std::size_t stored_headword(const char16_t* headword, std::size_t n, char16_t* out,
                            std::size_t max_bytes, unsigned char* scratch);

}  // namespace kelm
