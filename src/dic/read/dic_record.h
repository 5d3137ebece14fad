// One record of a data block taken apart: its head, the headword's remainder
// after compression, the translation and the extension: version 5's example
// field, version 6's items as kelm writes them or as any writer does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dic/layout/dic_layout.h"
#include "dic/read/dic_problem.h"

namespace kelm {

constexpr std::uint8_t ATTRIBUTE_PLAIN = 0x00;
constexpr std::uint8_t ATTRIBUTE_EXAMPLE = 0x10;

struct DicRecordFields {
  const unsigned char* remainder = nullptr;  // the headword after compress_length bytes
  std::size_t remainder_length = 0;
  const unsigned char* translation = nullptr;
  std::size_t translation_length = 0;
  bool has_example = false;
  const unsigned char* example = nullptr;
  std::size_t example_length = 0;
  bool has_pronunciation = false;
  const unsigned char* pronunciation = nullptr;
  std::size_t pronunciation_length = 0;
  std::uint32_t skipped_items = 0;  // read as any writer writes: items passed over
  bool reference = false;           // read as any writer writes: a reference entry
};

// Where a record is, for messages.
struct DicRecordPlace {
  std::int64_t block = 0;
  std::uint64_t record = 0;  // in its block
  std::uint64_t offset = 0;  // of its head in the file
  std::uint32_t head = 4;    // bytes of its head: 6 in a block with 4-byte field lengths
};

// A record as kelm writes it, in either version, cut after its head: an
// attribute without 0x80 (0x10 with an extension, the level in 0x0F, the
// marks 0x20 and 0x40); the remainder and its zero; the translation, a zero
// after it only before an extension; the extension: an example item (01,
// its text, 00), a pronunciation item (02, its text, 00), at least one and
// in that order, then 0x80, which ends the record; texts within the limits
// of `layout`. 0, or -1 with the problem.
int cut_record_kelm(const unsigned char* body, std::size_t n, std::uint8_t attribute,
                    const DicLayout& layout, const DicRecordPlace& at, DicRecordFields& f,
                    DicProblem& p);

// Version 6 as any writer writes it: a reference entry (attribute 0xFF),
// whose remainder alone is taken; a translation up to its zero or the end;
// extension items in any order, the first example and pronunciation taken,
// every other item passed over (a binary one, type bit 0x10, by its size of
// 2 bytes, 4 in a block with 4-byte field lengths), up to 0x80. 0, or -1
// with the problem.
int cut_record_any(const unsigned char* body, std::size_t n, std::uint8_t attribute, bool wide,
                   const DicRecordPlace& at, DicRecordFields& f, DicProblem& p);

// Checks compress_length against the headword before it in the block
// (`previous`, empty for the first record) and makes the full headword in
// `headword` (room for `headword_max` + 1 bytes), zero-terminated. 0, or -1
// with the problem.
int expand_headword(const unsigned char* previous, std::size_t previous_length,
                    bool first_in_block, std::uint8_t compress_length, const DicRecordFields& f,
                    const DicRecordPlace& at, std::size_t headword_max, unsigned char* headword,
                    std::size_t& length, DicProblem& p);

}  // namespace kelm
