// The streaming reader against hand-built images: it takes what kelm writes
// (the images are checked to be byte for byte what kelm writes), and it
// rejects each departure from that layout with its own problem and message.
#include "dic/read/dic_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/dic_image.h"
#include "support/dic_reader.h"
#include "support/run_kelm.h"
#include "support/test_files.h"

using namespace kelm_test;

namespace {

// Gathers what read_image saw. When the open fails, only problem is filled. When a later entry
// fails, the entries read before it stay in headwords and entries, and problem tells a clean end
// (DIC_OK) from a failure.
struct Outcome {
  kelm::DicProblem problem;
  std::vector<std::u16string> headwords;
  // Every entry in one text: key|headword|translation|example|pronunciation|
  // level memorised modified ("-" for an example or a pronunciation it lacks).
  std::vector<std::u16string> entries;
  // Copied from the stream only after a successful open; after a failed open both stay 0.
  std::uint64_t skipped_items = 0;
  std::uint64_t references = 0;
};

// Turns an entry into one comparable line. Each text is copied by pointer and length, so no
// terminating zero is needed. The level becomes the single character '0' + level. For example,
// record x with level 7 and both marks reads as "x|x|one|ex|pr|7Mm".
std::u16string entry_text(const kelm::DicEntry& e) {
  auto text = [](const char16_t* p, std::size_t n) { return std::u16string(p, p + n); };
  std::u16string s = text(e.key, e.key_length) + u"|" + text(e.headword, e.headword_length) +
                     u"|" + text(e.translation, e.translation_length) + u"|" +
                     (e.has_example ? text(e.example, e.example_length) : u"-") + u"|" +
                     (e.has_pronunciation ? text(e.pronunciation, e.pronunciation_length) : u"-");
  // M is written before m. A level above 9 would give a character past '9', not two digits.
  s += u"|" + std::u16string(1, static_cast<char16_t>(u'0' + e.level)) + (e.memorised ? u"M" : u"") +
       (e.modified ? u"m" : u"");
  return s;
}

// Writes the image to a fresh temporary file and reads it to the end. The default hold,
// DIC_HOLD_KELM, holds the file to kelm's own layout; read_app passes DIC_HOLD_READ instead.
// dic_stream_close is reached only after a successful open.
Outcome read_image(const std::string& image, int hold = kelm::DIC_HOLD_KELM) {
  TempDir dir;
  const std::string path = dir.file("t.dic");
  write_file(path, image);
  Outcome o;
  kelm::DicStream r;
  // A negative result means the open failed and r.problem says why; the directory and missing-file
  // test expects -1.
  if (kelm::dic_stream_open(r, path.c_str(), hold) < 0) {
    o.problem = r.problem;
    return o;
  }
  kelm::DicEntry e;
  // A positive result means e holds one more entry. Zero or negative ends the loop, and r.problem
  // then tells the end of the file from a rejection.
  while (kelm::dic_stream_next(r, e) > 0) {
    o.headwords.emplace_back(e.headword, e.headword_length);
    o.entries.push_back(entry_text(e));
  }
  o.problem = r.problem;
  o.skipped_items = r.skipped_items;
  o.references = r.references;
  kelm::dic_stream_close(r);
  return o;
}

// Encodes plain ASCII text with ascii_bocu1. The three-argument form also gives the record an
// example, even an empty one, as record z does.
ImageRecord ascii_record(const std::string& headword, const std::string& translation) {
  return image_record(ascii_bocu1(headword), ascii_bocu1(translation));
}
ImageRecord ascii_record(const std::string& headword, const std::string& translation,
                         const std::string& example) {
  return image_record(ascii_bocu1(headword), ascii_bocu1(translation), ascii_bocu1(example));
}

// The entries of the main image as one-line text, and as records: 30
// headwords w000 to w029 (24 records fill block 0), a record of 3006 bytes
// that opens a block of 12 units, which takes the last three records too.
std::vector<std::string> entry_lines() {
  // Input text for kelm, one "headword /// translation[ / example]" line per record. It must match
  // entry_records line for line, because TheImagesAreWhatKelmWrites compares kelm's output for
  // these lines with the image built from those records.
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) {
    char hw[8];
    // "w%03d" yields w000 to w029: four characters and the zero fit in hw[8], and the numbers sort
    // in the same order as the text.
    std::snprintf(hw, sizeof hw, "w%03d", i);
    lines.push_back(std::string(hw) + " /// " + std::string(100, 'T'));
  }
  lines.push_back("x /// " + std::string(3000, 'T'));
  lines.push_back("y /// one / ex one");
  lines.push_back("yy /// two");
  lines.push_back("z ///  / ");
  return lines;
}

// The same 34 entries as records: 30 w-records, then x, y, yy and z.
std::vector<ImageRecord> entry_records() {
  std::vector<ImageRecord> records;
  for (int i = 0; i < 30; ++i) {
    char hw[8];
    std::snprintf(hw, sizeof hw, "w%03d", i);
    records.push_back(ascii_record(hw, std::string(100, 'T')));
  }
  records.push_back(ascii_record("x", std::string(3000, 'T')));
  records.push_back(ascii_record("y", "one", "ex one"));
  records.push_back(ascii_record("yy", "two"));
  records.push_back(ascii_record("z", "", ""));
  return records;
}

// kelm_blocks packs the records into blocks; build_dictionary_image writes the header, index,
// blocks and tail around them.
std::string base_image() { return build_dictionary_image(kelm_blocks(entry_records())); }

