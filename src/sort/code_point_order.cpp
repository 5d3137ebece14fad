/*
 * Maps UTF-16 keys to and from a form whose unit-by-unit comparison follows code point order. The
 * forward mapping writes to a separate buffer, and the reverse mapping compacts the key in place.
 */
#include "sort/code_point_order.h"

namespace kelm {

namespace {

constexpr unsigned LONE = 0xD800;         // first unit of a lone surrogate's form
constexpr unsigned LONE_SECOND = 0x0100;  // its second unit: 0x0100 + (s - D800)
constexpr unsigned HIGH_BMP = 0x07FF;     // U+E000-U+FFFF move down by this
constexpr unsigned PAIR = 0xF801;         // first unit of a pair's form: PAIR + (hi - D800)

// Unsigned wraparound lets one comparison test the whole 0x400-wide range.
inline bool high_surrogate(unsigned u) { return u - 0xD800u < 0x400u; }
inline bool low_surrogate(unsigned u) { return u - 0xDC00u < 0x400u; }

}  // namespace

std::size_t to_code_point_order(const char16_t* key, std::size_t n, char16_t* out) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned u = key[i];
    if (u < 0xD800) {
      out[o++] = static_cast<char16_t>(u);
    } else if (u >= 0xE000) {
      out[o++] = static_cast<char16_t>(u - HIGH_BMP);
    } else if (high_surrogate(u) && i + 1 < n && low_surrogate(key[i + 1])) {
      out[o++] = static_cast<char16_t>(PAIR + (u - 0xD800));
      out[o++] = key[++i];
    } else {
      out[o++] = static_cast<char16_t>(LONE);
      out[o++] = static_cast<char16_t>(LONE_SECOND + (u - 0xD800));
    }
  }
  return o;
}

std::size_t from_code_point_order(char16_t* key, std::size_t n) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned u = key[i];
    if (u < LONE) {
      key[o++] = static_cast<char16_t>(u);
    } else if (u == LONE && i + 1 < n) {
      key[o++] = static_cast<char16_t>(0xD800 + (key[++i] - LONE_SECOND));
    } else if (u < PAIR) {
      key[o++] = static_cast<char16_t>(u + HIGH_BMP);
    } else {
      // F83E followed by DE00 returns to D83D DE00.
      key[o++] = static_cast<char16_t>(0xD800 + (u - PAIR));
      if (i + 1 < n) key[o++] = key[++i];
    }
  }
  return o;
}

}  // namespace kelm
