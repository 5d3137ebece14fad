// What the two halves of the stream share: its buffers and its reads (the
// blocks in dic_stream.cpp, the records in dic_stream_record.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dic/read/dic_stream.h"

namespace kelm {

struct DicStreamBuffers {
  unsigned char* body = nullptr;  // a record's bytes after its field length
  std::size_t body_room = 0;
  unsigned char headword[2][HEADWORD_ROOM + 1];  // this record's and the one before
  std::size_t headword_length[2];
  char16_t headword_units[2][2 * HEADWORD_ROOM];  // a byte may give two units by code point
  std::size_t headword_units_length[2];
  char16_t* translation = nullptr;  // room for the units of the layout's longest text
  char16_t* example = nullptr;
  char16_t* pronunciation = nullptr;
  unsigned char zeros[4096];
};

// Reads n data bytes; false with the problem (`what` names where they are).
bool read_data(DicStream& r, unsigned char* dst, std::size_t n, const char* what);
// Reads n bytes of the open block.
bool inside_block(DicStream& r, unsigned char* dst, std::size_t n);

// The same, straight from the source's buffer when it holds them.
inline bool take_in_block(DicStream& r, unsigned char* dst, std::size_t n) {
  ByteSource& s = r.data;
  if (s.end - s.pos < n) return inside_block(r, dst, n);
  std::memcpy(dst, s.storage + s.pos, n);
  s.pos += n;
  r.at += n;
  return true;
}

// The record whose field length has just been read: 1 with the entry in
// `out`; 2 for a record passed over (a reference entry); -1 with the problem.
int read_record(DicStream& r, std::uint32_t field_length, DicEntry& out);

}  // namespace kelm