// Four blocks, each opened by a headword of 248 bytes: the index entries take
// 1012 of the region's 1024 bytes.
std::string wide_index_image() {
  // Each index entry is a 4-byte block number, a 248-byte headword and its zero, 253 bytes in all.
  // Four of them make 4 × 253 = 1012 bytes, which leaves 12 bytes of the region; "index entry past
  // the region" writes a fifth entry into them.
  std::vector<ImageRecord> records;
  for (int i = 0; i < 4; ++i)
    records.push_back(
        ascii_record(std::string(247, 'A') + static_cast<char>('A' + i), std::string(2400, 'x')));
  return build_dictionary_image(kelm_blocks(records));
}

// File offsets of the records, from the tests' own reader.
std::size_t record_at(const std::string& image, std::size_t block, std::size_t record) {
  // Offsets come from the tests' parser, so the damage cases below poke exact fields of the
  // kelm-built image. at() throws if the image has fewer blocks or records than a case assumes.
  return parse_dictionary(image).blocks.at(block).records.at(record).offset;
}
std::size_t block_at(const std::string& image, std::size_t block) {
  return parse_dictionary(image).blocks.at(block).offset;
}

// Takes the image by value, so every case damages its own copy and the shared good image stays
// intact for the next case.
std::string poked8(std::string image, std::size_t at, std::uint8_t v) {
  poke_u8(image, at, v);
  return image;
}
std::string poked16(std::string image, std::size_t at, std::uint16_t v) {
  poke_u16(image, at, v);
  return image;
}
std::string poked32(std::string image, std::size_t at, std::uint32_t v) {
  poke_u32(image, at, v);
  return image;
}

// Changes the block layout (unit counts, which records go where) before the image is built. The
// file stays well formed but is no longer packed the way kelm packs it.
std::string with_blocks(const std::function<void(std::vector<ImageBlock>&)>& change) {
  std::vector<ImageBlock> blocks = kelm_blocks(entry_records());
  change(blocks);
  return build_dictionary_image(blocks);
}

// The image is built lazily, only when its case runs. message only needs to appear somewhere in
// the problem text, since the check is a find.
struct Damage {
  const char* name;
  std::function<std::string()> image;
  int kind;
  std::string message;  // a piece of the message
};

}  // namespace

// Runs kelm on the same entries and compares its file with the hand-built image. Only the eight
// identifier bytes from offset 216 are copied over from kelm's file, so every other byte must
// match exactly.
TEST(DicStream, TheImagesAreWhatKelmWrites) {
  TempDir dir;
  std::string text;
  for (const std::string& line : entry_lines()) text += line + "\n";
  write_file(dir.file("in.txt"), text);
  RunResult run = run_kelm({dir.file("in.txt"), dir.file("out.dic")},
                           {{"TEMP", dir.path()}, {"SOURCE_DATE_EPOCH", "1700000000"}});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string written = read_file(dir.file("out.dic"));
  std::string image = base_image();
  // These layout facts carry the damage cases' offsets. Data begins at 1280 (the 256-byte header
  // plus the 1024-byte index region), and v5 units are 256 bytes, so block 1 is at 3840 (1280 + 10
  // × 256). Block 2 is at 6400 and ends at 9472 (6400 + 12 × 256), which makes 32 data units.
  ASSERT_EQ(parse_dictionary(image).blocks.size(), 3u);
  ASSERT_EQ(parse_dictionary(image).blocks[0].records.size(), 24u);
  ASSERT_EQ(parse_dictionary(image).blocks[2].unit_count, 12);
  image.replace(216, 8, written.substr(216, 8));  // the identifier
  EXPECT_TRUE(image == written);
}

TEST(DicStream, ReadsEveryEntryInOrder) {
  Outcome o = read_image(base_image());
  EXPECT_EQ(o.problem.kind, kelm::DIC_OK) << o.problem.text;
  // 34 = the 30 w-records plus x, y, yy and z, in file order.
  ASSERT_EQ(o.headwords.size(), 34u);
  EXPECT_EQ(o.headwords[0], u"w000");
  EXPECT_EQ(o.headwords[29], u"w029");
  EXPECT_EQ(o.headwords[33], u"z");
  // An index packed nearly full and a dictionary with no blocks both read without a problem.
  EXPECT_EQ(read_image(wide_index_image()).problem.kind, kelm::DIC_OK);
  EXPECT_EQ(read_image(build_dictionary_image({})).problem.kind, kelm::DIC_OK);
}

TEST(DicStream, RejectsEveryHeaderByteOffItsFixedValue) {
  // Bytes that vary from file to file and are checked against the contents.
  auto varies = [](std::size_t i) {
    // index_blocks, word_count, the 8 bytes from 192 (which hold data_units32 at 196) and the
    // identifier. Flipping any of these gives a different problem kind, so they are left out.
    return (i >= 148 && i < 150) || (i >= 160 && i < 164) || (i >= 192 && i < 200) ||
           (i >= 216 && i < 224);
  };
  // Version 5's and version 6's headers; a version-6 flip is 0x02, which
  // leaves index_32bit no 0 or 1 and type_flags not encrypted.
  const std::string images[] = {base_image(), build_dictionary_image_v6(kelm_blocks_v6(
                                                  {ascii_record("a", "b")}))};
  for (const std::string& good : images) {
    // The version is 16 bits at 140 with its high byte at 141: 5 in 0x0500, 6 in 0x060A. That byte
    // picks the header size to sweep.
    const std::size_t size = good[141] == 6 ? 1024 : 256;
    const std::uint8_t flip = size == 256 ? 0x01 : 0x02;
    for (std::size_t i = 0; i < size; ++i) {
      if (varies(i)) continue;
      SCOPED_TRACE(i);
      Outcome o = read_image(poked8(good, i, static_cast<std::uint8_t>(good[i] ^ flip)));
      // The file's identifying bytes up to offset 80 mean "not a dictionary", the version bytes
      // mean a version problem, and every other fixed byte is a header field.
      const int expected = i <= 80     ? kelm::DIC_NOT_A_DICTIONARY
                           : i == 140 || i == 141 ? kelm::DIC_VERSION
                                                  : kelm::DIC_HEADER_FIELD;
      EXPECT_EQ(o.problem.kind, expected) << o.problem.text;
      // the byte itself, or the start of the field it belongs to
      EXPECT_LE(o.problem.offset, i);
      // With the check above this allows problem.offset from i − 3 to i: the byte itself or the
      // start of a field of up to 4 bytes that holds it.
      EXPECT_GE(o.problem.offset + 4, i + 1);
    }
  }
}

