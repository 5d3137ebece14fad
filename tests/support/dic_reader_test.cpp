// The strict dictionary reader on hand-built images: it takes good ones apart
// correctly and rejects every kind of corruption, saying which.
#include "support/dic_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/dic_image.h"
#include "support/test_files.h"

using namespace kelm_test;

namespace {

// SCOPED_TRACE puts the expected message on any failure inside; do-while(0) makes the macro a
// single statement.
#define EXPECT_REJECTS(image, what)                                                 \
  do {                                                                              \
    SCOPED_TRACE(what);                                                             \
    expect_rejects(image, what);                                                    \
  } while (0)

// Passes only when parsing throws std::runtime_error whose message contains `what`. Acceptance is
// a failure, and any other exception type leaves this helper.
void expect_rejects(const std::string& image, const std::string& what) {
  try {
    parse_dictionary(image);
    ADD_FAILURE() << "accepted an image that should fail with: " << what;
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
  }
}

// A version-5 file built by hand. It starts with the 80-byte magic line, zeros to 140, and fixed
// fields with index_blocks 4, index_entries 1, data_units 10 and word_count 2. Then come the
// 32-bit counts 1 and 10 and the dictionary_id words. The index holds one 8-byte entry (block 0,
// B1 B2 B3) and 1016 zeros. The 10-unit block holds 18 bytes of records, then zeros and the tail:
// 256 + 1024 + 2560 + 400 = 4240.
const std::string WORKED = hex_bytes(
    "20 20 20 20 20 20 20 20 20 20 20 20 20 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 20 44 69 63 "
    "74 69 6F 6E 61 72 79 20 66 6F 72 20 50 44 49 43 20 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D "
    "20 20 20 20 20 20 20 81 40 20 20 20 20 20 20 20") +
                           std::string(60, '\0') +
                           hex_bytes("00 05 F8 00 10 27 00 01 04 00 00 01 00 00 FF FF 01 00 0A 00 "
                                     "02 00 00 00 00 08 01 20") +
                           std::string(14, '\0') + hex_bytes("01") + std::string(5, '\0') +
                           hex_bytes("FF FF FF FF 01 00 00 00 0A 00 00 00") +
                           std::string(16, '\0') + hex_bytes("A1 56 34 12 13 27 BD 9A") +
                           std::string(32, '\0') + hex_bytes("00 00 00 00 B1 B2 B3 00") +
                           std::string(1016, '\0') +
                           hex_bytes("0A 00 05 00 00 00 B1 B2 B3 00 C8 03 00 02 00 B4 00 C9") +
                           std::string(2560 - 18 + 400, '\0');

// Three blocks: an ordinary one with examples and compression, one of two
// units that a single large record nearly fills, and the last, which opens
// with an empty headword.
std::vector<ImageBlock> three_blocks() {
  // Block a compresses "apply" by 4 after "apple", the repeated "apply" by 5 and "b" by 0. "apply"
  // and "b" carry extensions, the last with an empty example.
  ImageBlock a;
  a.unit_count = 10;
  a.records = {image_record("apple", "ringo"), image_record("apply", "tekiyou", "ex one"),
               image_record("apply", "x"), image_record("b", "", "")};
  ImageBlock b;
  b.unit_count = 2;
  b.records = {image_record("big", std::string(500, 'T'))};  // 2 + 4 + 4 + 500 = 510 bytes
  ImageBlock c;
  c.unit_count = 10;
  // The empty headword opening block c is also its index entry's headword.
  c.records = {image_record("", "empty headword"), image_record("zz", "last")};
  return {a, b, c};
}

// Blocks with one record each, whose index entries take `entry_bytes` each.
std::vector<ImageBlock> blocks_with_entries(int count, std::size_t entry_bytes) {
  std::vector<ImageBlock> blocks;
  for (int i = 0; i < count; ++i) {
    ImageBlock b;
    b.unit_count = 1;
    // An entry is a 4-byte block number, the headword and its zero, so entry_bytes - 5 headword
    // bytes give entries of exactly entry_bytes.
    std::string hw(entry_bytes - 5, static_cast<char>('A' + i % 26));
    b.records = {image_record(hw, "t")};
    blocks.push_back(b);
  }
  return blocks;
}

}  // namespace

