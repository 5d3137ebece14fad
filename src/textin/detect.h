// Deciding the encoding of a text file from its own bytes.
#pragma once

namespace kelm {

enum TextEncoding : int {
  ShiftJis = 0,
  Utf16ByBom = 1,
  Utf16Le = 2,
  Utf8 = 3,
  EucJp = 4,
};

// An encoding as an input is read in: the TextEncoding and, for UTF-16 read
// in a fixed byte order, that order (1 big-endian, 0 little-endian); -1 when
// a mark decides it.
struct InputEncoding {
  TextEncoding encoding;
  int big_endian;
};

// The encoding a user names, case-insensitive: utf-8, shift_jis (or cp932),
// euc-jp, utf-16le, utf-16be. 0, or -1 for any other name.
int encoding_by_name(const char* name, InputEncoding& e);

// True when a byte-order mark (a result of detect_bom from 0 up) is the mark
// of `e`.
bool mark_fits(int bom, const InputEncoding& e);

// Bytes each sampling detector examines, counted after a byte-order mark.
constexpr int DETECT_SAMPLE_SIZE = 60010;

// The encoding's name for people; `big_endian` tells the byte order of UTF-16
// that its mark decides.
const char* encoding_name(TextEncoding e, int big_endian);

// Never fails: a file that cannot be opened, or an empty one, gives Utf8.
TextEncoding detect_encoding(const char* path);

// What detection decided, and from where. A sample of plain ASCII tells the
// encodings apart no more than the lines it holds, which read the same in all
// three: when the sample behind the mark holds no byte from 0x80 up (and
// neither a UTF-16 mark nor zero bytes show UTF-16), the three checks run
// on the bytes from the file's first byte from 0x80 up instead.
struct EncodingChoice {
  TextEncoding encoding = Utf8;
  int bom = -1;               // what detect_bom gave
  bool late = false;          // decided from the bytes at the first one from 0x80 up
  unsigned long long late_offset = 0;  // that byte's offset in the file
  unsigned long long late_line = 0;    // its line, from 1, as the line readers end lines
};
EncodingChoice choose_encoding(const char* path);

// The detectors; each opens and closes the file itself. -2: cannot open.
int detect_bom(const char* path);    // -1 none; 0 FF FE; 1 FE FF; 2 EF BB BF
int detect_utf16(const char* path);  // -1 undecided; 0 little-; 1 big-endian
int check_utf8(const char* path);    // -1 invalid or empty sample; 0 valid
int check_sjis(const char* path);
int check_euc(const char* path);

// The scans behind the detectors, over a sample of n bytes (the bytes behind
// a byte-order mark, at most DETECT_SAMPLE_SIZE of them); the results are
// those of the detectors above.
int scan_utf16_sample(const unsigned char* sample, int n);
int scan_utf8_sample(const unsigned char* sample, int n);
int scan_sjis_sample(const unsigned char* sample, int n);
int scan_euc_sample(const unsigned char* sample, int n);

// The encoding that the five detectors' results decide. The three checks'
// results only count when `utf16` is neither 0 nor 1.
TextEncoding decide_encoding(int bom, int utf16, int utf8, int sjis, int euc);

}  // namespace kelm