TEST(DicStream, RejectsEachDamageWithItsOwnProblem) {
  const std::string good = base_image();
  const std::string wide = wide_index_image();
  const std::size_t size = good.size();
  // Each case damages one thing and names the problem it must give. Record fields are reached from
  // record_at: field_length at +0, compress_length at +2, attribute at +3, headword from +4. For
  // example, w000 has field_length 105 (4 headword bytes, its zero, 100 translation bytes), which
  // makes a 109-byte record.
  const std::vector<Damage> damages = {
      {"empty file", [] { return std::string(); }, kelm::DIC_EMPTY, "the file is empty"},
      {"text file", [] { return std::string("abc /// x\n"); }, kelm::DIC_NOT_A_DICTIONARY,
       "byte 0x61 at offset 0"},
      {"cut in the header", [&] { return good.substr(0, 200); }, kelm::DIC_TRUNCATED,
       "ends after 200 bytes, inside the 256-byte header"},
      {"earlier version", [&] { return poked16(good, 140, 0x0400); }, kelm::DIC_VERSION,
       "format version 0x0400 at offset 140 (an earlier format, version 4), which this program "
       "does not read; it reads versions 5 (0x0500) and 6"},
      {"another version 5", [&] { return poked16(good, 140, 0x0501); }, kelm::DIC_VERSION,
       "format version 0x0501 at offset 140, expected 0x0500 (version 5 as kelm writes it)"},
      {"encrypted", [&] { return poked8(good, 165, 0x48); }, kelm::DIC_ENCRYPTED,
       "type_flags 0x48 at offset 165 marks the dictionary as encrypted"},
      {"index_entries not the low bits", [&] { return poked16(good, 156, 4); },
       kelm::DIC_HEADER_FIELD, "index_entries at offset 156 is 0x0004, expected 0x0003"},
      {"identifier out of range", [&] { return poked32(good, 220, 0x9ABD5EF0u); },
       kelm::DIC_DICTIONARY_ID, "offset 220 is 0x9ABD5EF0, expected 0x9ABCDEF0 to 0x9ABD5EEF"},
      {"cut in the index", [&] { return good.substr(0, 600); }, kelm::DIC_TRUNCATED,
       "ends at offset 600, inside the index region"},
      {"index_blocks too large", [&] { return poked16(good, 148, 5); }, kelm::DIC_INDEX_BLOCKS,
       "index_blocks is 5, but the 3 index entries take"},
      {"first block number not 0", [&] { return poked32(good, 256, 1); },
       kelm::DIC_INDEX_BLOCK_NUMBER, "index entry 0 at offset 256 names block 1, expected 0"},
      {"block numbers not ascending", [&] { return poked32(good, 256 + 9, 0); },
       kelm::DIC_INDEX_BLOCK_NUMBER, "names block 0, not one after the block before"},
      {"an index entry's block number off", [&] { return poked32(good, 256 + 9, 11); },
       kelm::DIC_INDEX_BLOCK_NUMBER, "index entry 1 at offset 265 names block 11, but data "
                                      "block 1 has the number 10"},
      {"index headword without its zero",
       [&] { return good.substr(0, 260) + std::string(260, 'A') + good.substr(520); },
       kelm::DIC_INDEX_HEADWORD_LONG, "no zero ends its headword within 248 bytes"},
      {"index entry past the region",
       [&] {
         // Sets the entry count to 5 both at 192 and in the low 16 bits at 156, so the two agree
         // and only the fifth entry is at fault. That entry begins at 256 + 1012 = 1268, and its 8
         // headword bytes end at the region's end with no zero.
         std::string s = poked16(poked32(wide, 192, 5), 156, 5);
         s.replace(256 + 1012, 12, std::string("\x00\x01\x00\x00", 4) + std::string(8, 'A'));
         return s;
       },
       kelm::DIC_INDEX_PAST_REGION, "index entry 4 of 5 at offset 1268 runs past the end"},
      {"bytes after the last index entry", [&] { return poked8(good, 256 + 40, 0x41); },
       kelm::DIC_INDEX_REST, "byte 0x41 at offset 296 after the last index entry"},
      {"index headword not the block's", [&] { return poked8(good, 256 + 9 + 4, 0xC8); },
       kelm::DIC_INDEX_HEADWORD, "index entry 1 at offset 265 differs from the headword"},
      {"cut in a block", [&] { return good.substr(0, block_at(good, 2) + 1000); },
       kelm::DIC_TRUNCATED, "ends at offset 7400, inside data block 2, which ends at offset 9472"},
      {"unit_count 0", [&] { return poked16(good, block_at(good, 1), 0); },
       kelm::DIC_UNIT_COUNT_ZERO, "block 1 at offset 3840 has unit_count 0"},
      {"ordinary block of another size",
       [] { return with_blocks([](std::vector<ImageBlock>& b) { b[0].unit_count = 11; }); },
       kelm::DIC_UNIT_COUNT,
       "unit_count 11, expected 10 (the ordinary size for a dictionary of 34 entries)"},
      {"block sized for its record otherwise",
       [] { return with_blocks([](std::vector<ImageBlock>& b) { b[2].unit_count = 13; }); },
       kelm::DIC_UNIT_COUNT, "unit_count 13, expected 12 (the size for its first record of "
                             "3006 bytes)"},
      {"block without a record", [&] { return poked16(good, record_at(good, 1, 0), 0); },
       kelm::DIC_BLOCK_EMPTY, "block 1 at offset 3840 holds no record"},
      {"record past its block", [&] { return poked16(good, record_at(good, 1, 5), 3000); },
       kelm::DIC_RECORD_PAST_BLOCK, "field_length 3000 runs past the block's end at offset 6400"},
      {"first record compressed", [&] { return poked8(good, record_at(good, 1, 0) + 2, 1); },
       kelm::DIC_COMPRESS_FIRST, "opens its block with compress_length 1, expected 0"},
      {"compress_length beyond the headword before",
       [&] { return poked8(good, record_at(good, 0, 1) + 2, 9); }, kelm::DIC_COMPRESS,
       "compress_length 9, but the headword before it has 4 bytes"},
      {"compress_length short of the shared bytes",
       [&] {
         // w001 stored as "w0" and "0": it shares "w00" with w000.
         const std::size_t r = record_at(good, 0, 1);
         // Cuts compress_length to 2 and sets the one stored byte so that the headword still reads
         // w00. The reader wants compress_length to cover every shared byte, not merely some
         // shared prefix.
         return poked8(poked8(good, r + 2, 2), r + 4, 0x80);
       },
       kelm::DIC_COMPRESS, "compress_length 2, expected 3"},
      {"attribute", [&] { return poked8(good, record_at(good, 0, 0) + 3, 0x80); },
       kelm::DIC_ATTRIBUTE,
       "attribute 0x80, expected 0x10 for an extension, a level in 0x0F and the marks 0x20 and 0x40 only"},
      {"headword without its zero", [&] { return poked8(good, record_at(good, 0, 0) + 8, 0xA4); },
       kelm::DIC_HEADWORD_OPEN, "no zero ends the headword within field_length 105"},
      {"headword over 248 bytes",
       [] {
         // Both records sit in one 10-unit block; the second headword is 200 + 49 = 249 bytes.
         return build_dictionary_image(
             {ImageBlock{10, {ascii_record(std::string(200, 'K'), "a"),
                              ascii_record(std::string(200, 'K') + std::string(49, 'L'), "b")}}});
       },
       kelm::DIC_HEADWORD_LONG, "a headword of 249 bytes, over 248"},
      {"zero in a translation", [&] { return poked8(good, record_at(good, 0, 0) + 50, 0); },
       kelm::DIC_TRANSLATION_ZERO, "a zero byte at offset 1332 inside the translation"},
      {"example mark on a plain record",
       [&] { return poked8(good, record_at(good, 0, 0) + 3, 0x10); }, kelm::DIC_EXTENSION,
       "attribute 0x10, but no zero ends the translation"},
      {"field of another type", [&] { return poked8(good, record_at(good, 2, 1) + 10, 0x03); },
       kelm::DIC_EXTENSION, "the item after the translation is not of type 0x01 (an example) or 0x02"},
      {"example without its zero",
       [&] { return poked8(good, record_at(good, 2, 1) + 17, 0xB1); }, kelm::DIC_EXTENSION,
       "no zero ends the example"},
      {"extension without 0x80", [&] { return poked8(good, record_at(good, 2, 1) + 18, 0x81); },
       kelm::DIC_EXTENSION, "the example is not followed by 0x80"},
      {"bytes after the example field",
       [&] { return poked16(good, record_at(good, 2, 3), 7); }, kelm::DIC_EXTENSION,
       "bytes follow the extension within field_length"},
      {"text that does not decode", [&] { return poked8(good, record_at(good, 0, 2) + 20, 0xFF); },
       kelm::DIC_BOCU1, "the translation does not decode as BOCU-1 at its byte 14 (0xFF"},
      {"headwords out of order",
       [&] { return poked8(good, record_at(good, 0, 1) + 4, 0x7F); },  // w001 as w00/
       kelm::DIC_ORDER, "its headword sorts before the headword of the record before it"},
      {"fewer than 2 zero bytes behind a large record",
       [] {
         // One record of 4 + 505 bytes (q, its zero, 503 T's) in a 2-unit block. It ends at 1280 +
         // 2 + 509 = 1791, one byte short of the block's end at 1792.
         return build_dictionary_image(
             {ImageBlock{2, {ascii_record("q", std::string(503, 'T'))}}});
       },
       kelm::DIC_TAIL_SHORT, "1 zero byte after its last record at offset 1791, expected at "
                             "least 2"},
      {"fewer than 3 zero bytes behind two records",
       [] {
         // Records of 100 bytes (p) and 152 bytes (q) after the 2-byte unit_count fill 254 of the
         // 256 bytes. They end at 1534 and leave the 2 zero bytes that the message reports.
         return build_dictionary_image({ImageBlock{
             1, {ascii_record("p", std::string(94, 'T')), ascii_record("q", std::string(146, 'T'))}}});
       },
       kelm::DIC_TAIL_SHORT, "2 zero bytes after its last record at offset 1534, expected at "
                             "least 3"},
      {"padding not zero", [&] { return poked8(good, block_at(good, 1) - 3, 0x01); },
       kelm::DIC_AMARI, "byte 0x01 at offset 3837 in the padding of data block 0"},
      {"a block closed early",
       [] {
         // The new block's records are copied from records 20 to 23 before insert runs, and block
         // 0 is cut to 20 only afterwards. w020, stored whole in 109 bytes, then opens a block
         // although it would fit behind record 19.
         return with_blocks([](std::vector<ImageBlock>& b) {
           b.insert(b.begin() + 1, ImageBlock{10, {b[0].records.begin() + 20, b[0].records.end()}});
           b[0].records.resize(20);
         });
       },
       kelm::DIC_PACKED_EARLY, "its first record (109 bytes) fits into the"},
      {"a record placed where it does not fit",
       [] {
         // The first record takes 2 + 4 + 2404 = 2410 bytes of the 2560. The second, stored whole,
         // is 4 + 201 + 1 = 206 bytes, so kelm would have opened a new block for it.
         return build_dictionary_image({ImageBlock{
             10, {ascii_record(std::string(200, 'K'), std::string(2203, 'T')),
                  ascii_record(std::string(200, 'K') + "x", "")}}});
       },
       kelm::DIC_PACKED_LATE, "206 bytes stored whole, behind 2410 bytes of its block of 10 "
                              "units, leave fewer than 3 bytes free"},
      {"cut in the tail", [&] { return good.substr(0, size - 100); }, kelm::DIC_TRUNCATED,
       "ends at offset " + std::to_string(size - 100) + ", inside the 400-byte tail"},
      {"tail not zero", [&] { return poked8(good, size - 10, 0x20); }, kelm::DIC_DUMYS,
       "byte 0x20 at offset " + std::to_string(size - 10) + " in the 400-byte tail"},
      {"bytes after the tail", [&] { return good + std::string(1, '\0'); }, kelm::DIC_TRAILING,
       "goes on at offset " + std::to_string(size) + " after the 400-byte tail"},
      {"word_count", [&] { return poked32(good, 160, 35); }, kelm::DIC_WORD_COUNT,
       "word_count is 35, but the data blocks hold 34 records"},
      {"data_units", [&] { return poked16(poked32(good, 196, 33), 158, 33); },
       kelm::DIC_DATA_UNITS, "data_units32 is 33, but the data blocks take 32 units"},
  };
  // Each case's image is built only here and read with kelm's hold.
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    Outcome o = read_image(d.image());
    EXPECT_EQ(o.problem.kind, d.kind) << o.problem.text;
    EXPECT_NE(std::string(o.problem.text).find(d.message), std::string::npos) << o.problem.text;
  }
}