TEST(DicReader, TakesTheWorkedExampleApart) {
  ASSERT_EQ(WORKED.size(), 4240u);
  ParsedDictionary d = parse_dictionary(WORKED);
  EXPECT_EQ(d.header.index_blocks, 4);
  EXPECT_EQ(d.header.word_count, 2u);
  EXPECT_EQ(d.header.index_entries32, 1u);
  EXPECT_EQ(d.header.data_units32, 10u);
  EXPECT_EQ(d.header.dictionary_id[0], 0x123456A1u);
  EXPECT_EQ(d.index_flushes, 0u);
  // 256 + 4 * 256.
  EXPECT_EQ(d.data_offset, 1280u);
  ASSERT_EQ(d.index.size(), 1u);
  EXPECT_EQ(d.index[0].block_number, 0u);
  EXPECT_EQ(d.index[0].headword, "\xB1\xB2\xB3");
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_EQ(d.blocks[0].unit_count, 10);
  // 2 for unit_count, 4 + 5 for the first record, 4 + 3 for the second.
  EXPECT_EQ(d.blocks[0].used, 18u);
  std::vector<DicRecord> r = d.records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].headword, "\xB1\xB2\xB3");
  EXPECT_EQ(r[0].translation, "\xC8");
  EXPECT_EQ(r[0].field_length, 5);
  EXPECT_EQ(r[1].headword, "\xB1\xB2\xB4");
  // B1 B2 B4 shares B1 B2 with the record before.
  EXPECT_EQ(r[1].compress_length, 2);
  EXPECT_EQ(r[1].translation, "\xC9");
  EXPECT_FALSE(r[1].has_example);
  // The image builder gives the same bytes.
  ImageBlock block;
  block.records = {image_record("\xB1\xB2\xB3", "\xC8"), image_record("\xB1\xB2\xB4", "\xC9")};
  // Given the same dictionary_id words, the builder reproduces the hand-made bytes, so builder and
  // reader agree on the layout.
  EXPECT_EQ(build_dictionary_image({block}, 0x123456A1u, 0x9ABD2713u), WORKED);
}

TEST(DicReader, TakesSeveralBlocksWithExamplesAndCompressionApart) {
  std::string image = build_dictionary_image(three_blocks());
  ParsedDictionary d = parse_dictionary(image);
  ASSERT_EQ(d.blocks.size(), 3u);
  EXPECT_EQ(d.blocks[0].block_number, 0u);
  // Numbers add up unit counts: 0, then 10, then 10 + 2.
  EXPECT_EQ(d.blocks[1].block_number, 10u);
  EXPECT_EQ(d.blocks[2].block_number, 12u);
  EXPECT_EQ(d.blocks[1].free, 2u);  // one large record may leave fewer than 3
  EXPECT_EQ(d.header.data_units32, 22u);
  // Four, one and two records.
  EXPECT_EQ(d.header.word_count, 7u);
  ASSERT_EQ(d.index.size(), 3u);
  EXPECT_EQ(d.index[1].headword, "big");
  EXPECT_EQ(d.index[2].headword, "");
  EXPECT_EQ(d.index[2].block_number, 12u);

  const std::vector<DicRecord>& a = d.blocks[0].records;
  ASSERT_EQ(a.size(), 4u);
  // "apply" shares "appl" with "apple".
  EXPECT_EQ(a[1].compress_length, 4);
  EXPECT_EQ(a[1].attribute, 0x10);
  EXPECT_TRUE(a[1].has_example);
  EXPECT_EQ(a[1].translation, "tekiyou");
  EXPECT_EQ(a[1].example, "ex one");
  EXPECT_EQ(a[2].compress_length, 5);  // the same headword again: nothing left
  EXPECT_EQ(a[2].headword, "apply");
  // The empty rest's zero and "x".
  EXPECT_EQ(a[2].field_length, 2);
  EXPECT_EQ(a[3].compress_length, 0);
  EXPECT_TRUE(a[3].has_example);
  EXPECT_EQ(a[3].example, "");
  EXPECT_EQ(a[3].translation, "");
  EXPECT_EQ(a[3].field_length, 2 + 4);  // "b", zero, the extension 00 01 00 80
  EXPECT_EQ(image.substr(a[3].offset, 10), hex_bytes("06 00 00 10 62 00 00 01 00 80"));
  EXPECT_EQ(d.blocks[2].records[0].headword, "");
  // A headword after the empty one shares nothing with it.
  EXPECT_EQ(d.blocks[2].records[1].compress_length, 0);
}

TEST(DicReader, FollowsTheIndexStreamAcrossBlocks) {
  // Three entries of 105 bytes: one full index block, then two index_dumy.
  ParsedDictionary d = parse_dictionary(build_dictionary_image(blocks_with_entries(3, 105)));
  // 315 bytes of entries fill one block and part of the next.
  EXPECT_EQ(d.index_flushes, 1u);
  EXPECT_EQ(d.header.index_blocks, 4);
  // Entries are packed: the third starts 2 * 105 bytes into the index region.
  EXPECT_EQ(d.index[2].offset, 256u + 210);
  // Entries ending exactly on the second block boundary: the next block holds
  // no entry, one index_dumy follows.
  d = parse_dictionary(build_dictionary_image(blocks_with_entries(4, 128)));
  EXPECT_EQ(d.index_stream_length, 512u);
  EXPECT_EQ(d.index_flushes, 2u);
  // index_flushes 2 still needs only max(4, 3) = 4 blocks.
  EXPECT_EQ(d.header.index_blocks, 4);
  // Four full blocks and a fifth: no index_dumy.
  d = parse_dictionary(build_dictionary_image(blocks_with_entries(10, 105)));
  EXPECT_EQ(d.index_flushes, 4u);
  EXPECT_EQ(d.header.index_blocks, 5);
  // A fifth index block moves the data region back by one block.
  EXPECT_EQ(d.data_offset, 256u + 5 * 256);
  EXPECT_EQ(d.blocks.size(), 10u);
  // Seven full blocks: eight in all.
  d = parse_dictionary(build_dictionary_image(blocks_with_entries(20, 100)));
  // 20 * 100 = 2000 bytes: seven full blocks, then 208 bytes in the eighth.
  EXPECT_EQ(d.index_flushes, 7u);
  EXPECT_EQ(d.header.index_blocks, 8);
}

