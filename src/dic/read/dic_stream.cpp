// The data region read block by block, beside the index. Held to kelm's
// layout, each block is held to the rules by which kelm fills and sizes it;
// read as any writer writes, each block is found through its index entry.
#include "dic/read/dic_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dic/layout/dic_format.h"
#include "dic/layout/dic_layout.h"
#include "dic/read/dic_stream_parts.h"
#include "platform/files.h"

namespace kelm {

namespace {

// The buffer size passed to byte_source_attach for the data region.
constexpr std::size_t DATA_BUFFER = std::size_t{1} << 20;
// In version 5, alloc_buffers gives the record body buffer this many bytes plus 3.
constexpr std::size_t V5_TEXT_MAX = 0xFFFF;  // a record's bytes after its head, at most
// The record body buffer size for version 6, 131072 bytes.
constexpr std::size_t V6_BODY_START = std::size_t{1} << 17;

long long i64(std::int64_t v) { return static_cast<long long>(v); }

bool is_v5(const DicStream& r) { return r.counts.layout->version == 5; }

// Zero bytes to file offset `to`; `what` names them in a message.
bool expect_zeros(DicStream& r, std::uint64_t to, int kind, const char* what) {
  // Reads in pieces no larger than buf->zeros, so padding of any length needs no bigger buffer.
  unsigned char* z = r.buf->zeros;
  while (r.at < to) {
    // The last piece shrinks to what is left, so r.at stops exactly at to.
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(to - r.at, sizeof r.buf->zeros));
    const std::uint64_t from = r.at;
    if (!read_data(r, z, piece, what)) return false;
    for (std::size_t i = 0; i < piece; ++i) {
      if (z[i] != 0) {
        // Padding problems name the open block (r.blocks). Other zeros, such as the tail after the
        // last block, name none.
        dic_problem(r.problem, kind, kind == DIC_AMARI ? r.blocks : -1, from + i,
                    "byte 0x%02X at offset %llu in %s, expected zero", z[i], u64(from + i), what);
        return false;
      }
    }
  }
  return true;
}

// As any writer writes: the data source moved to the block the index entry
// names, wherever it lies.
int move_to_block(DicStream& r) {
  const DicIndexEntry& e = r.entry;
  // Blocks are addressed in units from data_start. Example: with a unit of 256, block 3 starts 768
  // bytes after data_start.
  const std::uint64_t target =
      r.counts.data_start + std::uint64_t{e.block_number} * r.counts.layout->unit;
  // At least the block's 2-byte unit_count must lie inside the file.
  if (target + 2 > r.file_size)
    return dic_problem(r.problem, DIC_TRUNCATED, r.blocks, e.offset,
                       "index entry %u at offset %llu names block %u at offset %llu, beyond the "
                       "end of the file at offset %llu",
                       r.blocks, u64(e.offset), e.block_number, u64(target), u64(r.file_size));
  if (source_move(r.data, r.at, target) < 0)
    return dic_problem(r.problem, DIC_READ_ERROR, r.blocks, target,
                       "cannot read data block %u at offset %llu", r.blocks, u64(target));
  // r.at follows the move only once source_move has succeeded.
  r.at = target;
  return 0;
}

// As any writer writes: the units of the open block, which no block read
// before may take (so that every byte of the file is read once at most).
int take_units(DicStream& r) {
  const std::uint64_t first = r.entry.block_number;
  // Clamped to taken_units so the bitmap index stays in range; units past it are not tracked.
  const std::uint64_t last = std::min<std::uint64_t>(first + r.unit_count, r.taken_units);
  for (std::uint64_t u = first; u < last; ++u) {
    // Unit u is bit u & 7 of byte u >> 3. Example: unit 10 is bit 2 of byte 1.
    const unsigned char bit = static_cast<unsigned char>(1u << (u & 7));
    if ((r.taken[u >> 3] & bit) != 0)
      return dic_problem(r.problem, DIC_BLOCK_OVERLAP, r.blocks, r.entry.offset,
                         "index entry %u at offset %llu names block %u at offset %llu, whose "
                         "units a block read before takes",
                         r.blocks, u64(r.entry.offset), r.entry.block_number, u64(r.block_start));
    r.taken[u >> 3] |= bit;
  }
  return 0;
}

// Takes the next index entry, then either moves to its block (lenient) or requires the block to be
// the next one in sequence. It then reads unit_count, sets the block's bounds and resets its
// record state.
int open_block(DicStream& r) {
  DicIndexEntry& e = r.entry;
  if (index_cursor_next(r.index, e, r.counts.index_entries, r.problem) < 0) return -1;
  if (r.counts.lenient) {
    if (move_to_block(r) < 0) return -1;
  } else if (e.block_number != r.next_block) {
    return dic_problem(r.problem, DIC_INDEX_BLOCK_NUMBER, r.blocks, e.offset,
                       "index entry %u at offset %llu names block %u, but data block %u has "
                       "the number %llu",
                       r.blocks, u64(e.offset), e.block_number, r.blocks, u64(r.next_block));
  }
  unsigned char count[2];
  char what[64];
  std::snprintf(what, sizeof what, "the unit_count of data block %u", r.blocks);
  // block_start is taken before the count is read, so it is the block's first byte.
  r.block_start = r.at;
  if (!read_data(r, count, 2, what)) return -1;
  // Little-endian: the bytes 04 00 give 4.
  const std::uint32_t raw = static_cast<std::uint32_t>(count[0] | count[1] << 8);
  // In version 6, WIDE_BLOCK_BIT marks 4-byte field lengths and is removed from the count. Version
  // 5 uses all 16 bits as the count.
  r.wide = !is_v5(r) && (raw & WIDE_BLOCK_BIT) != 0;
  r.unit_count = is_v5(r) ? raw : raw & ~WIDE_BLOCK_BIT;
  // Both cases share one kind. The lenient message names the index entry, because there the entry
  // chose the block.
  if (r.unit_count == 0 && r.counts.lenient)
    return dic_problem(r.problem, DIC_UNIT_COUNT_ZERO, r.blocks, r.block_start,
                       "index entry %u at offset %llu names block %u at offset %llu, a free "
                       "block (unit_count 0)",
                       r.blocks, u64(e.offset), e.block_number, u64(r.block_start));
  if (r.unit_count == 0)
    return dic_problem(r.problem, DIC_UNIT_COUNT_ZERO, r.blocks, r.block_start,
                       "block %u at offset %llu has unit_count 0", r.blocks, u64(r.block_start));
  // Example: unit_count 4 with a unit of 256 gives a block of 1024 bytes.
  r.block_end = r.block_start + std::uint64_t{r.unit_count} * r.counts.layout->unit;
  // Only lenient reading tracks units. Otherwise each block must start at next_block, the sum of
  // the previous counts, so blocks cannot overlap.
  if (r.counts.lenient && take_units(r) < 0) return -1;
  // used starts at 2 for the unit_count already read.
  r.used = 2;
  r.records_in_block = 0;
  // -1 means that no record has yet been found where kelm would have opened a new block.
  r.late_record = -1;
  r.in_block = true;
  return 0;
}

// Keeps the closed block's fill, capacity and width in the previous_ fields. It also advances
// next_block by the block's units, so the next block's expected number follows.
void end_block(DicStream& r) {
  r.previous_used = r.used;
  r.previous_capacity = std::uint64_t{r.unit_count} * r.counts.layout->unit;
  r.previous_wide = r.wide;
  r.next_block += r.unit_count;
  r.blocks += 1;
  r.in_block = false;
}

// Why a block should have the size kelm gives it, for a message.
void size_reason(const DicStream& r, std::int64_t expected, char* why, std::size_t room) {
  // Picks the reason for the same case that chose expected: a wide block, the default size (with
  // the word count in version 5), or the size for the first record.
  if (r.wide)
    std::snprintf(why, room, "the size for its record, whose field of %lld bytes takes a 4-byte "
                  "length", i64(r.first_whole));
  else if (expected == r.default_units && is_v5(r))
    std::snprintf(why, room, "the ordinary size for a dictionary of %u entries",
                  r.counts.word_count);
  else if (expected == r.default_units)
    std::snprintf(why, room, "the ordinary size");
  else
    std::snprintf(why, room, "the size for its first record of %lld bytes", i64(r.first_whole));
}

// The open block after its last record, whose `free` bytes are left: the
// zero bytes behind the record, the block's size, the placing of its
// records, and zero padding to its end.
int close_block(DicStream& r, std::uint64_t free) {
  // Lenient reading checks neither the tail nor the padding. The next block is reached by moving
  // to it.
  if (r.counts.lenient) {
    end_block(r);
    return 0;
  }
  const std::uint32_t unit = r.counts.layout->unit;
  // free bytes remain after the last record, so that record ends at block_end - free.
  const std::uint64_t last_end = r.block_end - free;
  // Three zeros follow several records, or in version 5 a first record with 2 + first_whole <=
  // unit. Otherwise two are enough. Example: with a unit of 256, a first_whole of 254 needs 3 and
  // 255 needs 2.
  const bool keeps_three = r.records_in_block > 1 || (is_v5(r) && 2 + r.first_whole <= unit);
  const std::uint64_t need = r.wide ? WIDE_BLOCK_ZEROS : keeps_three ? 3 : 2;
  if (free < need)
    return dic_problem(r.problem, DIC_TAIL_SHORT, r.blocks, last_end,
                       "block %u at offset %llu: %llu zero byte%s after its last record at offset "
                       "%llu, expected at least %llu",
                       r.blocks, u64(r.block_start), u64(free), free == 1 ? "" : "s",
                       u64(last_end), u64(need));
  // The count kelm would give, derived from the first record's whole size or from default_units.
  const std::int64_t expected =
      r.wide ? wide_block_units(*r.counts.layout, r.first_whole)
             : opened_block_units(*r.counts.layout, r.first_whole, r.default_units);
  if (r.unit_count != expected) {
    char why[128];
    size_reason(r, expected, why, sizeof why);
    return dic_problem(r.problem, DIC_UNIT_COUNT, r.blocks, r.block_start,
                       "block %u at offset %llu: unit_count %u, expected %lld (%s)", r.blocks,
                       u64(r.block_start), r.unit_count, i64(expected), why);
  }
  // A wrong size is reported before a late-placed record, because the count is checked first.
  if (r.late_record >= 0)
    return dic_problem(r.problem, DIC_PACKED_LATE, r.blocks, r.late_offset,
                       "block %u, record %lld at offset %llu: %lld bytes stored whole, behind "
                       "%llu bytes of its block of %u units, leave fewer than 3 bytes free; kelm "
                       "opens a new block for it",
                       r.blocks, i64(r.late_record), u64(r.late_offset), i64(r.late_whole),
                       u64(r.late_used), r.unit_count);
  char what[96];
  std::snprintf(what, sizeof what, "the padding of data block %u after its last record",
                r.blocks);
  // Reading the padding up to block_end also brings r.at to the next block's start.
  if (!expect_zeros(r, r.block_end, DIC_AMARI, what)) return -1;
  end_block(r);
  return 0;
}

// The next record of the open block: 1; 2 for a record passed over; 0 when
// the block has ended and is closed; -1.
int next_in_block(DicStream& r, DicEntry& out) {
  const std::uint32_t length_bytes = r.wide ? 4 : 2;
  const std::uint64_t left = r.block_end - r.at;
  // Fewer bytes are left than a field length needs, so no further record can start.
  if (left < length_bytes) return close_block(r, left);
  unsigned char length[4] = {};
  if (!take_in_block(r, length, length_bytes)) return -1;
  // Little-endian. Bytes 2 and 3 stay zero for a 2-byte length.
  const std::uint32_t field_length = static_cast<std::uint32_t>(
      length[0] | length[1] << 8 | length[2] << 16 | static_cast<std::uint32_t>(length[3]) << 24);
  if (field_length == 0) {
    if (r.records_in_block == 0 && !r.counts.lenient)
      return dic_problem(r.problem, DIC_BLOCK_EMPTY, r.blocks, r.block_start,
                         "block %u at offset %llu holds no record", r.blocks,
                         u64(r.block_start));
    // left was measured before the length bytes were read, so those zeros count toward the tail
    // that close_block checks.
    return close_block(r, left);
  }
  // kelm gives a wide block exactly one record.
  if (r.wide && r.records_in_block > 0 && !r.counts.lenient)
    return dic_problem(r.problem, DIC_WIDE, r.blocks, r.at - length_bytes,
                       "block %u at offset %llu: a second record at offset %llu in a block with "
                       "4-byte field lengths, which kelm gives one record",
                       r.blocks, u64(r.block_start), u64(r.at - length_bytes));
  return read_record(r, field_length, out);
}

// After the last block: version 5's 400 zero bytes, the end of the file,
// the counts.
int finish(DicStream& r) {
  if (r.counts.lenient) {
    r.done = true;
    return 0;
  }
  // Words for the trailing-bytes message, chosen by version.
  const char* after = "the last of the";
  if (is_v5(r)) {
    after = "the 400-byte tail that follows the";
    // DUMYS_SIZE zero bytes are read from r.at, the end of the last block.
    if (!expect_zeros(r, r.at + DUMYS_SIZE, DIC_DUMYS,
                      "the 400-byte tail after the last data block"))
      return -1;
  }
  // A result of 0 or more is a byte left over, so the file is too long. A negative result is told
  // apart below as the end of the file or a read error.
  const int more = byte_source_get(r.data);
  if (more >= 0)
    return dic_problem(r.problem, DIC_TRAILING, -1, r.at,
                       "the file goes on at offset %llu after %s %u data blocks of the header's "
                       "index_entries32",
                       u64(r.at), after, r.counts.index_entries);
  if (r.data.bad)
    return dic_problem(r.problem, DIC_READ_ERROR, -1, r.at, "read error at offset %llu",
                       u64(r.at));
  // stored counts the records read across all blocks.
  if (r.stored != r.counts.word_count)
    return dic_problem(r.problem, DIC_WORD_COUNT, -1, 160,
                       "header: word_count is %u, but the data blocks hold %llu records",
                       r.counts.word_count, u64(r.stored));
  // next_block, the sum of every unit_count, must equal the header's data_units.
  if (r.next_block != r.counts.data_units)
    return dic_problem(r.problem, DIC_DATA_UNITS, -1, 196,
                       "header: data_units32 is %u, but the data blocks take %llu units",
                       r.counts.data_units, u64(r.next_block));
  r.done = true;
  return 0;
}

// Reads the header; 0 or -1.
int read_header(DicStream& r, const char* path, int hold) {
  unsigned char header[DIC_HEADER_MAX];
  std::FILE* f = open_file(path, "rb");
  if (f == nullptr) return dic_problem(r.problem, DIC_READ_ERROR, -1, 0, "cannot open the file");
  // A file shorter than DIC_HEADER_MAX still passes its n bytes on, for check_dic_header to judge.
  const std::size_t n = std::fread(header, 1, DIC_HEADER_MAX, f);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  // The offset reported is the number of bytes read before the error.
  if (bad) return dic_problem(r.problem, DIC_READ_ERROR, -1, n, "read error at offset %zu", n);
  r.file_size = file_size(path);
  return check_dic_header(header, n, hold, r.counts, r.problem);
}

// Version 6: 4-byte block numbers exactly when one is 32768 or more.
int check_number_width(DicStream& r, std::uint32_t last) {
  // With no index entries, the block numbers must be 2 bytes. Example: a last number of 32768
  // needs number_bytes 4, and 32767 needs 2.
  const bool wide = r.counts.index_entries > 0 && last >= SHORT_BLOCK_NUMBERS;
  if (wide == (r.counts.number_bytes == 4)) return 0;
  return dic_problem(r.problem, DIC_HEADER_FIELD, -1, 182,
                     "header: index_32bit at offset 182 is 0x0%d, expected 0x0%d (the last block "
                     "has the number %u; 2-byte block numbers go up to 32767)",
                     r.counts.number_bytes == 4 ? 1 : 0, wide ? 1 : 0, last);
}

// The whole index region, once, before any block: its entries fit it, their
// block numbers ascend from 0, and index_blocks fits them.
int check_index(DicStream& r, const char* path) {
  // Uses a cursor of its own, separate from r.index, so under kelm's layout the index is read
  // twice.
  DicIndexCursor c;
  DicIndexEntry e;
  std::uint32_t before = 0;
  int rc = index_cursor_open(c, path, r.counts, r.problem);
  while (rc == 0 && c.read < r.counts.index_entries) {
    rc = index_cursor_next(c, e, r.counts.index_entries, r.problem);
    // The first block has the number 0, and every further one a larger one.
    const std::uint32_t k = c.read - 1;
    // Example: the numbers 0, 3, 7 pass, while 0, 3, 3 fail at entry 2.
    if (rc == 0 && (k == 0 ? e.block_number != 0 : e.block_number <= before))
      rc = dic_problem(r.problem, DIC_INDEX_BLOCK_NUMBER, -1, e.offset,
                       "index entry %u at offset %llu names block %u, %s", k, u64(e.offset),
                       e.block_number, k == 0 ? "expected 0" : "not one after the block before");
    // before ends as the last entry's number, which check_number_width tests.
    before = e.block_number;
  }
  // Number width is checked only for version 6.
  if (rc == 0 && !is_v5(r)) rc = check_number_width(r, before);
  if (rc == 0) rc = index_cursor_finish(c, r.counts, r.problem);
  // The length read is recorded even when a check failed.
  r.index_bytes = c.at - c.start;
  index_cursor_close(c);
  return rc;
}

int open_data(DicStream& r, const char* path) {
  const std::uint64_t start = r.counts.data_start;
  std::FILE* f = open_file(path, "rb");
  if (f == nullptr || seek_file(f, start) != 0 ||
      byte_source_attach(r.data, f, DATA_BUFFER) != 0) {
    // f is closed here only if the source did not take it, judged by r.data.file.
    if (f != nullptr && r.data.file == nullptr) std::fclose(f);
    return dic_problem(r.problem, DIC_READ_ERROR, -1, start, "cannot read the data region");
  }
  r.at = start;
  return 0;
}

// The buffers for the layout's longest texts; as any writer writes, a bit
// for each unit of the file too. 0 or -1.
int alloc_buffers(DicStream& r) {
  const DicLayout& layout = *r.counts.layout;
  const std::size_t text = dic_text_units(layout);
  DicStreamBuffers* b = new (std::nothrow) DicStreamBuffers();
  // r.buf is set before the checks, so dic_stream_close frees whatever was allocated when a later
  // allocation fails.
  r.buf = b;
  bool ok = b != nullptr;
  if (ok) {
    b->body_room = layout.version == 5 ? V5_TEXT_MAX + 3 : V6_BODY_START;
    b->body = static_cast<unsigned char*>(std::malloc(b->body_room));
    b->translation = static_cast<char16_t*>(std::malloc(text * sizeof(char16_t)));
    b->example = static_cast<char16_t*>(std::malloc(text * sizeof(char16_t)));
    b->pronunciation =
        static_cast<char16_t*>(std::malloc(dic_pronunciation_units(layout) * sizeof(char16_t)));
    ok = b->body != nullptr && b->translation != nullptr && b->example != nullptr &&
         b->pronunciation != nullptr;
  }
  if (ok && r.counts.lenient && r.file_size > r.counts.data_start) {
    // One bit for each unit from data_start to the end of the file, plus one. Example: 1000 bytes
    // with a unit of 256 give 3 + 1 = 4. calloc leaves every unit untaken.
    r.taken_units = (r.file_size - r.counts.data_start) / layout.unit + 1;
    r.taken = static_cast<unsigned char*>(std::calloc((r.taken_units + 7) / 8, 1));
    ok = r.taken != nullptr;
  }
  return ok ? 0 : dic_problem(r.problem, DIC_READ_ERROR, -1, 0, "not enough memory");
}

}  // namespace

