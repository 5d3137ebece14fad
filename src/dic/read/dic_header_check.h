// The header of a dictionary file: its text line and its version, which
// picks the layout (dic_layout.h), then its fields. Held to the header kelm
// writes (version 5 or 6), or, for a version-6 file that is only to be read,
// to what any writer of that version puts there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dic/layout/dic_layout.h"
#include "dic/read/dic_problem.h"

namespace kelm {

// How closely a reading holds a file to its layout.
constexpr int DIC_HOLD_KELM = 0;  // the layout kelm writes, in every version
constexpr int DIC_HOLD_READ = 1;  // version 5 so, version 6 as any writer writes it

// Bytes of the longest header: what check_dic_header is given of a longer file.
constexpr std::size_t DIC_HEADER_MAX = 1024;

// The header fields that vary from file to file and that the rest of the
// file must agree with, and what the version decides.
struct DicHeaderCounts {
  std::uint32_t index_blocks = 0;
  std::uint32_t index_entries = 0;  // index_entries32: the number of data blocks
  std::uint32_t data_units = 0;     // data_units32
  std::uint32_t word_count = 0;
  const DicLayout* layout = nullptr;
  bool lenient = false;             // a version-6 file read as any writer writes it
  std::uint16_t version = 0;
  int number_bytes = 4;             // of a block number in the index
  std::uint64_t index_start = 0;    // file offsets of the index region
  std::uint64_t data_start = 0;     // and of the data region
};

// Checks the first `n` bytes of a file (all of them when the file is shorter
// than DIC_HEADER_MAX). 0 with `counts` filled, or -1 with the problem.
int check_dic_header(const unsigned char* bytes, std::size_t n, int hold, DicHeaderCounts& counts,
                     DicProblem& p);

// The parts of the check, for the versions' own files.
struct DicHeaderField {
  std::size_t at;
  std::size_t size;  // 1, 2 or 4: a number; else a run of bytes
  const char* name;
  const char* note;
};
// Compares `bytes` with `expected` field by field: the first that differs is
// the problem. 0 or -1.
int compare_header_fields(const unsigned char* bytes, const unsigned char* expected,
                          const DicHeaderField* fields, std::size_t count, DicProblem& p);
std::uint32_t header_le(const unsigned char* p, std::size_t size);
// Version 6: the fields of a header kelm writes, or those any writer's must
// hold to be read; `counts` gets the counts and the regions. 0 or -1.
int check_header_v6(const unsigned char* bytes, bool lenient, DicHeaderCounts& counts,
                    DicProblem& p);

}  // namespace kelm