TEST(DicReader, AcceptsALargeRecordWithAUnitToSpare) {
  // A record of 512 bytes alone in its block: three units, 256 of them amari.
  ImageBlock grown;
  grown.unit_count = 3;
  // 2 bytes of unit_count, a 4-byte head, "hw" with its zero, and the translation make exactly 512
  // bytes.
  grown.records = {image_record("hw", std::string(512 - 2 - 4 - 3, 'T'))};
  ImageBlock next;
  next.records = {image_record("next", "t")};
  ParsedDictionary d = parse_dictionary(build_dictionary_image({grown, next}));
  EXPECT_EQ(d.blocks[0].used, 512u);
  EXPECT_EQ(d.blocks[0].free, 256u);
  // Numbers count units, so the block after a 3-unit block is number 3.
  EXPECT_EQ(d.blocks[1].block_number, 3u);
}

TEST(DicReader, TheLastBlockIsWholeBeforeTheTail) {
  ImageBlock small;
  small.records = {image_record("a", "b")};
  ParsedDictionary d = parse_dictionary(build_dictionary_image({small}));
  // A block built without unit_count takes 10 units here, and all 2560 bytes of it come before the
  // tail.
  EXPECT_EQ(d.file_size, 256u + 1024 + 2560 + 400);
  // 2 bytes of unit_count and a 7-byte record: a 4-byte head, "a", a zero, "b".
  EXPECT_EQ(d.blocks[0].free, 2560u - 2 - 7);
}

TEST(DicReader, EmptyDictionary) {
  std::string empty = build_dictionary_image({});
  // 256 + 1024 + 400.
  ASSERT_EQ(empty.size(), 1680u);
  ParsedDictionary d = parse_dictionary(empty);
  EXPECT_TRUE(d.blocks.empty());
  EXPECT_TRUE(d.index.empty());
  // One byte short or one over changes the tail's length.
  EXPECT_REJECTS(empty.substr(0, 1679), "exactly 400 zero bytes");
  EXPECT_REJECTS(empty + std::string(1, '\0'), "exactly 400 zero bytes");
  std::string s = empty;
  // Offset 1500 lies inside the tail, which starts at 1280.
  s[1500] = 1;
  EXPECT_REJECTS(s, "dumys tail");
  s = empty;
  poke_u32(s, 160, 1);
  EXPECT_REJECTS(s, "word_count");
  s = empty;
  // The low half of 0x10000 is 0, matching data_units 0, so this fails only because there are no
  // blocks.
  poke_u32(s, 196, 0x10000);
  EXPECT_REJECTS(s, "data_units32");
}

TEST(DicReader, RejectsEveryHeaderByteOffItsFixedValue) {
  const std::string good = build_dictionary_image(three_blocks());
  ASSERT_NO_THROW(parse_dictionary(good));
  for (std::size_t at = 0; at < 256; ++at) {
    // These bytes are read as counts or identifiers. Every other header byte has its low bit
    // flipped and must be rejected.
    bool variable = (at >= 148 && at < 150) || (at >= 156 && at < 164) ||
                    (at >= 192 && at < 200) || (at >= 216 && at < 224);
    if (variable) continue;
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_THROW(parse_dictionary(bad), std::runtime_error) << "header byte " << at;
  }
  std::string bad = good;
  // One past the allowed range 0x12345678 to 0x12345678 + 0x7FFF.
  poke_u32(bad, 216, 0x12345678u + 0x8000);
  EXPECT_REJECTS(bad, "dictionary_id first word");
  bad = good;
  // One below the base, which the unsigned subtraction wraps to a large value.
  poke_u32(bad, 220, 0x9ABCDEF0u - 1);
  EXPECT_REJECTS(bad, "dictionary_id second word");
  EXPECT_REJECTS(good.substr(0, 100), "shorter than the header");
  // 600 bytes end inside the index region, which runs from 256 to 1280.
  EXPECT_REJECTS(good.substr(0, 600), "index region");
}

