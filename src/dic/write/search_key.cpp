#include "dic/write/search_key.h"

#include <algorithm>

#include "dic/write/bocu1.h"

namespace kelm {

namespace {

inline bool capital(char16_t u) { return u >= u'A' && u <= u'Z'; }

}  // namespace

std::size_t stored_headword(const char16_t* headword, std::size_t n, char16_t* out,
                            std::size_t max_bytes, unsigned char* scratch) {
  // No BOCU-1 byte stands for more than two units: a longer form never fits.
  if (std::none_of(headword, headword + n, capital) || 2 * n + 1 > 2 * max_bytes) {
    std::copy(headword, headword + n, out);
    return n;
  }
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = capital(headword[i]) ? static_cast<char16_t>(headword[i] + (u'a' - u'A')) : headword[i];
  }
  out[n] = u'\t';
  std::copy(headword, headword + n, out + n + 1);
  out[2 * n + 1] = 0;
  // No unit takes more than three bytes of BOCU-1: most keys fit unencoded.
  if (3 * (2 * n + 1) <= max_bytes ||
      static_cast<std::size_t>(encode_bocu1_code_points(out, scratch)) <= max_bytes) {
    return 2 * n + 1;
  }
  std::copy(headword, headword + n, out);
  return n;
}

}  // namespace kelm
