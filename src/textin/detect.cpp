// Deciding a text file's encoding: five small detectors, each opening and
// closing the file itself, and a fixed rule that combines their results.
#include "textin/detect.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/byte_source.h"
#include "platform/files.h"
#include "textin/convert_ascii.h"
#include "textin/line_reader.h"

namespace kelm {

namespace {

// The byte source reads the sample in one piece.
constexpr std::size_t SAMPLE_SOURCE_CAPACITY = 1u << 16;
static_assert(SAMPLE_SOURCE_CAPACITY >= static_cast<std::size_t>(DETECT_SAMPLE_SIZE));

// Reads up to DETECT_SAMPLE_SIZE bytes from behind a byte-order mark into
// `sample`. The number of bytes read, or -2 when the file cannot be opened.
// A file that ends inside the mark, or a read error, gives a short or empty
// sample.
int take_sample(const char* path, unsigned char* sample) {
  ByteSource in;
  if (byte_source_open(in, path, SAMPLE_SOURCE_CAPACITY) != 0) return -2;
  probe_byte_order(in);
  const std::size_t n = byte_source_read(in, sample, DETECT_SAMPLE_SIZE);
  byte_source_close(in);
  return static_cast<int>(n);
}

template <int (*Scan)(const unsigned char*, int)>
int detect_with_sample(const char* path) {
  unsigned char sample[DETECT_SAMPLE_SIZE];
  const int n = take_sample(path, sample);
  if (n < 0) return n;
  return Scan(sample, n);
}

// True when none of the eight bytes at p is from 0x80 up or ends a line
// (zero, LF, CR, SUB).
inline bool quiet_ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  auto zero_in = [](std::uint64_t x) { return (x - ASCII_ONES) & ~x; };
  const std::uint64_t ends = zero_in(w) | zero_in(w ^ (ASCII_ONES * 0x0A)) |
                             zero_in(w ^ (ASCII_ONES * 0x0D)) | zero_in(w ^ (ASCII_ONES * 0x1A));
  return ((w | ends) & ASCII_HIGHS) == 0;
}

// Skips plain ASCII from the source's position up to the first byte from 0x80
// up, counting the lines it ends as read_byte_line does (CR LF, CR SUB, LF,
// CR, SUB and a zero byte each end one). True when such a byte was found; the
// source then stands on it.
bool skip_plain_ascii(ByteSource& in, unsigned long long& line) {
  bool after_cr = false;
  for (;;) {
    if (in.pos == in.end) {
      if (byte_source_refill_get(in) < 0) return false;
      --in.pos;
    }
    while (in.end - in.pos >= 8 && quiet_ascii8(in.storage + in.pos)) {
      in.pos += 8;
      after_cr = false;
    }
    const std::size_t stop = in.end - in.pos < 8 ? in.end : in.pos + 8;
    for (; in.pos < stop; ++in.pos) {
      const unsigned b = in.storage[in.pos];
      if (b >= 0x80) return true;
      const bool ends = b == 0x0A || b == 0x0D || b == 0x1A || b == 0x00;
      if (ends && !(after_cr && (b == 0x0A || b == 0x1A))) ++line;
      after_cr = b == 0x0D;
    }
  }
}

// When the sample behind the mark is plain ASCII: the three checks on the
// bytes from the file's first byte from 0x80 up. False when the sample is not
// plain ASCII, or the file holds no such byte (it stays UTF-8 then).
bool decide_late(const char* path, EncodingChoice& c) {
  ByteSource in;
  if (byte_source_open(in, path) != 0) return false;
  probe_byte_order(in);
  const unsigned long long mark = in.read - (in.end - in.pos);
  unsigned long long line = 0;
  const bool found = skip_plain_ascii(in, line);
  const unsigned long long at = in.read - (in.end - in.pos);
  if (!found || at - mark < static_cast<unsigned long long>(DETECT_SAMPLE_SIZE)) {
    byte_source_close(in);
    return false;
  }
  unsigned char sample[DETECT_SAMPLE_SIZE];
  const int n = static_cast<int>(byte_source_read(in, sample, DETECT_SAMPLE_SIZE));
  byte_source_close(in);
  c.encoding = decide_encoding(c.bom, -1, scan_utf8_sample(sample, n), scan_sjis_sample(sample, n),
                               scan_euc_sample(sample, n));
  c.late = true;
  c.late_offset = at;
  c.late_line = line + 1;
  return true;
}

}  // namespace