TEST(DicReader, RejectsCountsThatDisagreeWithTheContents) {
  const std::string good = build_dictionary_image(three_blocks());
  std::string bad = good;
  // The three short entries need max(4, 1) = 4 blocks.
  poke_u16(bad, 148, 5);
  EXPECT_REJECTS(bad, "index_blocks is 5");
  bad = good;
  // Only the 16-bit copy changes, so it no longer matches index_entries32 of 3.
  poke_u16(bad, 156, 4);
  EXPECT_REJECTS(bad, "index_entries 4 is not the low 16 bits");
  bad = good;
  // Changing both copies passes the header check but fails against the 22 units the blocks take.
  poke_u16(bad, 158, 23);
  poke_u32(bad, 196, 23);
  EXPECT_REJECTS(bad, "data_units32 is 23");
  bad = good;
  poke_u16(bad, 158, 23);
  EXPECT_REJECTS(bad, "data_units 23 is not the low 16 bits");
  bad = good;
  // The blocks hold 7 records.
  poke_u32(bad, 160, 8);
  EXPECT_REJECTS(bad, "word_count is 8");
  bad = good;
  // Both copies agree, so the header passes and the mismatch shows only in the file's contents.
  poke_u16(bad, 156, 2);
  poke_u32(bad, 192, 2);  // one block fewer than there are
  // Which check fires depends on where the walk goes wrong, so only the exception type is tested.
  EXPECT_THROW(parse_dictionary(bad), std::runtime_error);
  bad = good;
  poke_u16(bad, 156, 4);
  poke_u32(bad, 192, 4);  // one block more than there are
  EXPECT_THROW(parse_dictionary(bad), std::runtime_error);
}

TEST(DicReader, RejectsIndexEntriesOutOfStepWithTheBlocks) {
  const std::string good = build_dictionary_image(three_blocks());
  const ParsedDictionary d = parse_dictionary(good);
  std::string bad = good;
  // Block 1 is number 10.
  poke_u32(bad, d.index[1].offset, 11);
  EXPECT_REJECTS(bad, "index entry 1 names block 11");
  bad = good;
  bad[d.index[1].offset + 4 + 1] = 'X';  // "bXg"
  EXPECT_REJECTS(bad, "index entry 1 differs");
  bad = good;
  bad[256 + 3 * 256 + 17] = 1;  // inside the last index_dumy block
  EXPECT_REJECTS(bad, "index_dumy block");
  // Entries that fill exactly two blocks: the third holds no entry and may
  // hold anything, the fourth is an index_dumy.
  const std::string boundary = build_dictionary_image(blocks_with_entries(4, 128));
  bad = boundary;
  // The third index block, at 768, holds no entry and is not checked.
  bad[256 + 2 * 256 + 5] = 7;
  EXPECT_NO_THROW(parse_dictionary(bad));
  bad = boundary;
  // The fourth, at 1024, must be zero.
  bad[256 + 3 * 256 + 5] = 7;
  EXPECT_REJECTS(bad, "index_dumy block");
}

TEST(DicReader, RejectsRecordsThatDisagreeWithTheirBlock) {
  const std::string good = build_dictionary_image(three_blocks());
  const ParsedDictionary d = parse_dictionary(good);
  const DicBlock& a = d.blocks[0];
  const DicRecord& last_a = a.records.back();
  std::string bad = good;
  // Stretching the last record of block a by its free bytes plus one ends it one byte past the
  // block.
  poke_u16(bad, last_a.offset, static_cast<std::uint16_t>(last_a.field_length + a.free + 1));
  EXPECT_REJECTS(bad, "runs past its block");
  bad = good;
  // The amari zero after the extension's 0x80 now falls inside the field.
  poke_u16(bad, last_a.offset, static_cast<std::uint16_t>(last_a.field_length + 1));
  EXPECT_REJECTS(bad, "1 bytes after the extension");
  const DicRecord& last = d.blocks[2].records.back();
  bad = good;
  // The last record of block c has no extension, so the extra amari zero ends its translation
  // early.
  poke_u16(bad, last.offset, static_cast<std::uint16_t>(last.field_length + 1));
  EXPECT_REJECTS(bad, "zero byte inside the translation");
  // Shorter or longer, the shifted bytes must be rejected by whichever check reaches them.
  for (int delta : {-1, 1}) {
    bad = good;
    poke_u16(bad, a.records[0].offset,
             static_cast<std::uint16_t>(a.records[0].field_length + delta));
    EXPECT_THROW(parse_dictionary(bad), std::runtime_error) << delta;
  }
  bad = good;
  // "apple" and its zero take 6 bytes, so +2 lands on the 'n' of "ringo".
  bad[a.records[0].offset + 4 + 6 + 2] = '\0';  // inside "ringo"
  EXPECT_REJECTS(bad, "zero byte inside the translation");
  bad = good;
  // "y" with its zero, "tekiyou", its zero and the 0x01 put "ex one" at +4 + 2 + 7 + 2. The zero
  // cuts it to "ex", and the "one" left behind is not 0x80.
  bad[a.records[1].offset + 4 + 2 + 7 + 2 + 2] = '\0';  // inside "ex one"
  EXPECT_REJECTS(bad, "does not end in 0x80");
  bad = good;
  // The 0x01 that opens the example.
  bad[a.records[1].offset + 4 + 2 + 7 + 1] = 0x03;
  EXPECT_REJECTS(bad, "neither an example (0x01) nor a pronunciation (0x02)");
  bad = good;
  bad[a.records[0].offset + 3] = static_cast<char>(0x80);
  EXPECT_REJECTS(bad, "attribute 0x80");
  bad = good;
  // "apple" has no extension, so its translation fills the field and no zero is left to start one.
  bad[a.records[0].offset + 3] = 0x10;
  EXPECT_REJECTS(bad, "extension missing");
  bad = good;
  bad[a.records[1].offset + 3] = 0x00;  // extension bytes now inside the translation
  EXPECT_REJECTS(bad, "zero byte inside the translation");
  bad = good;
  // A zero field_length at the start of block c ends its records before any is read.
  poke_u16(bad, d.blocks[2].records[0].offset, 0);
  EXPECT_REJECTS(bad, "holds no record");
  bad = good;
  poke_u16(bad, d.blocks[1].offset, 0);
  EXPECT_REJECTS(bad, "unit_count 0");
}

