// The BOCU-1 decoders. Version 5 texts are written one UTF-16 unit at a time:
// every byte sequence stands for one unit (a surrogate pair comes as its two
// units). Version 6 texts are written by code point, as ICU writes them: a
// character above U+FFFF is one sequence (of up to four bytes), which becomes
// its surrogate pair; a lone surrogate is a code point of its own. Each takes
// exactly what its encoder writes and refuses anything else, so that a text
// which decodes encodes back to the same bytes.
#pragma once

#include <cstddef>

namespace kelm {

// Why a text does not decode.
constexpr int BOCU1_BAD_LEAD = -1;      // a zero byte, the reset byte FF, or (by unit) a four-byte lead (21, FE)
constexpr int BOCU1_BAD_TRAIL = -2;     // a byte no trail digit has (00, 07-0F, 1A, 1B, 20)
constexpr int BOCU1_CUT_SHORT = -3;     // the text ends inside a sequence
constexpr int BOCU1_OUT_OF_RANGE = -4;  // a difference that lands below U+0021 or above U+FFFF
                                        // (by code point: above U+10FFFF)

// Decodes the n bytes of `in` into `out` (room for n units). Returns the
// number of units, or one of the codes above with *bad_at set to the offset
// of the sequence's first byte; `out` then holds the units before it.
int decode_bocu1(const unsigned char* in, std::size_t n, char16_t* out, std::size_t* bad_at);

// Decodes the n bytes of `in`, written by code point, into `out` (room for
// 2n units: a one-byte sequence may stand for a character above U+FFFF);
// returns as decode_bocu1 does. A character above U+FFFF becomes its
// surrogate pair. When `split_at` is given it is set to the offset of the
// first sequence that gives a low surrogate right after a high one, each a
// code point of its own (a pair that its encoder wrote apart, which reads
// back as the pair), or to n when there is none.
int decode_bocu1_points(const unsigned char* in, std::size_t n, char16_t* out, std::size_t* bad_at,
                        std::size_t* split_at = nullptr);

// A few words for a code above, for messages (`points`: of the decoder by
// code point).
const char* bocu1_error_text(int code, bool points = false);

}  // namespace kelm