// Example: by code point a text_max of 1000 needs 2000 units; by unit the size is always
// V5_TEXT_MAX.
std::size_t dic_text_units(const DicLayout& layout) {
  // By UTF-16 unit a byte gives one unit at most, by code point two.
  return layout.code_points ? 2 * std::size_t{layout.text_max} : V5_TEXT_MAX;
}

std::size_t dic_pronunciation_units(const DicLayout& layout) {
  // By code point a byte may give two units; by unit, one at most.
  return (layout.code_points ? 2 : 1) * std::size_t{layout.pron_max};
}

std::size_t dic_headword_units(const DicLayout& layout) {
  // Twice HEADWORD_ROOM by code point, otherwise HEADWORD_MAX.
  return layout.code_points ? 2 * std::size_t{HEADWORD_ROOM} : std::size_t{HEADWORD_MAX};
}

bool read_data(DicStream& r, unsigned char* dst, std::size_t n, const char* what) {
  const std::size_t got = byte_source_read(r.data, dst, n);
  // r.at advances by what was read even on a short read, so the problem's offset is where reading
  // stopped.
  r.at += got;
  if (got == n) return true;
  short_read_problem(r.data, r.at, r.blocks, what, r.problem);
  return false;
}

// Works like read_data, but the message names the open block and where it ends.
bool inside_block(DicStream& r, unsigned char* dst, std::size_t n) {
  const std::size_t got = byte_source_read(r.data, dst, n);
  r.at += got;
  if (got == n) return true;
  char what[96];
  std::snprintf(what, sizeof what, "data block %u, which ends at offset %llu", r.blocks,
                u64(r.block_end));
  short_read_problem(r.data, r.at, r.blocks, what, r.problem);
  return false;
}