TEST(DicReader, RejectsWrongHeadwordCompression) {
  const std::string good = build_dictionary_image(three_blocks());
  const ParsedDictionary d = parse_dictionary(good);
  const std::vector<DicRecord>& a = d.blocks[0].records;
  std::string bad = good;
  // The first record of block a.
  bad[a[0].offset + 2] = 1;
  EXPECT_REJECTS(bad, "opens its block but has compress_length 1");
  bad = good;
  // A block's first record may not share with the last record of the block before.
  bad[d.blocks[1].records[0].offset + 2] = 2;
  EXPECT_REJECTS(bad, "opens its block");
  bad = good;
  bad[a[3].offset + 2] = 6;  // the previous headword has 5 bytes
  EXPECT_REJECTS(bad, "longer than the previous headword");
  // abd stored as a shared "a" and "bd": a valid text, but not compressed as
  // far as it goes.
  std::string loose = WORKED.substr(0, 1280 + 11) + hex_bytes("04 00 01 00 B2 B4 00 C9") +
                      std::string(2560 - 19 + 400, '\0');
  EXPECT_REJECTS(loose, "has compress_length 1 but shares 2");
}

TEST(DicReader, RejectsHeadwordsOver248Bytes) {
  ImageBlock b;
  b.records = {image_record(std::string(248, 'h'), "ok")};
  // Exactly the limit passes.
  EXPECT_NO_THROW(parse_dictionary(build_dictionary_image({b})));
  b.records = {image_record(std::string(249, 'h'), "no")};
  EXPECT_REJECTS(build_dictionary_image({b}), "over 248");
  // The second record shares "a" and stores 248 bytes, but its full headword has 249.
  b.records = {image_record("a", "ok"), image_record(std::string(249, 'a'), "no")};
  EXPECT_REJECTS(build_dictionary_image({b}), "record 1 of block 0 has a headword of 249 bytes");
}

TEST(DicReader, RejectsBadAmariAndFreeSpace) {
  const std::string good = build_dictionary_image(three_blocks());
  const ParsedDictionary d = parse_dictionary(good);
  std::string bad = good;
  // The last byte of block a's 2560.
  bad[d.blocks[0].offset + 2559] = 1;
  EXPECT_REJECTS(bad, "amari of data block 0");
  bad = good;
  // The last byte of block b's 512.
  bad[d.blocks[1].offset + 511] = 1;
  EXPECT_REJECTS(bad, "amari of data block 1");

  // A block that its record fills completely, or but for one byte: a reader
  // would take what follows for a further record's length. Last or not.
  ImageBlock next;
  next.records = {image_record("n", "t")};
  for (std::size_t left : {0, 1}) {
    ImageBlock exact;
    exact.unit_count = 2;
    // The single record uses 512 - left bytes, leaving fewer than the 2 free bytes every block
    // needs.
    exact.records = {image_record("hw", std::string(512 - 2 - 4 - 3 - left, 'T'))};
    const std::string fewer = "leaves " + std::to_string(left) + " free bytes";
    EXPECT_REJECTS(build_dictionary_image({exact, next}), fewer);
    EXPECT_REJECTS(build_dictionary_image({next, exact}), fewer);
  }
  // Two records that leave 2 bytes: the writer keeps at least 3.
  ImageBlock tight;
  tight.unit_count = 1;
  // 2 + 126 + 126 = 254 of 256 bytes. With two records, 3 free bytes are required.
  tight.records = {image_record("a", std::string(120, 'x')),
                   image_record("b", std::string(256 - 2 - 126 - 6 - 2, 'y'))};
  EXPECT_REJECTS(build_dictionary_image({tight, next}), "leaves 2 free bytes");
  EXPECT_REJECTS(build_dictionary_image({next, tight}), "leaves 2 free bytes");
  // One byte less leaves 3 free.
  tight.records[1].translation.pop_back();
  EXPECT_NO_THROW(parse_dictionary(build_dictionary_image({tight, next})));
}

