// UTF-8 lines to UTF-16 lines.
//
// Bytes 0x00-0x7F stand for themselves (CR is dropped). A lead byte announces
// how many continuation bytes (10xxxxxx) follow: one after 0xC0-0xDF, two after
// 0xE0-0xEF, three after 0xF0-0xF7. A sequence whose announced bytes are all
// there, inside the line, is decoded: two- and three-byte forms by their bits
// (overlong and surrogate forms included, so that the 3-byte forms of lone
// surrogates, LF and SUB come back as those units), four-byte forms into their
// surrogate pair. Anything else becomes one REPLACEMENT_UNIT: a lead byte with
// the continuation bytes right after it when fewer than announced follow, a
// four-byte form outside U+10000-U+10FFFF, a stray continuation byte, each of
// 0xF8-0xFF. Decoding goes on at the next byte, so an ASCII byte after a
// broken sequence, and with it every separator, is never taken into it.
// A longer form whose value is U+0000 or U+000D (C0 80, E0 80 8D, ...) gives
// REPLACEMENT_UNIT too: a zero unit would end the line early and lose the rest
// of the entry, and a CR unit before an LF would cut the entry in two in the
// sorted work file.
#include <cstddef>
#include <cstring>

#include "textin/convert.h"
#include "textin/convert_ascii.h"

namespace kelm {

namespace {

inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Continuation bytes a lead byte announces; 0 for a byte that leads nothing.
inline int announced(unsigned b) {
  if (b >= 0xC0 && b <= 0xDF) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 2;
  if (b >= 0xF0 && b <= 0xF7) return 3;
  return 0;
}

// Continuation bytes right after p, at most `most`, before `end`.
inline int continuations(const unsigned char* p, const unsigned char* end, int most) {
  int k = 0;
  while (k < most && p + 1 + k < end && continuation(p[1 + k])) ++k;
  return k;
}

// Decodes the sequence at p (b >= 0x80) into o; returns the bytes it took.
// `unreadable` grows by the bytes that became REPLACEMENT_UNIT.
inline int decode_sequence(const unsigned char* p, const unsigned char* end, char16_t*& o,
                           std::size_t& unreadable) {
  const unsigned b = *p;
  const int need = announced(b);
  const int got = continuations(p, end, need);
  unsigned v = 0;
  if (need == 0 || got < need) {
    v = 0x110000;  // broken: no unit it could stand for
  } else if (need == 1) {
    v = (b & 0x1F) << 6 | (p[1] & 0x3F);
  } else if (need == 2) {
    v = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  } else {
    v = (b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    if (v >= 0x10000 && v <= 0x10FFFF) {
      o[0] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
      o[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      o += 2;
      return 4;
    }
    v = 0x110000;
  }
  const int taken = 1 + got;
  if (v == 0x0000 || v == 0x000D || v > 0xFFFF) {
    *o++ = REPLACEMENT_UNIT;
    unreadable += static_cast<std::size_t>(taken);
  } else {
    *o++ = static_cast<char16_t>(v);
  }
  return taken;
}

}  // namespace

int utf8_to_utf16(const unsigned char* in, char16_t* out) {
  std::size_t unreadable = 0;
  return utf8_to_utf16(in, std::strlen(reinterpret_cast<const char*>(in)), out, unreadable);
}

int utf8_to_utf16(const unsigned char* in, std::size_t length, char16_t* out,
                  std::size_t& unreadable) {
  const unsigned char* p = in;
  const unsigned char* const end = in + length;
  char16_t* o = out;
  while (p < end) {
    unsigned b = *p;
    if (b < 0x80) {
      const std::size_t run = widen_plain_ascii(p, static_cast<std::size_t>(end - p), o);
      p += run;
      o += run;
      if (p == end) break;
      b = *p;
      if (b < 0x80) {
        if (b != 0x0D) *o++ = static_cast<char16_t>(b);
        ++p;
        continue;
      }
    }
    // Most of what is not ASCII is a whole three-byte form (kana, kanji):
    // decoded here, the rest by decode_sequence.
    if ((b & 0xF0) == 0xE0 && end - p >= 3 && continuation(p[1]) && continuation(p[2])) {
      const unsigned v = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (v > 0x0D) {
        *o++ = static_cast<char16_t>(v);
        p += 3;
        continue;
      }
    }
    p += decode_sequence(p, end, o, unreadable);
  }
  *o = 0;
  return static_cast<int>(o - out);
}

}  // namespace kelm