TEST(DicStream, AFileThatCannotBeReadIsAReadError) {
  TempDir dir;
  kelm::DicStream r;
  // A directory and a missing path both fail the open with DIC_READ_ERROR rather than a format
  // problem.
  EXPECT_EQ(kelm::dic_stream_open(r, dir.path().c_str()), -1);  // a directory
  EXPECT_EQ(r.problem.kind, kelm::DIC_READ_ERROR) << r.problem.text;
  EXPECT_EQ(kelm::dic_stream_open(r, dir.file("missing").c_str()), -1);
  EXPECT_EQ(r.problem.kind, kelm::DIC_READ_ERROR) << r.problem.text;
}

// Version 6.
namespace {

// As kelm writes it: keys before headwords with capitals, an example, a
// pronunciation with a level and both marks, ordinary blocks, a block sized
// for its record, a wide one, and a block after it.
std::vector<ImageRecord> v6_records(bool marked = true) {
  // The 30 mixed-case headwords are stored with a lowercase key before them, which reads back as
  // "word100|Word100|…". The 5000-byte y gets a block sized to its record, and the 70000-byte yy
  // gets a wide block.
  std::vector<ImageRecord> records;
  for (int i = 0; i < 30; ++i)
    records.push_back(image_record(kelm_stored_headword("Word" + std::to_string(100 + i)),
                                   ascii_bocu1(std::string(200, 't'))));
  ImageRecord x = ascii_record("x", "one", "ex");
  // marked is false only when comparing with kelm's output, since the input text has no
  // pronunciation, level or marks.
  if (marked) {
    x.has_pronunciation = true;
    x.pronunciation = ascii_bocu1("pr");
    // Level 7 with both marks; it reads back as "7Mm".
    x.marks = 0x20 | 0x40 | 7;
  }
  records.push_back(x);
  records.push_back(ascii_record("y", std::string(5000, 'T')));
  records.push_back(ascii_record("yy", std::string(70000, 'W')));
  records.push_back(ascii_record("z", "", ""));
  return records;
}

std::string v6_image() { return build_dictionary_image_v6(kelm_blocks_v6(v6_records())); }

std::string v6_with(const std::function<void(std::vector<ImageBlock>&)>& change) {
  std::vector<ImageBlock> blocks = kelm_blocks_v6(v6_records());
  change(blocks);
  return build_dictionary_image_v6(blocks);
}

std::string v6_of(const std::vector<ImageRecord>& records) {
  return build_dictionary_image_v6(kelm_blocks_v6(records));
}

// Replaces the record's item list, which lets a case write items in an order kelm never uses.
ImageRecord with_items(ImageRecord r, std::vector<ImageItem> items) {
  r.items = std::move(items);
  return r;
}

const ImageStyle APP_STYLE = application_style();
// The application's file: the first index entry lies at 2048, and the data region follows 3 × 1024
// bytes of index at 5120. Block n starts at 5120 + n × 1024; for example, block 900 would start at
// 926720.
constexpr std::size_t APP_DATA = 1024 + 1024 + 3 * 1024;  // file offset of the data region

std::vector<ImageBlock> app_blocks() { return application_blocks(); }

// What the application's file must read as in DIC_HOLD_READ mode. Besides these entries, the
// reader counts 4 skipped items and 1 reference.
const std::vector<std::u16string> APP_ENTRIES = {
    u"apple|Apple|t1|e1|ap|2M", u"pear|pear|t3|-|-|0", u"regard|take A for B|t4|e4|p4|0",
    u"zz|zz|" + std::u16string(70000, u'W') + u"|-|-|0"};

Outcome read_app(const std::string& image) { return read_image(image, kelm::DIC_HOLD_READ); }

}  // namespace

