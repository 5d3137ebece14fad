// What both versions of the strict test reader use: a bounds-checked view of
// the file's bytes and the failure it throws.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

namespace kelm_test {

[[noreturn]] inline void fail(std::size_t offset, const std::string& what) {
  std::ostringstream s;
  s << "dictionary: " << what << " (at offset " << offset << ")";
  throw std::runtime_error(s.str());
}

inline std::string hex(std::uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << std::uppercase << v;
  return s.str();
}

class Bytes {
 public:
  explicit Bytes(const std::string& b) : b_(b) {}
  std::size_t size() const { return b_.size(); }
  std::uint8_t u8(std::size_t at) const {
    need(at, 1);
    return static_cast<std::uint8_t>(b_[at]);
  }
  std::uint16_t u16(std::size_t at) const {
    need(at, 2);
    return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8);
  }
  std::uint32_t u32(std::size_t at) const {
    need(at, 4);
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
  std::string slice(std::size_t at, std::size_t n) const {
    need(at, n);
    return b_.substr(at, n);
  }
  // Offset of the first zero byte in [from, end), or `end` when there is none.
  std::size_t find_zero(std::size_t from, std::size_t end) const {
    end = std::min(end, b_.size());
    for (std::size_t i = from; i < end; ++i)
      if (b_[i] == '\0') return i;
    return end;
  }
  // Offset of the first non-zero byte in [from, end), or `end`.
  std::size_t find_nonzero(std::size_t from, std::size_t end) const {
    for (std::size_t i = from; i < end; ++i)
      if (u8(i) != 0) return i;
    return end;
  }

 private:
  void need(std::size_t at, std::size_t n) const {
    if (at > b_.size() || n > b_.size() - at)
      fail(at, "file ends inside a field of " + std::to_string(n) + " bytes (file size " +
                   std::to_string(b_.size()) + ")");
  }
  const std::string& b_;
};

struct DicRecord;

// The attribute (a level in 0x0F, the marks 0x20 and 0x40, 0x10 for an
// extension) and the fields of a record after its headword's zero at t, up
// to `end`, as kelm writes them in both versions.
void parse_fields(const Bytes& b, std::size_t t, std::size_t end, std::size_t attribute_at,
                  DicRecord& r, const std::string& where);

// The magic text line: 13 spaces, the title line, 7 spaces, the Shift_JIS
// ideographic space, 7 spaces.
inline std::string magic_line() {
  std::string m(13, ' ');
  m += "=============== Dictionary for PDIC ===============";
  m += std::string(7, ' ');
  m += "\x81\x40";
  m += std::string(7, ' ');
  return m;
}

inline void expect_u8(const Bytes& b, std::size_t at, std::uint8_t v, const char* name) {
  if (b.u8(at) != v)
    fail(at, std::string("header ") + name + " is " + hex(b.u8(at)) + ", not " + hex(v));
}
inline void expect_u16(const Bytes& b, std::size_t at, std::uint16_t v, const char* name) {
  if (b.u16(at) != v)
    fail(at, std::string("header ") + name + " is " + hex(b.u16(at)) + ", not " + hex(v));
}
inline void expect_u32(const Bytes& b, std::size_t at, std::uint32_t v, const char* name) {
  if (b.u32(at) != v)
    fail(at, std::string("header ") + name + " is " + hex(b.u32(at)) + ", not " + hex(v));
}
inline void expect_zeros(const Bytes& b, std::size_t from, std::size_t end,
                         const std::string& what) {
  std::size_t at = b.find_nonzero(from, end);
  if (at != end) fail(at, what + " holds the non-zero byte " + hex(b.u8(at)));
}

inline std::size_t shared_prefix(const std::string& a, const std::string& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace kelm_test