// Runs the steps in order: header, buffers, the index check (kelm's layout only), index cursor,
// data. It stops at the first failure and releases everything opened so far.
int dic_stream_open(DicStream& r, const char* path, int hold) {
  // Resets every field, including buf, taken and problem, so the stream starts from nothing.
  r = DicStream{};
  int rc = read_header(r, path, hold);
  if (rc == 0) rc = alloc_buffers(r);
  if (rc == 0 && !r.counts.lenient) rc = check_index(r, path);
  if (rc == 0) rc = index_cursor_open(r.index, path, r.counts, r.problem);
  if (rc == 0) rc = open_data(r, path);
  if (rc < 0) {
    dic_stream_close(r);
    return -1;
  }
  // word_count is clamped to 0x7FFFFFFF to fit the std::int32_t that ordinary_units takes.
  r.default_units = ordinary_units(
      *r.counts.layout,
      static_cast<std::int32_t>(std::min<std::uint32_t>(r.counts.word_count, 0x7FFFFFFF)));
  return 0;
}

int dic_stream_next(DicStream& r, DicEntry& e) {
  // Once a problem is recorded, every later call returns -1.
  if (r.problem.kind != DIC_OK) return -1;
  if (r.done) return 0;
  for (;;) {
    if (!r.in_block) {
      // When the blocks of all index entries have been read, finish checks what follows and the
      // header's counts.
      if (r.blocks == r.counts.index_entries) return finish(r);
      if (open_block(r) < 0) return -1;
    }
    const int got = next_in_block(r, e);
    // 0 (block closed) and 2 (record passed over) loop on to the next record or block.
    if (got == 1 || got < 0) return got;
  }
}

void dic_stream_close(DicStream& r) {
  index_cursor_close(r.index);
  byte_source_close(r.data);
  // std::free accepts the null pointers left by an allocation that failed.
  if (r.buf != nullptr) {
    std::free(r.buf->body);
    std::free(r.buf->translation);
    std::free(r.buf->example);
    std::free(r.buf->pronunciation);
    delete r.buf;
  }
  // Pointers are set to null, so a second close frees nothing twice.
  r.buf = nullptr;
  std::free(r.taken);
  r.taken = nullptr;
}

}  // namespace kelm