TEST(DicReader, RejectsAnythingButTheExactZeroTail) {
  const std::string good = build_dictionary_image(three_blocks());
  // The tail must be exactly 400 bytes, neither shorter nor longer.
  EXPECT_REJECTS(good.substr(0, good.size() - 1), "not the 400-byte dumys tail");
  EXPECT_REJECTS(good + std::string(1, '\0'), "not the 400-byte dumys tail");
  EXPECT_REJECTS(good + "x", "not the 400-byte dumys tail");
  std::string bad = good;
  bad[bad.size() - 1] = 1;
  EXPECT_REJECTS(bad, "dumys tail holds");
  // A file that ends inside its last block, the tail right after the record.
  ImageBlock small;
  small.records = {image_record("a", "b")};
  std::string unpadded = build_dictionary_image({small});
  // Cuts the block right after its 9 used bytes, so its unit_count of 10 points past the file.
  unpadded.erase(256 + 1024 + 9, 2560 - 9);
  EXPECT_REJECTS(unpadded, "data block 0 runs past the end of the file");
}

TEST(DicReader, ReadsAFile) {
  TempDir dir;
  write_file(dir.file("d.dic"), WORKED);
  EXPECT_EQ(read_dictionary(dir.file("d.dic")).header.word_count, 2u);
  // A path that cannot be opened throws as well.
  EXPECT_THROW(read_dictionary(dir.file("missing.dic")), std::runtime_error);
}

// Version 6 as kelm writes it (dic_layout.h).
namespace {

// "Abc /// x" and "abd /// y / e" with the pronunciation "p" and level 3,
// worked out by hand: the header, one index block, one data block of 4 units.
const std::string WORKED_V6 = [] {
  // The magic line sits in a 1024-byte header. The file is header, one 1024-byte index block and a
  // 4-unit block of 4096 bytes.
  std::string h = WORKED.substr(0, 80) + std::string(1024 - 80, '\0');
  // The version word 0x060A at 140 sends parse_dictionary to the version-6 reader. Byte 182 stays
  // zero, so index block numbers take 2 bytes.
  const std::string fields = hex_bytes(
      "0A 06 00 04 00 00 00 04 01 00 00 04 00 00 FF FF 00 00 00 00 02 00 00 00 00 08 01 20");
  h.replace(140, fields.size(), fields);
  h.replace(188, 12, hex_bytes("FF FF FF FF 01 00 00 00 04 00 00 00"));
  h.replace(216, 8, "kelm-ID!");
  // One entry: block number 0 in 2 bytes, then the first record's stored headword, key and TAB
  // included.
  std::string index = hex_bytes("00 00 B1 B2 B3 09 91 B2 B3 00");
  index.resize(1024, '\0');
  // unit_count 4, then a head with field_length 9. The next head has field_length 11,
  // compress_length 2 and attribute 0x13. 2 + (4 + 9) + (4 + 11) = 30 bytes are used.
  std::string data = hex_bytes(
      "04 00 09 00 00 00 B1 B2 B3 09 91 B2 B3 00 C8 "
      "0B 00 02 13 B4 00 C9 00 01 B5 00 02 C0 00 80");
  data.resize(4096, '\0');
  return h + index + data;
}();

std::vector<ImageRecord> worked_v6_records() {
  // marks 3 becomes the level, which with the extension bit makes attribute 0x13.
  ImageRecord second = image_record(ascii_bocu1("abd"), ascii_bocu1("y"), ascii_bocu1("e"));
  second.has_pronunciation = true;
  second.pronunciation = ascii_bocu1("p");
  second.marks = 3;
  // The stored form puts a key and TAB before "Abc"; the test reads them back as "abc" and "Abc".
  return {image_record(kelm_stored_headword("Abc"), ascii_bocu1("x")), second};
}

// Records of every size kelm places differently: ordinary blocks filled to
// their last 3 bytes, a record opening a block sized for it, and a wide one.
std::vector<ImageRecord> v6_records() {
  std::vector<ImageRecord> records;
  // Sixty records with 150-byte translations fill ordinary blocks, 24 to the first.
  for (int i = 0; i < 60; ++i)
    records.push_back(image_record(kelm_stored_headword("Word" + std::to_string(100 + i)),
                                   ascii_bocu1(std::string(150, 't'))));
  // 5000 bytes need a block sized for this record.
  records.push_back(image_record(ascii_bocu1("x"), ascii_bocu1(std::string(5000, 'T'))));
  // A field over 16 bits needs a wide block.
  records.push_back(image_record(ascii_bocu1("y"), ascii_bocu1(std::string(70000, 'W'))));
  // An extension holding just an empty example.
  records.push_back(image_record(ascii_bocu1("z"), "", ""));
  return records;
}

}  // namespace

