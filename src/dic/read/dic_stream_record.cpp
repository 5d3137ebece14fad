// One record of the open block: its head and body, the headword's
// compression, the texts decoded, and, held to kelm's layout, the order of
// the headwords, the key before a version-6 headword and the placing of the
// record in its block.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dic/layout/dic_format.h"
#include "dic/layout/dic_layout.h"
#include "dic/read/bocu1_decode.h"
#include "dic/read/dic_key.h"
#include "dic/read/dic_record.h"
#include "dic/read/dic_stream_parts.h"

namespace kelm {

namespace {

constexpr std::uint8_t LEVEL_BITS = 0x0F;
constexpr std::uint8_t MEMORISED = 0x20;
constexpr std::uint8_t MODIFIED = 0x40;
constexpr std::uint32_t SHORT_FIELD_MAX = 0xFFFF;

long long i64(std::int64_t v) { return static_cast<long long>(v); }

// Which of the two headword slots holds this record's, by the records read.
int slot(const DicStream& r) { return static_cast<int>(r.stored & 1); }

// The record's bytes after its field length (compress_length, attribute,
// the field) into the body buffer, grown as needed (only within a block the
// file holds).
bool read_body(DicStream& r, std::size_t n) {
  DicStreamBuffers& b = *r.buf;
  if (n > b.body_room) {
    if (r.at + n > r.file_size) {
      char what[96];
      std::snprintf(what, sizeof what, "data block %u, which ends at offset %llu", r.blocks,
                    u64(r.block_end));
      dic_problem(r.problem, DIC_TRUNCATED, r.blocks, r.file_size,
                  "the file ends at offset %llu, inside %s", u64(r.file_size), what);
      return false;
    }
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(b.body, n));
    if (grown == nullptr) {
      dic_problem(r.problem, DIC_READ_ERROR, r.blocks, r.at, "not enough memory");
      return false;
    }
    b.body = grown;
    b.body_room = n;
  }
  return take_in_block(r, b.body, n);
}

int cut_body(DicStream& r, std::uint32_t n, std::uint8_t attribute, const DicRecordPlace& place,
             DicRecordFields& f) {
  const unsigned char* body = r.buf->body + 2;
  if (r.counts.lenient) return cut_record_any(body, n, attribute, r.wide, place, f, r.problem);
  return cut_record_kelm(body, n, attribute, *r.counts.layout, place, f, r.problem);
}

// The full stored headword from the compression, held to the index entry
// when it opens its block.
int take_headword(DicStream& r, const DicRecordFields& f, std::uint8_t compress,
                  const DicRecordPlace& place) {
  DicStreamBuffers& b = *r.buf;
  const bool first = r.records_in_block == 0;
  const int s = slot(r);
  const std::size_t previous_length = first ? 0 : b.headword_length[s ^ 1];
  const std::size_t max = r.counts.lenient ? HEADWORD_ROOM : r.counts.layout->headword_max;
  std::size_t w = 0;
  if (expand_headword(b.headword[s ^ 1], previous_length, first, compress, f, place, max,
                      b.headword[s], w, r.problem) < 0)
    return -1;
  b.headword_length[s] = w;
  if (first && !r.counts.lenient &&
      (static_cast<std::size_t>(r.entry.length) != w ||
       std::memcmp(r.entry.headword, b.headword[s], w) != 0))
    return dic_problem(r.problem, DIC_INDEX_HEADWORD, r.blocks, r.entry.offset,
                       "index entry %u at offset %llu differs from the headword of the first "
                       "record of its block at offset %llu",
                       r.blocks, u64(r.entry.offset), u64(place.offset));
  return 0;
}

// Why a text does not decode, or (held to kelm's layout) holds a pair
// written as two code points.
[[gnu::cold]] int text_problem(DicStream& r, const unsigned char* bytes, int got, std::size_t bad,
                               std::size_t split, const char* name, std::uint64_t offset,
                               std::size_t skipped) {
  // `skipped` leading bytes of a headword are shared with the one before and
  // stand nowhere in this record.
  auto at = [&](std::size_t k) { return k >= skipped ? offset + (k - skipped) : offset; };
  if (got >= 0)
    return dic_problem(r.problem, DIC_BOCU1, r.blocks, at(split),
                       "block %u, record %llu: the %s holds a high and a low surrogate encoded "
                       "apart at its byte %zu (offset %llu); kelm encodes a pair as one code "
                       "point",
                       r.blocks, u64(r.records_in_block), name, split, u64(at(split)));
  return dic_problem(r.problem, DIC_BOCU1, r.blocks, at(bad),
                     "block %u, record %llu: the %s does not decode as BOCU-1 at its byte %zu "
                     "(0x%02X, offset %llu): %s",
                     r.blocks, u64(r.records_in_block), name, bad, bytes[bad], u64(at(bad)),
                     bocu1_error_text(got, r.counts.layout->code_points));
}

inline int decode_text(DicStream& r, const unsigned char* bytes, std::size_t n, char16_t* out,
                       const char* name, std::uint64_t offset, std::size_t skipped,
                       std::size_t& length) {
  std::size_t bad = 0;
  std::size_t split = n;
  const int got = r.counts.layout->code_points ? decode_bocu1_points(bytes, n, out, &bad, &split)
                                               : decode_bocu1(bytes, n, out, &bad);
  if (got >= 0 && (split == n || r.counts.lenient)) {
    length = static_cast<std::size_t>(got);
    return 0;
  }
  return text_problem(r, bytes, got, bad, split, name, offset, skipped);
}

struct Decoded {
  std::size_t headword = 0, translation = 0, example = 0, pronunciation = 0;
};

int decode_texts(DicStream& r, const DicRecordFields& f, std::uint8_t compress,
                 std::uint64_t body_at, Decoded& d) {
  DicStreamBuffers& b = *r.buf;
  const int s = slot(r);
  const unsigned char* body = b.body + 2;
  auto at = [&](const unsigned char* p) { return body_at + static_cast<std::uint64_t>(p - body); };
  if (decode_text(r, b.headword[s], b.headword_length[s], b.headword_units[s], "headword",
                  body_at, compress, d.headword) < 0 ||
      decode_text(r, f.translation, f.translation_length, b.translation, "translation",
                  at(f.translation), 0, d.translation) < 0 ||
      (f.has_example && decode_text(r, f.example, f.example_length, b.example, "example",
                                    at(f.example), 0, d.example) < 0) ||
      (f.has_pronunciation &&
       decode_text(r, f.pronunciation, f.pronunciation_length, b.pronunciation, "pronunciation",
                   at(f.pronunciation), 0, d.pronunciation) < 0))
    return -1;
  b.headword_units_length[s] = d.headword;
  return 0;
}

// Held to kelm's layout: headwords in ascending order (version 5 by UTF-16
// unit, version 6 by the bytes of the stored headword, which is code-point
// order).
int check_order(DicStream& r, const DicRecordPlace& place) {
  const DicStreamBuffers& b = *r.buf;
  const int s = slot(r);
  bool before = false;
  if (r.stored > 0 && r.counts.layout->version == 5) {
    const char16_t* u = b.headword_units[s];
    const char16_t* v = b.headword_units[s ^ 1];
    before = std::lexicographical_compare(u, u + b.headword_units_length[s], v,
                                          v + b.headword_units_length[s ^ 1]);
  } else if (r.stored > 0) {
    const unsigned char* u = b.headword[s];
    const unsigned char* v = b.headword[s ^ 1];
    before = std::lexicographical_compare(u, u + b.headword_length[s], v,
                                          v + b.headword_length[s ^ 1]);
  }
  if (before)
    return dic_problem(r.problem, DIC_ORDER, r.blocks, place.offset,
                       "block %u, record %llu at offset %llu: its headword sorts before the "
                       "headword of the record before it",
                       r.blocks, u64(r.records_in_block), u64(place.offset));
  return 0;
}

// Held to kelm's layout, version 6: kelm keys every headword that holds
// A-Z ("key<TAB>headword") unless the keyed form would pass the headword's
// limit, so a stored headword without a TAB holds A-Z only then. In BOCU-1
// a letter and its lowered form take one byte each and the TAB one byte
// that starts the headword afresh: the keyed form takes twice the
// headword's bytes and one.
int check_key(DicStream& r, const DicRecordPlace& place) {
  const DicStreamBuffers& b = *r.buf;
  const int s = slot(r);
  const char16_t* u = b.headword_units[s];
  const char16_t* end = u + b.headword_units_length[s];
  if (r.counts.layout->version != 6 || std::find(u, end, u'\t') != end ||
      std::none_of(u, end, [](char16_t c) { return c >= u'A' && c <= u'Z'; }) ||
      2 * b.headword_length[s] + 1 > r.counts.layout->headword_max)
    return 0;
  return dic_problem(r.problem, DIC_HEADWORD_KEY, r.blocks, place.offset,
                     "block %u, record %llu at offset %llu: its headword holds A-Z without "
                     "the key kelm puts before it",
                     r.blocks, u64(r.records_in_block), u64(place.offset));
}

// Held to kelm's layout: where the record stands. A record stored whole
// takes its head, the full headword and its zero, translation and
// extension; it opens a block only when it does not fit the one before.
int place_record(DicStream& r, std::uint32_t field_length, std::int64_t whole,
                 const DicRecordPlace& place) {
  const bool first = r.records_in_block == 0;
  if (r.wide) {
    r.first_whole = field_length;
    if (field_length > SHORT_FIELD_MAX) return 0;
    return dic_problem(r.problem, DIC_WIDE, r.blocks, r.block_start,
                       "block %u at offset %llu has 4-byte field lengths for a record of %u "
                       "bytes after its head, which fit 2 bytes",
                       r.blocks, u64(r.block_start), field_length);
  }
  if (first) {
    r.first_whole = whole;
    if (r.blocks > 0 && !r.previous_wide &&
        record_fits_block(static_cast<std::int64_t>(r.previous_used), whole,
                          static_cast<std::int64_t>(r.previous_capacity)))
      return dic_problem(r.problem, DIC_PACKED_EARLY, r.blocks, place.offset,
                         "block %u at offset %llu: its first record (%lld bytes) fits into the "
                         "%llu bytes left free in block %u; kelm puts it there",
                         r.blocks, u64(r.block_start), i64(whole),
                         u64(r.previous_capacity - r.previous_used), r.blocks - 1);
  } else if (r.late_record < 0 &&
             !record_fits_block(static_cast<std::int64_t>(r.used), whole,
                                static_cast<std::int64_t>(r.unit_count) * r.counts.layout->unit)) {
    r.late_record = static_cast<std::int64_t>(r.records_in_block);
    r.late_offset = place.offset;
    r.late_whole = whole;
    r.late_used = r.used;
  }
  return 0;
}

void fill_entry(const DicStream& r, const DicRecordFields& f, std::uint8_t attribute,
                const Decoded& d, DicEntry& out) {
  const DicStreamBuffers& b = *r.buf;
  const char16_t* units = b.headword_units[slot(r)];
  const bool v6 = r.counts.layout->version == 6;
  const DicKeySplit k = v6 ? split_stored_headword(units, d.headword) : DicKeySplit{d.headword, 0, false};
  out.key = units;
  out.key_length = k.key_length;
  out.keyed = k.keyed;
  out.headword = units + k.headword_start;
  out.headword_length = d.headword - k.headword_start;
  out.translation = b.translation;
  out.translation_length = d.translation;
  out.has_example = f.has_example;
  out.example = b.example;
  out.example_length = d.example;
  out.has_pronunciation = f.has_pronunciation;
  out.pronunciation = b.pronunciation;
  out.pronunciation_length = d.pronunciation;
  // Both versions keep the level and the marks in the attribute.
  out.level = attribute & LEVEL_BITS;
  out.memorised = (attribute & MEMORISED) != 0;
  out.modified = (attribute & MODIFIED) != 0;
}

}  // namespace

