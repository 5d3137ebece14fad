/*
 * Rebuilds a record's full headword from the first compress_length bytes of the headword before it
 * in the block, followed by the record's stored remainder. Before copying, it checks that
 * compress_length is what kelm writes: 0 in a block's first record, never longer than the previous
 * headword, and covering every byte the two headwords share, up to 255. It also checks that the
 * resulting length fits headword_max. Each failure fills the DicProblem and returns -1.
 */
#include "dic/read/dic_record.h"

#include <cstring>


namespace kelm {

// On success, length holds the full headword's byte count without its terminating zero.
int expand_headword(const unsigned char* previous, std::size_t previous_length,
                    bool first_in_block, std::uint8_t compress_length, const DicRecordFields& f,
                    const DicRecordPlace& at, std::size_t headword_max, unsigned char* headword,
                    std::size_t& length, DicProblem& p) {
  // The block is cast once so that every %lld argument below receives a long long, whatever
  // std::int64_t is.
  const long long block = static_cast<long long>(at.block);
  if (first_in_block && compress_length != 0)
    return dic_problem(p, DIC_COMPRESS_FIRST, at.block, at.offset + 2,
                       "block %lld, record %llu at offset %llu opens its block with "
                       "compress_length %u, expected 0",
                       block, u64(at.record), u64(at.offset), compress_length);
  // Without this check the memcpy below would read past previous. For the first record
  // previous_length is 0, so a non-zero value has already failed above.
  if (compress_length > previous_length)
    return dic_problem(p, DIC_COMPRESS, at.block, at.offset + 2,
                       "block %lld, record %llu at offset %llu: compress_length %u, but the "
                       "headword before it has %zu bytes",
                       block, u64(at.record), u64(at.offset), compress_length, previous_length);
  // Example: compress_length 3 and a remainder of 4 bytes give a headword of 7 bytes.
  length = compress_length + f.remainder_length;
  if (length > headword_max)
    return dic_problem(p, DIC_HEADWORD_LONG, at.block, at.offset,
                       "block %lld, record %llu at offset %llu: a headword of %zu bytes, over %zu",
                       block, u64(at.record), u64(at.offset), length, headword_max);
  // compress_length is every byte the two headwords share, up to 255.
  if (f.remainder_length > 0 && compress_length < previous_length && compress_length < 0xFF &&
      f.remainder[0] == previous[compress_length]) {
    // Counts the real shared prefix for the message. Example: previous "abcd", compress_length 1
    // and remainder "bcx" give shared 3, because b and c match and d differs from x.
    std::size_t shared = compress_length;
    // shared < length keeps the remainder index in range. shared < 0xFF stops the count at the
    // largest value one byte can hold.
    while (shared < previous_length && shared < length && shared < 0xFF &&
           previous[shared] == f.remainder[shared - compress_length])
      ++shared;
    return dic_problem(p, DIC_COMPRESS, at.block, at.offset + 2,
                       "block %lld, record %llu at offset %llu: compress_length %u, expected %zu "
                       "(the bytes its headword shares with the one before)",
                       block, u64(at.record), u64(at.offset), compress_length, shared);
  }
  std::memcpy(headword, previous, compress_length);
  std::memcpy(headword + compress_length, f.remainder, f.remainder_length);
  // headword[length] is in range because length <= headword_max and the buffer holds headword_max
  // + 1 bytes.
  headword[length] = 0;
  return 0;
}

}  // namespace kelm