TEST(DicReaderV6, TakesTheWorkedExampleApart) {
  ASSERT_EQ(WORKED_V6.size(), 6144u);
  // kelm's placement, built by the image builder, gives exactly the hand-made bytes.
  EXPECT_TRUE(build_dictionary_image_v6(kelm_blocks_v6(worked_v6_records())) == WORKED_V6);
  const ParsedDictionary d = parse_dictionary(WORKED_V6);
  EXPECT_EQ(d.version, 6);
  EXPECT_EQ(d.header.index_32bit, 0);
  EXPECT_EQ(d.data_offset, 2048u);
  ASSERT_EQ(d.index.size(), 1u);
  EXPECT_EQ(d.index[0].headword, ascii_bocu1("abc\tAbc"));
  const std::vector<DicRecord> r = d.records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].key, ascii_bocu1("abc"));
  EXPECT_EQ(r[0].display, ascii_bocu1("Abc"));
  EXPECT_EQ(r[1].compress_length, 2);
  EXPECT_EQ(r[1].attribute, 0x13);
  EXPECT_EQ(r[1].key, ascii_bocu1("abd"));
  EXPECT_EQ(r[1].example, ascii_bocu1("e"));
  EXPECT_TRUE(r[1].has_pronunciation);
  EXPECT_EQ(r[1].pronunciation, ascii_bocu1("p"));
  // 2 for unit_count, then 4 + 9 and 4 + 11.
  EXPECT_EQ(d.blocks[0].used, 30u);
}

TEST(DicReaderV6, TakesBlocksOfEverySizeApart) {
  const std::string image = build_dictionary_image_v6(kelm_blocks_v6(v6_records()));
  const ParsedDictionary d = parse_dictionary(image);
  ASSERT_EQ(d.blocks.size(), 6u);
  EXPECT_EQ(d.blocks[0].records.size(), 24u);  // 170 bytes whole, 164 or 165 compressed
  EXPECT_EQ(d.blocks[0].free, 150u);
  EXPECT_EQ(d.blocks[2].records.size(), 12u);
  EXPECT_EQ(d.blocks[3].unit_count, 5);  // 2 + 5006 + 2 bytes
  EXPECT_TRUE(d.blocks[4].wide);
  EXPECT_EQ(d.blocks[4].unit_count, 69);  // 2 + 6 + 70002 + 4 bytes
  EXPECT_EQ(d.blocks[4].records[0].field_length, 70002u);
  EXPECT_EQ(d.blocks[5].records[0].display, ascii_bocu1("z"));  // after a wide block, a new one
  // The unit counts of the six blocks.
  EXPECT_EQ(d.header.data_units32, 4u + 4 + 4 + 5 + 69 + 4);
  // The empty dictionary: one index block of zeros and nothing after it.
  const std::string empty = build_dictionary_image_v6({});
  // Header and one zero index block; version 6 has no tail.
  ASSERT_EQ(empty.size(), 2048u);
  EXPECT_TRUE(parse_dictionary(empty).blocks.empty());
}

TEST(DicReaderV6, RejectsEveryDepartureFromKelmsLayout) {
  const std::string good = build_dictionary_image_v6(kelm_blocks_v6(v6_records()));
  const ParsedDictionary d = parse_dictionary(good);
  // Flips bit 0x02 across the whole 1024-byte header. Bytes 156 to 159 count as fixed here, unlike
  // in version 5.
  for (std::size_t at = 0; at < 1024; ++at) {
    const bool variable = (at >= 148 && at < 150) || (at >= 160 && at < 164) ||
                          (at >= 192 && at < 200) || (at >= 216 && at < 224);
    if (variable) continue;
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x02);
    EXPECT_THROW(parse_dictionary(bad), std::runtime_error) << "header byte " << at;
  }
  const std::size_t r0 = d.blocks[0].records[0].offset;
  const std::size_t r1 = d.blocks[0].records[1].offset;
  auto poked = [&good](std::size_t at, std::uint8_t v) {
    std::string s = good;
    poke_u8(s, at, v);
    return s;
  };
  EXPECT_REJECTS(poked(148, 2), "index_blocks is 2");
  // 4-byte block numbers are expected only when a block number reaches 32768.
  EXPECT_REJECTS(poked(182, 1), "index_32bit is 1");
  EXPECT_REJECTS(poked(r0 + 3, 0x80), "attribute 0x80");
  // The first two records share 5 bytes.
  EXPECT_REJECTS(poked(r1 + 2, 4), "has compress_length 4 but shares 5");
  EXPECT_REJECTS(poked(r0 + 4 + 7, 0x08), "without the key");  // "word100\bWord100"
  // Unlike version 5, no byte may follow the last block.
  EXPECT_REJECTS(good + std::string(1, '\0'), "does not end with its last data block");
  EXPECT_REJECTS(good.substr(0, good.size() - 1), "runs past the end of the file");
  // The first amari byte after the wide record's body.
  EXPECT_REJECTS(poked(d.blocks[4].offset + 2 + 6 + 70002, 1), "amari of data block 4");
  std::vector<ImageBlock> sized = kelm_blocks_v6(v6_records());
  // kelm sizes block 3 at 5 units for its 5000-byte record.
  sized[3].unit_count = 6;
  EXPECT_REJECTS(build_dictionary_image_v6(sized), "not the 5 kelm gives it");
  sized = kelm_blocks_v6(v6_records());
  sized[4].unit_count = 70;
  EXPECT_REJECTS(build_dictionary_image_v6(sized), "not the 69 its record needs");
}

