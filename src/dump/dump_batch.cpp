/*
 * Packs entries read from a DicStream into preallocated buffers so they can be handed to another
 * thread and rebuilt there. batch_fill copies each entry's texts back to back into the batch's
 * units and keeps their lengths, flags and position in a BatchEntry. batch_entry rebuilds a
 * DicEntry whose text pointers point into those units, so it stays valid only until the batch is
 * refilled or freed. batch_alloc must run before the first fill.
 */
#include "dump/dump_batch.h"

#include <cstdlib>
#include <cstring>


namespace kelm {

namespace {

char16_t* put(char16_t* o, const char16_t* s, std::size_t n) {
  std::memcpy(o, s, n * sizeof(char16_t));
  return o + n;
}

std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

}  // namespace

std::size_t entry_units_max(const DicLayout& layout) {
  // The key and the headword together are no longer than the stored headword.
  return dic_headword_units(layout) + 2 * dic_text_units(layout) + dic_pronunciation_units(layout);
}

int batch_alloc(Batch& b, const DicLayout& layout) {
  b.entries = static_cast<BatchEntry*>(std::malloc(BATCH_ENTRIES * sizeof(BatchEntry)));
  // The extra room of one entry's maximum lets batch_fill copy a whole entry while `used` is still
  // below BATCH_UNITS without checking space.
  b.units = static_cast<char16_t*>(
      std::malloc((BATCH_UNITS + entry_units_max(layout)) * sizeof(char16_t)));
  if (b.entries != nullptr && b.units != nullptr) return 0;
  // Frees whichever allocation succeeded (freeing null does nothing) and resets `b` to an empty
  // Batch.
  batch_free(b);
  return -1;
}

void batch_free(Batch& b) {
  std::free(b.entries);
  std::free(b.units);
  b = Batch{};
}

bool batch_fill(DicStream& r, Batch& b, int& got) {
  b.count = 0;
  b.used = 0;
  DicEntry e;
  // Both limits are checked before an entry is copied, so `used` may pass BATCH_UNITS by at most
  // one entry, which the extra room in units holds.
  while (b.count < BATCH_ENTRIES && b.used < BATCH_UNITS) {
    got = dic_stream_next(r, e);
    // On the end (0) or a problem (-1) the entries gathered so far stay in `b` for the writer;
    // returning false below means only that the batch is full.
    if (got <= 0) return true;
    BatchEntry& k = b.entries[b.count++];
    k.start = b.used;
    // An unkeyed entry stores no key units; batch_entry then points the key at the headword.
    k.key_length = e.keyed ? u32(e.key_length) : 0;
    k.headword_length = u32(e.headword_length);
    k.translation_length = u32(e.translation_length);
    k.example_length = u32(e.has_example ? e.example_length : 0);
    k.pronunciation_length = u32(e.has_pronunciation ? e.pronunciation_length : 0);
    k.keyed = e.keyed;
    k.has_example = e.has_example;
    k.has_pronunciation = e.has_pronunciation;
    k.memorised = e.memorised;
    k.modified = e.modified;
    k.level = e.level;
    k.block = e.block;
    k.offset = e.offset;
    char16_t* o = b.units + b.used;
    if (e.keyed) o = put(o, e.key, k.key_length);
    o = put(o, e.headword, k.headword_length);
    o = put(o, e.translation, k.translation_length);
    if (e.has_example) o = put(o, e.example, k.example_length);
    if (e.has_pronunciation) o = put(o, e.pronunciation, k.pronunciation_length);
    b.used = static_cast<std::size_t>(o - b.units);
  }
  return false;
}

DicEntry batch_entry(const Batch& b, const BatchEntry& k) {
  DicEntry e;
  e.key = b.units + k.start;
  e.key_length = k.key_length;
  e.keyed = k.keyed;
  e.headword = e.key + k.key_length;
  e.headword_length = k.headword_length;
  // Without a stored key the headword serves as the key, as entry_row's keyword column expects.
  if (!k.keyed) {
    e.key = e.headword;
    e.key_length = k.headword_length;
  }
  e.translation = e.headword + k.headword_length;
  e.translation_length = k.translation_length;
  e.has_example = k.has_example;
  e.example = e.translation + k.translation_length;
  e.example_length = k.example_length;
  e.has_pronunciation = k.has_pronunciation;
  e.pronunciation = e.example + k.example_length;
  e.pronunciation_length = k.pronunciation_length;
  e.level = k.level;
  e.memorised = k.memorised;
  e.modified = k.modified;
  e.block = k.block;
  e.offset = k.offset;
  return e;
}

}  // namespace kelm
