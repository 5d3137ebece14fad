// Entries passed from the thread that reads the dictionary to the thread
// that writes them, in batches: each entry's texts one behind the other in
// the batch's units, its other fields beside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dic/layout/dic_layout.h"
#include "dic/read/dic_stream.h"

namespace kelm {

// A batch is passed on once it holds this many units or entries.
constexpr std::size_t BATCH_UNITS = std::size_t{1} << 19;
constexpr std::size_t BATCH_ENTRIES = 16384;

struct BatchEntry {
  std::size_t start = 0;  // key (when the headword has one), headword, translation, example,
                          // pronunciation
  std::uint32_t key_length = 0;
  std::uint32_t headword_length = 0;
  std::uint32_t translation_length = 0;
  std::uint32_t example_length = 0;
  std::uint32_t pronunciation_length = 0;
  bool keyed = false;
  bool has_example = false;
  bool has_pronunciation = false;
  bool memorised = false;
  bool modified = false;
  std::uint8_t level = 0;
  std::int64_t block = 0;
  std::uint64_t offset = 0;
};

struct Batch {
  BatchEntry* entries = nullptr;
  char16_t* units = nullptr;  // room for BATCH_UNITS and one more entry
  std::size_t count = 0;
  std::size_t used = 0;
};

// Units the texts of one entry of a file of `layout` may take, at most.
std::size_t entry_units_max(const DicLayout& layout);

// 0, or -1 when there is no memory (whatever was had is released).
int batch_alloc(Batch& b, const DicLayout& layout);
void batch_free(Batch& b);

// Fills `b` with the next entries of `r`. True when the entries ended or a
// problem stopped them (`got` tells which: 0 or -1).
bool batch_fill(DicStream& r, Batch& b, int& got);

// An entry of a batch, as the reader had it.
DicEntry batch_entry(const Batch& b, const BatchEntry& k);

}  // namespace kelm
