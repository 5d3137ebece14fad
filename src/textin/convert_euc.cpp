// EUC-JP lines to UTF-16 lines.
//
// Bytes below 0x80 stand for themselves. A JIS X 0212 character (0x8F and two
// bytes 0xA1-0xFE) has no unit here and gives one REPLACEMENT_UNIT. Every other
// byte from 0x80 up takes the next byte with it, and the two look up their
// unit in the EUC-JP table; but a byte below 0x80 is never taken as a second
// byte: a lead byte before one, or at the end of the line, gives
// REPLACEMENT_UNIT alone, and the byte after it stands for itself.
#include <cstring>

#include "textin/code_index.h"
#include "textin/convert.h"

namespace kelm {

namespace {

inline bool euc_byte(unsigned c) { return c - 0xA1u <= 0xFEu - 0xA1u; }

}  // namespace

int euc_to_utf16(const unsigned char* in, char16_t* out) {
  std::size_t unreadable = 0;
  return euc_to_utf16(in, std::strlen(reinterpret_cast<const char*>(in)), out, unreadable);
}

int euc_to_utf16(const unsigned char* in, std::size_t length, char16_t* out,
                 std::size_t& unreadable) {
  const unsigned char* p = in;
  const unsigned char* const end = in + length;
  char16_t* o = out;
  while (p < end) {
    const unsigned b = *p;
    if (b < 0x80) {
      *o++ = static_cast<char16_t>(b);
      ++p;
      continue;
    }
    // A line holds no zero byte before its end, which is one.
    const unsigned c = p + 1 < end ? p[1] : 0;
    if (c < 0x80) {
      *o++ = REPLACEMENT_UNIT;
      unreadable += 1;
      ++p;
      continue;
    }
    if (b == 0x8F && euc_byte(c) && p + 2 < end && euc_byte(p[2])) {
      *o++ = REPLACEMENT_UNIT;
      unreadable += 3;
      p += 3;
      continue;
    }
    const char16_t u = euc_index.pair[(b - 0x80) << 8 | c];
    if (u == REPLACEMENT_UNIT && (b << 8 | c) != EUC_WHITE_SQUARE) unreadable += 2;
    *o++ = u;
    p += 2;
  }
  *o = 0;
  return static_cast<int>(o - out);
}

}  // namespace kelm
