// Runs of plain ASCII for the conversions: eight bytes at a time, sixteen
// with SSE2 where a run is widened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelm {

inline constexpr std::uint64_t ASCII_ONES = 0x0101010101010101u;
inline constexpr std::uint64_t ASCII_HIGHS = 0x8080808080808080u;

// True when none of the eight bytes at p is 0x80 or above, or zero, or CR.
inline bool plain_ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const std::uint64_t cr = w ^ (ASCII_ONES * 0x0D);
  const std::uint64_t zero_or_cr = ((w - ASCII_ONES) & ~w) | ((cr - ASCII_ONES) & ~cr);
  return ((w | zero_or_cr) & ASCII_HIGHS) == 0;
}

// True when none of the eight bytes at p is 0x80 or above.
inline bool single_bytes8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & ASCII_HIGHS) == 0;
}

// Stores the eight bytes at p as eight units.
inline void widen8(const unsigned char* p, char16_t* out) {
  for (int k = 0; k < 8; ++k) out[k] = p[k];
}

// Widens the plain ASCII (no byte 0x80 or above, zero or CR) at the start of
// the n bytes at p to units at out and returns how many bytes it took; it
// leaves the last few of a run, up to 7, to its caller. Units at out past
// those taken may be written too, but no further than n.
inline std::size_t widen_plain_ascii(const unsigned char* p, std::size_t n, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8(0x0D);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i stops = _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, cr)));
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    if (stop != 0) return i + static_cast<std::size_t>(__builtin_ctz(stop));
  }
#endif
  for (; i + 8 <= n && plain_ascii8(p + i); i += 8) widen8(p + i, out + i);
  return i;
}

}  // namespace kelm