int read_record(DicStream& r, std::uint32_t field_length, DicEntry& out) {
  const std::uint32_t head = r.wide ? WIDE_RECORD_HEAD : 4;
  const std::uint64_t head_at = r.at - (head - 2);
  const std::uint64_t left = r.block_end - head_at;
  const DicRecordPlace place{r.blocks, r.records_in_block, head_at, head};
  if (left < head || head + std::uint64_t{field_length} > left)
    return dic_problem(r.problem, DIC_RECORD_PAST_BLOCK, r.blocks, head_at,
                       "block %u, record %llu at offset %llu: field_length %u runs past the "
                       "block's end at offset %llu",
                       r.blocks, u64(r.records_in_block), u64(head_at), field_length,
                       u64(r.block_end));
  if (!read_body(r, std::size_t{field_length} + 2)) return -1;
  const std::uint8_t compress = r.buf->body[0];
  const std::uint8_t attribute = r.buf->body[1];
  DicRecordFields f;
  Decoded d;
  if (cut_body(r, field_length, attribute, place, f) < 0 ||
      take_headword(r, f, compress, place) < 0 ||
      (!f.reference && decode_texts(r, f, compress, head_at + head, d) < 0))
    return -1;
  if (!r.counts.lenient &&
      (check_order(r, place) < 0 || (!f.reference && check_key(r, place) < 0) ||
       place_record(r, field_length, static_cast<std::int64_t>(4 + field_length + compress),
                    place) < 0))
    return -1;
  if (!f.reference) {
    fill_entry(r, f, attribute, d, out);
    out.block = r.blocks;
    out.offset = head_at;
  }
  r.used += head + field_length;
  r.records_in_block += 1;
  r.stored += 1;
  r.skipped_items += f.skipped_items;
  r.skipped_in += f.skipped_items > 0 ? 1 : 0;
  r.references += f.reference ? 1 : 0;
  r.records += f.reference ? 0 : 1;
  return f.reference ? 2 : 1;
}

}  // namespace kelm
