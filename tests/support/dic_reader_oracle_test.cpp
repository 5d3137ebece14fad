// The reader's texts, encoded by encode_bocu1 and decoded by ICU.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dic/write/bocu1.h"
#include "support/dic_image.h"
#include "support/dic_reader.h"
#include "support/oracles_icu.h"

using namespace kelm_test;

namespace {

// Uses kelm's own encoder with a buffer of 3 bytes per UTF-16 unit plus one, and keeps only the n
// bytes it reports.
std::string bocu(const std::u16string& s) {
  std::vector<unsigned char> out(3 * s.size() + 1);
  int n = kelm::encode_bocu1(s.c_str(), out.data());
  return std::string(out.begin(), out.begin() + n);
}

}  // namespace

// Four records in two blocks, each with a headword, translation and example text. A record built
// without an example expects an empty one, so the loop compares all three texts for every record.
TEST(DicReaderOracle, DecodesEveryTextOfEveryRecord) {
  const std::u16string texts[][3] = {
      {u"\u8F9E\u66F8", u"\u3058\u3057\u3087\r\ndictionary", u""},
      {u"\u8F9E\u66F8\u5F15\u304D", u"\U00020000 \U0001F600", u"\u4F8B\u6587"},
      {u"\uAC00\uD7A3", u"\t\u0001x", u""},
      {u"", u"", u""},
  };
  ImageBlock first;
  first.records = {image_record(bocu(texts[0][0]), bocu(texts[0][1])),
                   image_record(bocu(texts[1][0]), bocu(texts[1][1]), bocu(texts[1][2]))};
  ImageBlock second;
  second.records = {image_record(bocu(texts[2][0]), bocu(texts[2][1])),
                    image_record(bocu(texts[3][0]), bocu(texts[3][1]), bocu(texts[3][2]))};
  ParsedDictionary d = parse_dictionary(build_dictionary_image({first, second}));
  // The second record in block 0 stores only the part after the shared prefix.
  EXPECT_GT(d.blocks[0].records[1].compress_length, 0);  // the two headwords share a kanji
  std::vector<DicText> got = decode_texts(d);
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].headword, texts[i][0]) << i;
    EXPECT_EQ(got[i].translation, texts[i][1]) << i;
    EXPECT_EQ(got[i].example, texts[i][2]) << i;
  }
  // Record 3 passes an empty example and so has one, unlike record 0, which passes none.
  EXPECT_FALSE(got[0].has_example);
  EXPECT_TRUE(got[1].has_example);
  EXPECT_TRUE(got[3].has_example);
}

// The strict reader accepts any text bytes without a zero, so only ICU's decoder can reject this
// one.
TEST(DicReaderOracle, ThrowsWhenIcuRejectsAText) {
  ImageBlock b;
  b.records = {image_record("\xB1", "\xFB\x11")};  // a three-byte sequence cut short
  ParsedDictionary d = parse_dictionary(build_dictionary_image({b}));
  EXPECT_THROW(decode_texts(d), std::runtime_error);
}

TEST(DicReaderOracle, Version6TextsAreIcusByCodePoint) {
  // Texts that ICU encodes by code point, pairs and all; the strict reader's
  // own decoder takes them, and ICU gives them back.
  const std::u16string texts[][4] = {
      {u"abc\tAbc", u"\U0001F600 \U00020000x", u"\u4F8B", u"\u0250b"},
      {u"\u8F9E\u66F8", u"\U0010FFFD\u3042\U00010000", u"", u"\U0001D11E"},
      {u"\U00020000", u"\r\n\u00E9", u"\uFFFD\U0001F600", u""},
  };
  std::vector<ImageRecord> records;
  for (const auto& t : texts) {
    ImageRecord r = image_record(kelm_test::icu_bocu1_encode(t[0]),
                                 kelm_test::icu_bocu1_encode(t[1]),
                                 kelm_test::icu_bocu1_encode(t[2]));
    r.has_pronunciation = true;
    r.pronunciation = kelm_test::icu_bocu1_encode(t[3]);
    records.push_back(r);
  }
  const ParsedDictionary d = parse_dictionary(build_dictionary_image_v6(kelm_blocks_v6(records)));
  const std::vector<DicText> got = decode_texts(d);
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].headword, texts[i][0]) << i;
    EXPECT_EQ(got[i].translation, texts[i][1]) << i;
    EXPECT_EQ(got[i].example, texts[i][2]) << i;
    EXPECT_EQ(got[i].pronunciation, texts[i][3]) << i;
  }
  // The tab in the stored headword splits key from display. Record 1 has no tab, so its display is
  // the whole stored headword.
  EXPECT_EQ(got[0].key, u"abc");
  EXPECT_EQ(got[0].display, u"Abc");
  EXPECT_EQ(got[1].display, texts[1][0]);
}