// Builds the image from unmarked records, because kelm is given no pronunciation or marks; as in
// version 5, only the identifier at 216 is taken from kelm's file.
TEST(DicStreamV6, TheImagesAreWhatKelmWrites) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 30; ++i) text += "Word" + std::to_string(100 + i) + " /// " + std::string(200, 't') + "\n";
  text += "x /// one / ex\ny /// " + std::string(5000, 'T') + "\nyy /// " + std::string(70000, 'W') +
          "\nz ///  / \n";
  write_file(dir.file("in.txt"), text);
  RunResult run = run_kelm({"--format", "6", dir.file("in.txt"), dir.file("out.dic")},
                           {{"TEMP", dir.path()}, {"SOURCE_DATE_EPOCH", "1700000000"}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string written = read_file(dir.file("out.dic"));
  std::string image = build_dictionary_image_v6(kelm_blocks_v6(v6_records(false)));
  image.replace(216, 8, written.substr(216, 8));  // the identifier
  EXPECT_TRUE(image == written);
}

TEST(DicStreamV6, ReadsKelmsFilesWholeAndAnyWritersThroughTheIndex) {
  const std::string good = v6_image();
  // Kelm's own file reads the same under either hold.
  for (int hold : {kelm::DIC_HOLD_KELM, kelm::DIC_HOLD_READ}) {
    const Outcome o = read_image(good, hold);
    EXPECT_EQ(o.problem.kind, kelm::DIC_OK) << o.problem.text;
    ASSERT_EQ(o.entries.size(), 34u);
    EXPECT_EQ(o.entries[0], u"word100|Word100|" + std::u16string(200, u't') + u"|-|-|0");
    EXPECT_EQ(o.entries[30], u"x|x|one|ex|pr|7Mm");
    EXPECT_EQ(o.entries[33], u"z|z|||-|0");
  }
  // Headwords that share more than 255 bytes, an empty dictionary.
  const std::string shared(300, 'a');
  EXPECT_EQ(read_image(v6_of({ascii_record(shared + "b", "1"), ascii_record(shared + "c", "2")}))
                .problem.kind,
            kelm::DIC_OK);
  EXPECT_EQ(read_image(build_dictionary_image_v6({})).problem.kind, kelm::DIC_OK);
  // The application's file: only read.
  const std::string app = build_dictionary_image_v6(app_blocks(), APP_STYLE);
  const Outcome o = read_app(app);
  EXPECT_EQ(o.problem.kind, kelm::DIC_OK) << o.problem.text;
  EXPECT_TRUE(o.entries == APP_ENTRIES);
  EXPECT_EQ(o.skipped_items, 4u);
  EXPECT_EQ(o.references, 1u);
  // Under kelm's hold the application's file fails on its version, 0x0610, against the 0x060A that
  // kelm writes.
  EXPECT_EQ(read_image(app).problem.kind, kelm::DIC_VERSION);
  // The header's words spaced otherwise: still the application's file.
  std::string spaced = app;
  spaced.replace(0, 20, "Dictionary for PDIC ");
  EXPECT_TRUE(read_app(spaced).entries == APP_ENTRIES);
  EXPECT_EQ(read_image(spaced).problem.kind, kelm::DIC_NOT_A_DICTIONARY);
  spaced.replace(0, 100, std::string(100, ' '));  // without the words
  EXPECT_EQ(read_app(spaced).problem.kind, kelm::DIC_NOT_A_DICTIONARY);
}

TEST(DicStreamV6, HeldToKelmsLayoutRejectsEachDepartureWithItsOwnProblem) {
  const std::string good = v6_image();
  const ParsedDictionary d = parse_dictionary(good);
  // The assertion proves the offset really is record x before cases poke its attribute (x + 3) and
  // its first item (x + 10: a 4-byte head, "x" and its zero, the 3 bytes of "one", the
  // translation's zero).
  const std::size_t x = d.blocks[1].records.back().offset;  // the record of "x"
  ASSERT_EQ(d.blocks[1].records.back().display, ascii_bocu1("x"));
  // q and t give a record of a 4-byte head plus 3 bytes. A 4-unit block holding only it has 4096 −
  // 2 − 7 = 4087 bytes free, the number in "a block opened early".
  const ImageRecord small = ascii_record("q", "t");
  const std::vector<Damage> damages = {
      {"version 6.10 as the application writes it", [&] { return poked16(good, 140, 0x0610); },
       kelm::DIC_VERSION, "format version 0x0610 at offset 140, expected 0x060A"},
      {"cut in the header", [&] { return good.substr(0, 500); }, kelm::DIC_TRUNCATED,
       "ends after 500 bytes, inside the 1024-byte header"},
      {"an extended header", [&] { return poked32(good, 184, 1); }, kelm::DIC_HEADER_FIELD,
       "extended_header at offset 184 is 0x00000001, expected 0x00000000"},
      {"4-byte block numbers",
       [&] {
         // Kelm writes 2-byte block numbers when the last block number fits, so 4-byte ones are a
         // header-field departure.
         ImageStyle s;
         s.number_bytes = 4;
         return build_dictionary_image_v6(kelm_blocks_v6(v6_records()), s);
       },
       kelm::DIC_HEADER_FIELD,
       "index_32bit at offset 182 is 0x01, expected 0x00 (the last block has the number " +
           std::to_string(d.blocks.back().block_number) + ";"},
      {"room to spare in the index",
       [&] {
         // An index given more units than its entries need.
         ImageStyle s;
         s.index_blocks = 2;
         return build_dictionary_image_v6(kelm_blocks_v6(v6_records()), s);
       },
       kelm::DIC_INDEX_BLOCKS,
       "index_blocks is 2, but the " + std::to_string(d.blocks.size()) + " index entries take"},
      {"a byte after the last index entry", [&] { return poked8(good, 1024 + 1000, 1); },
       kelm::DIC_INDEX_REST, "byte 0x01 at offset 2024 after the last index entry"},
      {"an ordinary block of 5 units",
       [] { return v6_with([](std::vector<ImageBlock>& b) { b[0].unit_count = 5; }); },
       kelm::DIC_UNIT_COUNT, "unit_count 5, expected 4 (the ordinary size)"},
      {"a block sized otherwise",
       [] { return v6_with([](std::vector<ImageBlock>& b) { b[2].unit_count = 6; }); },
       kelm::DIC_UNIT_COUNT, "unit_count 6, expected 5 (the size for its first record of 5006"},
      {"a wide block sized otherwise",
       [] { return v6_with([](std::vector<ImageBlock>& b) { b[3].unit_count = 70; }); },
       kelm::DIC_UNIT_COUNT, "expected 69 (the size for its record, whose field of 70003 bytes"},
      {"a wide block for a short record",
       [&] { return build_dictionary_image_v6({ImageBlock{1, {small}, true}}); }, kelm::DIC_WIDE,
       "has 4-byte field lengths for a record of 3 bytes after its head, which fit 2 bytes"},
      {"two records in a wide block",
       [] {
         // Moves block 4's first record into wide block 3 and drops the emptied last block, so the
         // wide block holds two records.
         return v6_with([](std::vector<ImageBlock>& b) { b[3].records.push_back(b[4].records[0]); b.pop_back(); });
       },
       kelm::DIC_WIDE, "a second record at offset"},
      {"2 zero bytes behind a wide block's record",
       [] {
         // A wide block of 65 units starts at 2048 and ends at 2048 + 65 × 1024 = 68608. The
         // record is sized to end at 68606, leaving 2 zero bytes where a wide block needs 4.
         return build_dictionary_image_v6(
             {ImageBlock{65, {ascii_record("q", std::string(65 * 1024 - 12, 'T'))}, true}});
       },
       kelm::DIC_TAIL_SHORT, "2 zero bytes after its last record at offset 68606, expected at least 4"},
      {"attribute 0x80", [&] { return poked8(good, x + 3, 0xE7); }, kelm::DIC_ATTRIBUTE,
       "attribute 0xE7, expected 0x10 for an extension"},
      {"an extension without items", [&] { return poked8(good, x + 4 + 2 + 3 + 1, 0x80); },
       kelm::DIC_EXTENSION, "the item after the translation is not of type 0x01"},
      {"the pronunciation before the example",
       [] { return v6_of({with_items(ascii_record("q", ""), {{2, "\xB1"}, {1, "\xB2"}})}); },
       kelm::DIC_EXTENSION, "the pronunciation is not followed by 0x80"},
      {"a translation over 262144 bytes",
       [] { return v6_of({ascii_record("q", std::string(262145, 'T'))}); }, kelm::DIC_TEXT_LONG,
       "a translation of 262145 bytes, over 262144"},
      {"a pronunciation over 1000 bytes",
       [] {
         ImageRecord r = ascii_record("q", "");
         r.has_pronunciation = true;
         // 1001 bytes, one over the limit; the translation is empty so only the pronunciation is
         // too long.
         r.pronunciation = std::string(1001, '\xB1');
         return v6_of({r});
       },
       kelm::DIC_TEXT_LONG, "a pronunciation of 1001 bytes, over 1000"},
      {"a headword over 1023 bytes",
       [] { return v6_of({ascii_record("a", ""), ascii_record(std::string(1024, 'a'), "")}); },
       kelm::DIC_HEADWORD_LONG, "a headword of 1024 bytes, over 1023"},
      {"stored headwords out of byte order",
       [] { return v6_of({ascii_record("b", ""), ascii_record("a", "")}); }, kelm::DIC_ORDER,
       "its headword sorts before the headword of the record before it"},
      {"a headword with A-Z but no key",
       [] { return v6_of({ascii_record("Q", "")}); }, kelm::DIC_HEADWORD_KEY,
       "record 0 at offset 2050: its headword holds A-Z without the key kelm puts before it"},
      {"a pair written as two code points",
       [] { return v6_of({image_record(ascii_bocu1("q"), hex_bytes("FB C5 11 D3 B4"))}); },
       kelm::DIC_BOCU1, "the translation holds a high and a low surrogate encoded apart at its byte 3"},
      {"a text that does not decode",
       [] { return v6_of({image_record(ascii_bocu1("q"), hex_bytes("B1 FF"))}); },
       kelm::DIC_BOCU1, "does not decode as BOCU-1 at its byte 1 (0xFF, offset 2057): a byte that starts no sequence"},
      {"a record placed where it does not fit",
       [] {
         // The first record ends at 2 + 4 + 3901 = 3907 of the 4096 bytes. The second, stored
         // whole, needs 206 bytes, more than the 189 left, so kelm would have opened a block for
         // it.
         return build_dictionary_image_v6({ImageBlock{
             4, {ascii_record(std::string(200, 'k'), std::string(3700, 'T')),
                 ascii_record(std::string(200, 'k') + "x", "")}}});
       },
       kelm::DIC_PACKED_LATE, "206 bytes stored whole, behind 3907 bytes of its block of 4 units"},
      {"a block opened early",
       [&] { return build_dictionary_image_v6({ImageBlock{4, {small}}, ImageBlock{4, {ascii_record("r", "")}}}); },
       kelm::DIC_PACKED_EARLY, "its first record (6 bytes) fits into the 4087 bytes left free in block 0"},
      {"bytes after the last block", [&] { return good + std::string(1, '\0'); }, kelm::DIC_TRAILING,
       "goes on at offset " + std::to_string(good.size()) + " after the last of the " +
           std::to_string(d.blocks.size()) + " data blocks"},
      {"word_count", [&] { return poked32(good, 160, 35); }, kelm::DIC_WORD_COUNT,
       "word_count is 35, but the data blocks hold 34 records"},
      {"data_units", [&] { return poked32(good, 196, 7); }, kelm::DIC_DATA_UNITS,
       "data_units32 is 7, but the data blocks take"},
      {"first block number not 0", [&] { return poked16(good, 1024, 1); },
       kelm::DIC_INDEX_BLOCK_NUMBER, "index entry 0 at offset 1024 names block 1, expected 0"},
      {"index headword not the block's", [&] { return poked8(good, 1024 + 2, 0xC8); },
       kelm::DIC_INDEX_HEADWORD, "index entry 0 at offset 1024 differs from the headword"},
      {"zero in a translation", [&] { return poked8(good, d.blocks[0].offset + 2 + 4 + 16 + 10, 0); },
       kelm::DIC_TRANSLATION_ZERO, "inside the translation of a record without extension"},
      {"padding not zero", [&] { return poked8(good, d.blocks[1].offset - 1, 1); },
       kelm::DIC_AMARI, "in the padding of data block 0"},
  };
  for (const Damage& dm : damages) {
    SCOPED_TRACE(dm.name);
    const Outcome o = read_image(dm.image());
    EXPECT_EQ(o.problem.kind, dm.kind) << o.problem.text;
    EXPECT_NE(std::string(o.problem.text).find(dm.message), std::string::npos) << o.problem.text;
  }
}

TEST(DicStreamV6, ReadAsAnyWriterWritesRejectsWhatCannotBeRead) {
  const std::string app = build_dictionary_image_v6(app_blocks(), APP_STYLE);
  // Block numbers here are 2 bytes, so poking 16 bits at 2048 renames the block of "apple".
  const std::size_t index = 1024 + 1024;  // the first index entry: the block number of "apple"
  // Block 0 at unit 6: "apple" takes 28 bytes, the reference entry 21.
  const std::size_t pear = APP_DATA + 6 * 1024 + 2 + 28 + 21;
  // The field_length of the first record in block 1, which starts at 5120 + 1024 = 6144 and ends
  // at 10240.
  const std::size_t take = APP_DATA + 1 * 1024 + 2;
  ASSERT_EQ(app.substr(pear + 4, 4), ascii_bocu1("pear"));
  const std::vector<Damage> damages = {
      {"encrypted", [&] { return poked8(app, 165, 0x48); }, kelm::DIC_ENCRYPTED,
       "type_flags 0x48 at offset 165 marks the dictionary as encrypted"},
      {"a later version", [&] { return poked16(app, 140, 0x0700); }, kelm::DIC_VERSION,
       "(a later format, version 7)"},
      {"blocks of 256 bytes", [&] { return poked16(app, 146, 0x100); }, kelm::DIC_HEADER_FIELD,
       "unit_size at offset 146 is 0x0100, expected 0x0400"},
      {"block numbers of 3 bytes", [&] { return poked8(app, 182, 2); }, kelm::DIC_HEADER_FIELD,
       "index_32bit at offset 182 is 0x02, expected 0 (2-byte block numbers) or 1"},
      {"a block beyond the file", [&] { return poked16(app, index, 900); }, kelm::DIC_TRUNCATED,
       "index entry 0 at offset 2048 names block 900 at offset 926720, beyond the end of the file"},
      {"a free block named", [&] { return poked16(app, index, 5); }, kelm::DIC_UNIT_COUNT_ZERO,
       "names block 5 at offset 10240, a free block (unit_count 0)"},
      {"a block named twice", [&] { return poked16(app, index, 1); }, kelm::DIC_BLOCK_OVERLAP,
       "index entry 1 at offset 2062 names block 1 at offset 6144, whose units a block read before takes"},
      {"a record past its block", [&] { return poked16(app, take, 5000); },
       kelm::DIC_RECORD_PAST_BLOCK, "field_length 5000 runs past the block's end at offset 10240"},
      {"a binary item past its record", [&] { return poked16(app, pear + 4 + 5 + 3 + 1, 200); },
       kelm::DIC_EXTENSION, "a binary item runs past the record"},
      {"an extension without its 0x80", [&] { return poked16(app, take, 32 - 1); },
       kelm::DIC_EXTENSION, "no 0x80 ends the extension"},
      {"a headword without its zero", [&] { return poked16(app, take, 19); },
       kelm::DIC_HEADWORD_OPEN, "no zero ends the headword within field_length 19"},
      {"compression beyond the headword before", [&] { return poked8(app, pear + 2, 30); },
       kelm::DIC_COMPRESS, "compress_length 30, but the headword before it has 16 bytes"},
      {"cut in the wide block", [&] { return app.substr(0, app.size() - 70000); },
       kelm::DIC_TRUNCATED, "inside data block 2"},
  };
  // Every case is read with the read-only hold, which follows the index and accepts layouts kelm
  // would not write.
  for (const Damage& dm : damages) {
    SCOPED_TRACE(dm.name);
    const Outcome o = read_app(dm.image());
    EXPECT_EQ(o.problem.kind, dm.kind) << o.problem.text;
    EXPECT_NE(std::string(o.problem.text).find(dm.message), std::string::npos) << o.problem.text;
  }
}