TEST(DicReaderV6, RejectsRecordsPlacedOrLaidOutOtherwise) {
  // Two records that leave 2 bytes of their block free: kelm keeps 3.
  const ImageRecord first = image_record(ascii_bocu1("a"), ascii_bocu1(std::string(2000, 'x')));
  ImageRecord second = image_record(ascii_bocu1("b"), ascii_bocu1(std::string(2080, 'y')));
  // 2 + 2006 + 2086 = 4094 of the block's 4096 bytes.
  EXPECT_REJECTS(build_dictionary_image_v6({ImageBlock{4, {first, second}}}),
                 "leaves fewer than 3 bytes");
  second.translation.pop_back();
  // With one byte less both fit, and kelm places them in one block too.
  EXPECT_EQ(kelm_blocks_v6({first, second}).size(), 1u);
  EXPECT_NO_THROW(parse_dictionary(build_dictionary_image_v6({ImageBlock{4, {first, second}}})));
  // The last record of block 0 in a block of its own, although it fits.
  std::vector<ImageBlock> early = kelm_blocks_v6(v6_records());
  // Moves block 0's last record into a block of its own right behind it.
  early.insert(early.begin() + 1, ImageBlock{4, {early[0].records.back()}});
  early[0].records.pop_back();
  EXPECT_REJECTS(build_dictionary_image_v6(early), "fits the block before");
  // A wide block for a record that fits 16 bits.
  std::vector<ImageBlock> wide = kelm_blocks_v6({image_record(ascii_bocu1("q"), "x")});
  // A one-unit wide block around a record whose field fits 16 bits.
  wide[0].wide = true;
  wide[0].unit_count = 1;
  EXPECT_REJECTS(build_dictionary_image_v6(wide), "fits 16 bits");
  // Items in another order, an extension without items, a split pair.
  ImageRecord r = image_record(ascii_bocu1("a"), "");
  r.items = {{0x02, ascii_bocu1("p")}, {0x01, ascii_bocu1("e")}};
  // No example is taken, the pronunciation is, and then 0x01 stands where 0x80 belongs.
  EXPECT_REJECTS(build_dictionary_image_v6(kelm_blocks_v6({r})), "does not end in 0x80");
  std::string image = build_dictionary_image_v6(
      kelm_blocks_v6({image_record(ascii_bocu1("a"), ascii_bocu1("xyzw"))}));
  const std::string flagged = hex_bytes("05 00 00 10 B1 00 C8 00 80");  // 0x10 without an item
  // The first record head sits right after the unit_count at 2048.
  image.replace(2048 + 2, flagged.size(), flagged);
  EXPECT_REJECTS(image, "neither an example");
  // U+D800 and U+DC00 as two code points: FB C5 11 (from 0x40), then D3 B4 (+0x3C0).
  EXPECT_REJECTS(build_dictionary_image_v6(kelm_blocks_v6({image_record(
                     ascii_bocu1("a"), hex_bytes("FB C5 11 D3 B4"))})),
                 "pair written as two code points");
  // One byte over the translation limit.
  EXPECT_REJECTS(build_dictionary_image_v6(kelm_blocks_v6({image_record(
                     ascii_bocu1("a"), ascii_bocu1(std::string(262145, 'x')))})),
                 "translation of 262145 bytes is over 262144");
  std::vector<ImageRecord> unordered = {image_record(ascii_bocu1("b"), ""),
                                        image_record(ascii_bocu1("a"), "")};
  // Stored headwords must ascend in byte order.
  EXPECT_REJECTS(build_dictionary_image_v6(kelm_blocks_v6(unordered)), "sorts before");
}
