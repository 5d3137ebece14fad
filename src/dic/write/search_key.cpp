#include "dic/write/search_key.h"

#include <algorithm>

#include "dic/write/bocu1.h"

namespace kelm {

namespace {

inline bool capital(char16_t u) { return u >= u'A' && u <= u'Z'; }

// A key unit: A-Z lowered; a TAB, which would end the key, a space.
inline char16_t key_unit(char16_t u) {
  if (capital(u)) return static_cast<char16_t>(u + (u'a' - u'A'));
  return u == u'\t' ? u' ' : u;
}

}  // namespace

std::size_t stored_headword(const char16_t* headword, std::size_t n, char16_t* out,
                            std::size_t max_bytes, unsigned char* scratch) {
  const bool tab = std::find(headword, headword + n, u'\t') != headword + n;
  // No BOCU-1 byte stands for more than two units: a longer form never fits.
  if (!tab && (std::none_of(headword, headword + n, capital) || 2 * n + 1 > 2 * max_bytes)) {
    std::copy(headword, headword + n, out);
    return n;
  }
  std::transform(headword, headword + n, out, key_unit);
  out[n] = u'\t';
  std::copy(headword, headword + n, out + n + 1);
  out[2 * n + 1] = 0;
  // No unit takes more than three bytes of BOCU-1: most keys fit unencoded.
  // A headword with a TAB keeps its key whatever its length: alone, its TAB
  // would cut it into a key and another headword.
  if (tab || 3 * (2 * n + 1) <= max_bytes ||
      static_cast<std::size_t>(encode_bocu1_code_points(out, scratch)) <= max_bytes) {
    return 2 * n + 1;
  }
  std::copy(headword, headword + n, out);
  return n;
}

}  // namespace kelm
