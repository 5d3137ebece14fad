// Records: the extension items as kelm writes them (in both versions), and as
// any writer of version 6 writes them when the file is only read.
#include <cstdio>
#include <cstring>

#include "dic/layout/dic_layout.h"
#include "dic/read/dic_record.h"

namespace kelm {

namespace {

constexpr unsigned char ITEM_EXAMPLE = 0x01;
constexpr unsigned char ITEM_PRONUNCIATION = 0x02;
// Any type with this bit set is a binary item: a size of 2 or 4 little-endian bytes, then that
// many bytes, with no terminating zero.
constexpr unsigned char ITEM_BINARY = 0x10;
// 0x80 lacks the 0x10 bit, so the item loops stop on it before it could be taken for a binary
// item.
constexpr unsigned char EXTENSION_END = 0x80;
constexpr std::uint8_t ATTRIBUTE_EXTENSION = 0x10;
// Only cut_record_any looks for this value. cut_record_kelm rejects 0xFF through its 0x80 bit.
constexpr std::uint8_t ATTRIBUTE_REFERENCE = 0xFF;
// A bit kelm never sets in an attribute. cut_record_kelm reports it as DIC_ATTRIBUTE.
constexpr std::uint8_t ATTRIBUTE_UNUSED = 0x80;

// Returns end rather than nullptr when no zero is found, so callers compare the result with end.
// An empty range (from == end) gives end.
const unsigned char* find_zero(const unsigned char* from, const unsigned char* end) {
  const void* z = std::memchr(from, 0, static_cast<std::size_t>(end - from));
  return z != nullptr ? static_cast<const unsigned char*>(z) : end;
}

// Bundles a record's body [body, end) with references to its place and to the problem slot. It
// must not outlive the caller's DicRecordPlace and DicProblem.
struct Cut {
  const unsigned char* body;
  const unsigned char* end;
  const DicRecordPlace& at;
  DicProblem& p;
  // The body starts at.head bytes after the record's head. Example: a head at 1000, a 4-byte head
  // and q 5 bytes into the body give offset 1009.
  std::uint64_t offset(const unsigned char* q) const {
    return at.offset + at.head + static_cast<std::uint64_t>(q - body);
  }
  // Returns the -1 from dic_problem, so callers can return its result directly.
  int problem(int kind, const unsigned char* q, const char* what) const {
    return dic_problem(p, kind, at.block, offset(q),
                       "block %lld, record %llu at offset %llu: %s (offset %llu)",
                       static_cast<long long>(at.block), u64(at.record), u64(at.offset), what,
                       u64(offset(q)));
  }
};

// The remainder of the headword and its zero; the translation's start.
int cut_remainder(const Cut& c, DicRecordFields& f) {
  // The whole body is searched, so a headword without a zero is an error whatever field_length is.
  const unsigned char* z = find_zero(c.body, c.end);
  if (z == c.end)
    return dic_problem(c.p, DIC_HEADWORD_OPEN, c.at.block, c.at.offset,
                       "block %lld, record %llu at offset %llu: no zero ends the headword within "
                       "field_length %zu",
                       static_cast<long long>(c.at.block), u64(c.at.record), u64(c.at.offset),
                       static_cast<std::size_t>(c.end - c.body));
  f.remainder = c.body;
  f.remainder_length = static_cast<std::size_t>(z - c.body);
  // translation points one past the zero. It may equal end when that zero is the body's last byte,
  // which leaves an empty translation.
  f.translation = z + 1;
  return 0;
}

// Compares each length with its limit in turn. The first one over the limit is reported under its
// field's name. Fields the cut never set keep the lengths f already held.
int check_limits(const Cut& c, const DicRecordFields& f, const DicLayout& layout) {
  struct Limit {
    const char* name;
    std::size_t length;
    std::uint32_t max;
  };
  const Limit limits[] = {{"translation", f.translation_length, layout.text_max},
                          {"example", f.example_length, layout.text_max},
                          {"pronunciation", f.pronunciation_length, layout.pron_max}};
  for (const Limit& l : limits) {
    if (l.length <= l.max) continue;
    return dic_problem(c.p, DIC_TEXT_LONG, c.at.block, c.at.offset,
                       "block %lld, record %llu at offset %llu: a %s of %zu bytes, over %u",
                       static_cast<long long>(c.at.block), u64(c.at.record), u64(c.at.offset),
                       l.name, l.length, l.max);
  }
  return 0;
}

// A text item of `type` at q (its type byte): its text, and where the next
// item starts. nullptr after a problem.
const unsigned char* text_item(const Cut& c, const unsigned char* q, const unsigned char*& text,
                               std::size_t& length, const char* what) {
  // The search starts after the type byte. With no zero before end, the problem is placed at end,
  // one past the body's last byte.
  const unsigned char* z = find_zero(q + 1, c.end);
  if (z == c.end) {
    c.problem(DIC_EXTENSION, c.end, what);
    return nullptr;
  }
  text = q + 1;
  // Example: the bytes 01 68 69 00 80 give a text of length 2, and the next item starts at the 80.
  length = static_cast<std::size_t>(z - text);
  return z + 1;
}

// Version 6 as kelm writes it: the extension from q, after the translation's zero.
int cut_kelm_items(const Cut& c, const unsigned char* q, DicRecordFields& f) {
  // q == end means the translation's zero was the body's last byte, so no item follows it.
  if (q == c.end || (*q != ITEM_EXAMPLE && *q != ITEM_PRONUNCIATION))
    return c.problem(DIC_EXTENSION, q,
                     "the item after the translation is not of type 0x01 (an example) or 0x02 "
                     "(a pronunciation)");
  // last names whatever the expected 0x80 follows, for the message below.
  const char* last = "translation";
  if (*q == ITEM_EXAMPLE) {
    q = text_item(c, q, f.example, f.example_length, "no zero ends the example");
    if (q == nullptr) return -1;
    f.has_example = true;
    last = "example";
  }
  // The pronunciation may follow an example or stand alone. The check on entry already requires at
  // least one of the two.
  if (q != c.end && *q == ITEM_PRONUNCIATION) {
    q = text_item(c, q, f.pronunciation, f.pronunciation_length, "no zero ends the pronunciation");
    if (q == nullptr) return -1;
    f.has_pronunciation = true;
    last = "pronunciation";
  }
  if (q == c.end || *q != EXTENSION_END) {
    char what[64];
    std::snprintf(what, sizeof what, "the %s is not followed by 0x80", last);
    return c.problem(DIC_EXTENSION, q, what);
  }
  // In kelm's layout the record ends exactly at the 0x80, so any byte after it within field_length
  // is an error.
  if (q + 1 != c.end)
    return c.problem(DIC_EXTENSION, q + 1, "bytes follow the extension within field_length");
  return 0;
}

// A binary item at q (its type byte): where the next item starts, or nullptr.
const unsigned char* skip_binary(const Cut& c, const unsigned char* q, bool wide) {
  const std::size_t size_bytes = wide ? 4 : 2;
  // The type byte and the whole size field must lie inside the body before they are read.
  if (static_cast<std::size_t>(c.end - q) < 1 + size_bytes) {
    c.problem(DIC_EXTENSION, q, "the size of a binary item runs past the record");
    return nullptr;
  }
  std::uint32_t size = 0;
  // Reads little-endian: for a 2-byte size, the bytes 34 12 give 0x1234.
  for (std::size_t k = size_bytes; k-- > 0;) size = size << 8 | q[1 + k];
  const unsigned char* data = q + 1 + size_bytes;
  // The size is compared with the bytes left, so data + size never passes end. A size of 0 passes.
  if (size > static_cast<std::size_t>(c.end - data)) {
    c.problem(DIC_EXTENSION, q, "a binary item runs past the record");
    return nullptr;
  }
  return data + size;
}

// Any writer's extension from q: the first example and pronunciation, every
// other item passed over and counted, up to 0x80.
int cut_any_items(const Cut& c, const unsigned char* q, bool wide, DicRecordFields& f) {
  // Each branch moves q past one item or sets it to nullptr. The loop ends at 0x80 or at the
  // body's end.
  while (q != c.end && *q != EXTENSION_END) {
    const unsigned char type = *q;
    // The binary bit is tested first, so types 0x11 and 0x12 are skipped as binary items, not
    // taken as an example or a pronunciation.
    if ((type & ITEM_BINARY) != 0) {
      q = skip_binary(c, q, wide);
      f.skipped_items += 1;
    } else if (type == ITEM_EXAMPLE && !f.has_example) {
      q = text_item(c, q, f.example, f.example_length, "no zero ends the example");
      f.has_example = true;
    } else if (type == ITEM_PRONUNCIATION && !f.has_pronunciation) {
      q = text_item(c, q, f.pronunciation, f.pronunciation_length, "no zero ends the pronunciation");
      f.has_pronunciation = true;
    } else {
      // Any other type, duplicates included, is read as a zero-terminated text and discarded.
      const unsigned char* skipped = nullptr;
      std::size_t length = 0;
      q = text_item(c, q, skipped, length, "no zero ends an extension item");
      f.skipped_items += 1;
    }
    // This one check catches a failure from any of the four branches.
    if (q == nullptr) return -1;
  }
  // Unlike cut_kelm_items, bytes after the 0x80 are not checked here.
  if (q == c.end) return c.problem(DIC_EXTENSION, q, "no 0x80 ends the extension");
  return 0;
}

}  // namespace

int cut_record_kelm(const unsigned char* body, std::size_t n, std::uint8_t attribute,
                    const DicLayout& layout, const DicRecordPlace& at, DicRecordFields& f,
                    DicProblem& p) {
  const Cut c{body, body + n, at, p};
  // Checked before anything else. at.head - 1 places the problem at the attribute, the head's last
  // byte.
  if ((attribute & ATTRIBUTE_UNUSED) != 0)
    return dic_problem(p, DIC_ATTRIBUTE, at.block, at.offset + at.head - 1,
                       "block %lld, record %llu at offset %llu: attribute 0x%02X, expected 0x10 "
                       "for an extension, a level in 0x0F and the marks 0x20 and 0x40 only",
                       static_cast<long long>(at.block), u64(at.record), u64(at.offset), attribute);
  if (cut_remainder(c, f) < 0) return -1;
  // The translation runs to its zero or to the body's end.
  const unsigned char* t_end = find_zero(f.translation, c.end);
  f.translation_length = static_cast<std::size_t>(t_end - f.translation);
  // Without an extension the translation must fill the rest of the body. Example: a body of 61 00
  // 74 78 passes with a 2-byte translation, but 61 00 74 00 fails at the second zero.
  if ((attribute & ATTRIBUTE_EXTENSION) == 0) {
    if (t_end != c.end)
      return dic_problem(p, DIC_TRANSLATION_ZERO, at.block, c.offset(t_end),
                         "block %lld, record %llu at offset %llu: a zero byte at offset %llu "
                         "inside the translation of a record without extension",
                         static_cast<long long>(at.block), u64(at.record), u64(at.offset),
                         u64(c.offset(t_end)));
  } else if (t_end == c.end) {
    return c.problem(DIC_EXTENSION, c.end, "attribute 0x10, but no zero ends the translation");
  } else if (cut_kelm_items(c, t_end + 1, f) < 0) {
    return -1;
  }
  // Limits are checked last, against the lengths the cut found.
  return check_limits(c, f, layout);
}

int cut_record_any(const unsigned char* body, std::size_t n, std::uint8_t attribute, bool wide,
                   const DicRecordPlace& at, DicRecordFields& f, DicProblem& p) {
  const Cut c{body, body + n, at, p};
  if (cut_remainder(c, f) < 0) return -1;
  // A reference entry stops after its remainder: translation_length is not set and no limits are
  // checked.
  if (attribute == ATTRIBUTE_REFERENCE) {
    f.reference = true;
    return 0;
  }
  // Unlike kelm's cut, a zero inside a translation without an extension is accepted here; the
  // translation simply ends at that zero.
  const unsigned char* t_end = find_zero(f.translation, c.end);
  f.translation_length = static_cast<std::size_t>(t_end - f.translation);
  if ((attribute & ATTRIBUTE_EXTENSION) != 0) {
    if (t_end == c.end)
      return c.problem(DIC_EXTENSION, c.end, "attribute 0x10, but no zero ends the translation");
    if (cut_any_items(c, t_end + 1, wide, f) < 0) return -1;
  }
  // Any writer's records are held to version 6's limits, whatever the stream's own layout.
  return check_limits(c, f, DIC_V6);
}

}  // namespace kelm
