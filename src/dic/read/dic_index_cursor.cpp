/*
 * Reads the index region as a continuous stream of entries through a buffered ByteSource placed at
 * the region's start, with `at` tracking the file offset against `end`, which is start plus
 * index_blocks units. Open the cursor, call index_cursor_next once per entry (total only numbers
 * the messages), then call index_cursor_finish to check index_blocks and the zero padding, then
 * close. source_move and short_read_problem serve other readers too: one skips within the buffer
 * or seeks, and the other tells a read error from a truncated file.
 */
#include "dic/read/dic_index_cursor.h"

#include "platform/files.h"

namespace kelm {

namespace {

constexpr std::size_t INDEX_BUFFER = std::size_t{1} << 16;

// The index_blocks shown is recomputed from the region's length divided by unit.
int past_region(const DicIndexCursor& c, const DicIndexEntry& e, std::uint32_t total,
                DicProblem& p) {
  return dic_problem(p, DIC_INDEX_PAST_REGION, -1, e.offset,
                     "index entry %u of %u at offset %llu runs past the end of the index region "
                     "at offset %llu (index_blocks %llu)",
                     c.read, total, u64(e.offset), u64(c.end), u64((c.end - c.start) / c.unit));
}

}  // namespace

int short_read_problem(const ByteSource& s, std::uint64_t at, std::int64_t block, const char* what,
                       DicProblem& p) {
  if (s.bad) return dic_problem(p, DIC_READ_ERROR, block, at, "read error at offset %llu", u64(at));
  return dic_problem(p, DIC_TRUNCATED, block, at, "the file ends at offset %llu, inside %s",
                     u64(at), what);
}

int source_move(ByteSource& s, std::uint64_t from, std::uint64_t to) {
  // A forward move that stays within the buffered bytes only advances pos: from 1000 to 1100 with
  // 300 bytes left moves pos by 100. A backward or longer move seeks.
  if (to >= from && to - from <= s.end - s.pos) {
    s.pos += static_cast<std::size_t>(to - from);
    return 0;
  }
  if (s.file == nullptr || seek_file(s.file, to) != 0) return -1;
  // After the seek the buffer is empty and the end and failure flags are cleared, so the next read
  // refills from the new offset.
  s.pos = s.end = s.start = BYTE_SOURCE_KEEP;
  s.eof = s.failed = false;
  return 0;
}

int index_cursor_open(DicIndexCursor& c, const char* path, const DicHeaderCounts& counts,
                      DicProblem& p) {
  c = DicIndexCursor{};
  c.start = counts.index_start;
  c.unit = counts.layout->unit;
  c.number_bytes = counts.number_bytes;
  // A file that is only read may hold headwords up to the application's limit.
  c.headword_max = counts.lenient ? HEADWORD_ROOM : static_cast<int>(counts.layout->headword_max);
  std::FILE* f = open_file(path, "rb");
  if (f == nullptr || seek_file(f, c.start) != 0 ||
      byte_source_attach(c.source, f, INDEX_BUFFER) != 0) {
    // f is closed here only when the source did not take hold of it.
    if (f != nullptr && c.source.file == nullptr) std::fclose(f);
    return dic_problem(p, DIC_READ_ERROR, -1, c.start, "cannot read the index region");
  }
  c.at = c.start;
  c.end = c.start + std::uint64_t{counts.index_blocks} * c.unit;
  return 0;
}

int index_cursor_next(DicIndexCursor& c, DicIndexEntry& e, std::uint32_t total, DicProblem& p) {
  e.offset = c.at;
  const unsigned long long k = c.read;
  const std::size_t nb = static_cast<std::size_t>(c.number_bytes);
  // Room is needed for the number and at least the closing zero: with 4-byte numbers and 4 bytes
  // left, the entry is past the region.
  if (c.end - c.at < nb + 1) return past_region(c, e, total, p);
  unsigned char number[4] = {};
  const std::size_t got = byte_source_read(c.source, number, nb);
  c.at += got;
  if (got != nb) return short_read_problem(c.source, c.at, -1, "the index region", p);
  // Little-endian; with 2-byte numbers, bytes 2 and 3 stay zero from the initializer. number[3] is
  // widened before the shift by 24.
  e.block_number = static_cast<std::uint32_t>(number[0] | number[1] << 8 | number[2] << 16) |
                   static_cast<std::uint32_t>(number[3]) << 24;
  for (int n = 0;; ++n) {
    if (c.at == c.end) return past_region(c, e, total, p);
    const int b = byte_source_get(c.source);
    if (b < 0) return short_read_problem(c.source, c.at, -1, "the index region", p);
    c.at += 1;
    // At n == headword_max only the zero may come, so at most headword_max bytes plus the zero are
    // stored.
    if (n == c.headword_max && b != 0)
      return dic_problem(p, DIC_INDEX_HEADWORD_LONG, -1, e.offset,
                         "index entry %llu at offset %llu: no zero ends its headword within %d "
                         "bytes",
                         k, u64(e.offset), c.headword_max);
    e.headword[n] = static_cast<unsigned char>(b);
    if (b == 0) {
      e.length = n;
      break;
    }
  }
  // Counts only complete entries, so messages number the failing entry from zero.
  c.read += 1;
  return 0;
}

int index_cursor_finish(DicIndexCursor& c, const DicHeaderCounts& counts, DicProblem& p) {
  const std::uint64_t length = c.at - c.start;
  // The index_blocks the entries' byte length calls for, which the header must equal.
  const std::uint64_t expected = index_blocks_for_entries(*counts.layout, length);
  if (counts.index_blocks != expected)
    return dic_problem(p, DIC_INDEX_BLOCKS, -1, 148,
                       "header: index_blocks is %u, but the %u index entries take %llu bytes, "
                       "which make %llu index blocks",
                       counts.index_blocks, counts.index_entries, u64(length), u64(expected));
  // From the last entry to the region's end, every byte must be zero.
  while (c.at < c.end) {
    const int b = byte_source_get(c.source);
    if (b < 0) return short_read_problem(c.source, c.at, -1, "the index region", p);
    if (b != 0)
      return dic_problem(p, DIC_INDEX_REST, -1, c.at,
                         "index region: byte 0x%02X at offset %llu after the last index entry, "
                         "expected zero",
                         b, u64(c.at));
    c.at += 1;
  }
  return 0;
}

void index_cursor_close(DicIndexCursor& c) { byte_source_close(c.source); }

}  // namespace kelm