int detect_bom(const char* path) {
  ByteSource in;
  if (byte_source_open(in, path, 4) != 0) return -2;
  int result = -1;
  const int b1 = byte_source_get(in);
  const int b2 = b1 < 0 ? -1 : byte_source_get(in);
  if (b1 == 0xFF && b2 == 0xFE) {
    result = 0;
  } else if (b1 == 0xFE && b2 == 0xFF) {
    result = 1;
  } else if (b1 == 0xEF && b2 == 0xBB) {
    if (byte_source_get(in) == 0xBF) result = 2;
  }
  byte_source_close(in);
  return result;
}

int detect_utf16(const char* path) { return detect_with_sample<scan_utf16_sample>(path); }
int check_utf8(const char* path) { return detect_with_sample<scan_utf8_sample>(path); }
int check_sjis(const char* path) { return detect_with_sample<scan_sjis_sample>(path); }
int check_euc(const char* path) { return detect_with_sample<scan_euc_sample>(path); }

TextEncoding decide_encoding(int bom, int utf16, int utf8, int sjis, int euc) {
  TextEncoding chosen = Utf8;
  if (bom == 0 || bom == 1) chosen = Utf16ByBom;  // a UTF-8 mark keeps Utf8
  if (utf16 == 0) return Utf16Le;
  if (utf16 == 1) return Utf16ByBom;
  const bool u = utf8 == 0, s = sjis == 0, e = euc == 0;
  if (chosen == Utf8 && !u && s && e) chosen = ShiftJis;
  if (u + s + e == 1) chosen = u ? Utf8 : s ? ShiftJis : EucJp;
  return chosen;
}

const char* encoding_name(TextEncoding e, int big_endian) {
  switch (e) {
    case ShiftJis: return "Shift_JIS";
    case Utf16ByBom: return big_endian != 0 ? "UTF-16 big-endian" : "UTF-16 little-endian";
    case Utf16Le: return "UTF-16 little-endian";
    case EucJp: return "EUC-JP";
    case Utf8:
    default: return "UTF-8";
  }
}

int encoding_by_name(const char* name, InputEncoding& e) {
  struct Named {
    const char* name;
    InputEncoding encoding;
  };
  static const Named names[] = {
      {"utf-8", {Utf8, -1}},       {"shift_jis", {ShiftJis, -1}}, {"cp932", {ShiftJis, -1}},
      {"euc-jp", {EucJp, -1}},     {"utf-16le", {Utf16Le, 0}},   {"utf-16be", {Utf16ByBom, 1}},
  };
  for (const Named& n : names) {
    std::size_t k = 0;
    while (n.name[k] != '\0' && name[k] != '\0' &&
           std::tolower(static_cast<unsigned char>(name[k])) == n.name[k]) {
      ++k;
    }
    if (n.name[k] == '\0' && name[k] == '\0') {
      e = n.encoding;
      return 0;
    }
  }
  return -1;
}

bool mark_fits(int bom, const InputEncoding& e) {
  if (e.encoding == Utf16Le || e.encoding == Utf16ByBom) return bom == (e.big_endian == 1 ? 1 : 0);
  return bom == 2 && e.encoding == Utf8;
}

TextEncoding detect_encoding(const char* path) { return choose_encoding(path).encoding; }

EncodingChoice choose_encoding(const char* path) {
  EncodingChoice c;
  c.bom = detect_bom(path);
  const int utf16 = detect_utf16(path);
  if (utf16 == 0 || utf16 == 1) {
    c.encoding = decide_encoding(c.bom, utf16, -1, -1, -1);
    return c;
  }
  // A file that ends within its sample has no later byte to wait for.
  if (c.bom != 0 && c.bom != 1 && file_size(path) > static_cast<unsigned long long>(DETECT_SAMPLE_SIZE) &&
      decide_late(path, c)) {
    return c;
  }
  const int utf8 = check_utf8(path);
  const int sjis = check_sjis(path);
  const int euc = check_euc(path);
  c.encoding = decide_encoding(c.bom, utf16, utf8, sjis, euc);
  return c;
}

}  // namespace kelm
