// The BOCU-1 decoder against ICU's converter and against the encoder: every
// 16-bit unit alone and after every state the encoder can be in decodes to
// itself, as it does through ICU; text that ICU encodes decodes to that text;
// and whatever the decoder takes, the encoder writes again byte for byte.
#include "dic/read/bocu1_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dic/write/bocu1.h"
#include "support/oracles_icu.h"

using kelm_test::icu_bocu1_decode;
using kelm_test::icu_bocu1_encode;

namespace {

std::string encode(const std::u16string& s) {
  std::vector<unsigned char> out(3 * s.size() + 1);
  const int n = kelm::encode_bocu1(s.c_str(), out.data());
  return std::string(out.begin(), out.begin() + n);
}

// The decoded units, or the error code and its place as "error N at K".
std::u16string decode(const std::string& bytes, int* code = nullptr, std::size_t* at = nullptr) {
  std::u16string out(bytes.size(), u'\0');
  std::size_t bad = 0;
  const int n = kelm::decode_bocu1(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size(), out.data(), &bad);
  if (code != nullptr) *code = n < 0 ? n : 0;
  if (at != nullptr) *at = bad;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// One unit for each state the encoder can leave behind: every 128-block,
// the Hiragana, the ideographs and the Hangul syllables, a control.
std::vector<char16_t> one_unit_a_state() {
  std::vector<char16_t> units = {u'\t', 0x3041, 0x4E00, 0x9FA5, 0xAC00, 0xD7A3};
  for (std::uint32_t block = 0; block < 0x10000; block += 0x80)
    units.push_back(static_cast<char16_t>(block == 0 ? 0x21 : block));
  return units;
}

}  // namespace

TEST(Bocu1DecodeOracle, EveryUnitAloneAndAfterEveryState) {
  int icu_took = 0;
  for (char16_t before : one_unit_a_state()) {
    // before, u, before, u, ...: every unit after this state, and this state's
    // unit after every other one
    std::u16string s;
    for (std::uint32_t u = 1; u <= 0xFFFF; ++u) {
      s.push_back(before);
      s.push_back(static_cast<char16_t>(u));
    }
    const std::string bytes = encode(s);
    ASSERT_TRUE(decode(bytes) == s) << std::hex << int(before);
    bool ok = false;
    const std::u16string icu = icu_bocu1_decode(bytes, &ok);
    // ICU refuses some texts with lone surrogates; what it takes agrees.
    if (ok) {
      ASSERT_TRUE(icu == s) << std::hex << int(before);
      ++icu_took;
    }
  }
  for (std::uint32_t u = 1; u <= 0xFFFF; ++u) {
    const std::u16string s(1, static_cast<char16_t>(u));
    const std::string bytes = encode(s);
    ASSERT_EQ(decode(bytes), s) << std::hex << u;
    bool ok = false;
    const std::u16string icu = icu_bocu1_decode(bytes, &ok);
    if (ok) {
      ASSERT_EQ(icu, s) << std::hex << u;
    } else {
      ASSERT_TRUE(u >= 0xD800 && u <= 0xDFFF) << std::hex << u;
    }
  }
  EXPECT_GT(icu_took, 400);
}

TEST(Bocu1DecodeOracle, DecodesWhatIcuEncodes) {
  std::mt19937 rng(20261209);
  // Ranges that move the state differently: controls, ASCII, Latin, Hiragana,
  // ideographs, Hangul, the private use area and the top of the plane.
  const char16_t lo[] = {0x01, 0x21, 0x80, 0x3040, 0x4E00, 0xAC00, 0xE000, 0xFF00};
  const char16_t hi[] = {0x20, 0x7F, 0x7FF, 0x309F, 0x9FA5, 0xD7A3, 0xF8FF, 0xFFFF};
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    // Every other text is mostly ASCII and spaces, in runs longer than the
    // sixteen bytes the decoder takes at once.
    const bool plain = round % 2 == 1;
    const int length = static_cast<int>(rng() % (plain ? 80 : 40));
    for (int i = 0; i < length; ++i) {
      const int r = plain && rng() % 16 != 0 ? 1 : static_cast<int>(rng() % 8);
      text.push_back(plain && r == 1 && rng() % 5 == 0
                         ? u' '
                         : static_cast<char16_t>(lo[r] + rng() % (hi[r] - lo[r] + 1)));
    }
    ASSERT_EQ(decode(icu_bocu1_encode(text)), text) << round;
  }
}

TEST(Bocu1DecodeOracle, WhatItTakesTheEncoderWritesAgain) {
  std::mt19937 rng(7);
  int taken = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string bytes;
    const int length = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(1 + rng() % 255));
    int code = 0;
    const std::u16string units = decode(bytes, &code);
    if (code != 0) continue;
    ++taken;
    ASSERT_EQ(encode(units), bytes) << round;
  }
  EXPECT_GT(taken, 10000);
}

TEST(Bocu1DecodeOracle, RefusesWhatTheEncoderNeverWrites) {
  struct Case {
    const char* bytes;
    std::size_t length;
    int code;
    std::size_t at;
  };
  const Case cases[] = {
      {"\xB1\xFF", 2, kelm::BOCU1_BAD_LEAD, 1},           // the reset byte
      {"\xFE\x01\x01\x01", 4, kelm::BOCU1_BAD_LEAD, 0},   // a four-byte form
      {"\x21\x01\x01\x01", 4, kelm::BOCU1_BAD_LEAD, 0},
      {"\xB1\x00", 2, kelm::BOCU1_BAD_LEAD, 1},           // a zero byte
      {"\xD0\x07", 2, kelm::BOCU1_BAD_TRAIL, 0},          // controls never trail
      {"\xFB\x11\x20", 3, kelm::BOCU1_BAD_TRAIL, 0},      // nor does the space
      {"\xB1\xFB\x11", 3, kelm::BOCU1_CUT_SHORT, 1},
      {"\x50", 1, kelm::BOCU1_OUT_OF_RANGE, 0},           // U+0000 by a difference
      {"\x70", 1, kelm::BOCU1_OUT_OF_RANGE, 0},           // the space by a difference
      {"\xFD\xFF\xFF", 3, kelm::BOCU1_OUT_OF_RANGE, 0},   // beyond U+FFFF
  };
  for (const Case& c : cases) {
    int code = 0;
    std::size_t at = 99;
    // Alone, and after 1 to 40 a's (each the byte B1, which keeps the state).
    for (std::size_t before : {0, 1, 15, 16, 17, 31, 40}) {
      decode(std::string(before, '\xB1') + std::string(c.bytes, c.length), &code, &at);
      EXPECT_EQ(code, c.code) << c.bytes << " after " << before;
      EXPECT_EQ(at, c.at + before) << c.bytes << " after " << before;
    }
  }
  // The worked examples, and a pair as its two units.
  EXPECT_EQ(decode("\xB1\x20\xB2"), u"a b");
  EXPECT_EQ(decode("\x91\x09\x92"), u"A\tB");
  EXPECT_EQ(decode("\xFB\x11\x59\x64"), u"\u3042\u3044");
  EXPECT_EQ(decode("\xFB\x4C\xD4\x3F\x8B\xE4\x5E"), u"\u65E5\u672C\u8A9E");
  EXPECT_EQ(decode("\xFB\xC5\x54\xD3\xB4"), std::u16string({0xD840, 0xDC00}));
}

// The decoder by code point (version 6).
namespace {

std::u16string decode_points(const std::string& bytes, int* code = nullptr,
                             std::size_t* at = nullptr, std::size_t* split = nullptr) {
  std::u16string out(2 * bytes.size(), u'\0');
  std::size_t bad = 0;
  std::size_t split_at = 0;
  const int n = kelm::decode_bocu1_points(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          bytes.size(), out.data(), &bad, &split_at);
  if (code != nullptr) *code = n < 0 ? n : 0;
  if (at != nullptr) *at = bad;
  if (split != nullptr) *split = split_at;
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// Code points by the program's encoder, lone surrogates included (ICU
// encodes none of those).
std::string encode_points(const std::u32string& points) {
  std::string out;
  std::int32_t prev = 0x40;
  for (char32_t c : points) {
    unsigned char bytes[4];
    const int n = kelm::bocu1_unpack(kelm::encode_bocu1_char(prev, static_cast<std::int32_t>(c)), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  return out;
}

void append_point(std::u16string& s, char32_t c) {
  if (c < 0x10000) {
    s.push_back(static_cast<char16_t>(c));
  } else {
    s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

}  // namespace

TEST(Bocu1DecodeOracle, ByCodePointEveryCharacterAfterEveryKindOfState) {
  // Every code point but the surrogates, after ASCII, Hiragana, an ideograph,
  // Hangul, a character of each supplementary plane that has any, a control.
  const char32_t states[] = {u'a', 0x3041, 0x4E00, 0xAC00, 0x10000, 0x20000, 0xE0001, 0x10FFFD, u'\t'};
  for (char32_t before : states) {
    std::u16string text;
    for (char32_t c = 0x21; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      append_point(text, before);
      append_point(text, c);
    }
    const std::string bytes = icu_bocu1_encode(text);
    ASSERT_TRUE(decode_points(bytes) == text) << std::hex << static_cast<std::uint32_t>(before);
  }
}

TEST(Bocu1DecodeOracle, ByCodePointTakesWhatIcuEncodesAndWhatItTakesEncodesAgain) {
  std::mt19937 rng(20261213);
  const char32_t lo[] = {0x01, 0x21, 0x3040, 0x4E00, 0xAC00, 0x10000, 0x20000, 0xF0000};
  const char32_t hi[] = {0x20, 0x7F, 0x309F, 0x9FA5, 0xD7A3, 0x1FFFF, 0x2FFFF, 0x10FFFF};
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    for (int i = static_cast<int>(rng() % 30); i > 0; --i) {
      const std::size_t r = rng() % 8;
      append_point(text, lo[r] + rng() % (hi[r] - lo[r] + 1));
    }
    ASSERT_EQ(decode_points(icu_bocu1_encode(text)), text) << round;
  }
  int taken = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string bytes;
    for (int i = 1 + static_cast<int>(rng() % 7); i > 0; --i) bytes.push_back(static_cast<char>(1 + rng() % 255));
    int code = 0;
    std::size_t split = 0;
    const std::u16string units = decode_points(bytes, &code, nullptr, &split);
    if (code != 0 || split != bytes.size()) continue;
    ++taken;
    std::u32string points;
    for (std::size_t i = 0; i < units.size(); ++i) {
      const bool pair = (units[i] & 0xFC00) == 0xD800 && i + 1 < units.size() &&
                        (units[i + 1] & 0xFC00) == 0xDC00;
      points.push_back(pair ? 0x10000 + ((units[i] - 0xD800u) << 10) + (units[i + 1] - 0xDC00u)
                            : units[i]);
      i += pair ? 1 : 0;
    }
    ASSERT_EQ(encode_points(points), bytes) << round;
  }
  EXPECT_GT(taken, 10000);
}

TEST(Bocu1DecodeOracle, ByCodePointRefusesWhatNoEncoderWrites) {
  struct Case {
    std::string bytes;
    int code;
    std::size_t at;
  };
  const Case cases[] = {
      {"\xB1\xFF", kelm::BOCU1_BAD_LEAD, 1},                      // the reset byte
      {"\xFE\x01\x01", kelm::BOCU1_CUT_SHORT, 0},                 // a four-byte form cut short
      {"\x21\x01\x07\x01", kelm::BOCU1_BAD_TRAIL, 0},             // 07 is no trail byte
      {"\xFE\xFF\xFF\xFF", kelm::BOCU1_OUT_OF_RANGE, 0},          // beyond U+10FFFF
      {"\x21\x01\x01\x01", kelm::BOCU1_OUT_OF_RANGE, 0},          // below zero
      {"\x70", kelm::BOCU1_OUT_OF_RANGE, 0},                      // the space by a difference
  };
  for (const Case& c : cases) {
    int code = 0;
    std::size_t at = 99;
    decode_points(c.bytes, &code, &at);
    EXPECT_EQ(code, c.code) << c.bytes;
    EXPECT_EQ(at, c.at) << c.bytes;
  }
  // U+10FFFD in four bytes from the start; a one-byte difference that gives a
  // pair; U+D800 U+DC00 as two code points, which read back as the pair of
  // U+10000: the split is found.
  const std::string far = encode_points({0x10FFFD});
  EXPECT_EQ(static_cast<unsigned char>(far[0]), 0xFE);
  EXPECT_EQ(decode_points(far), u"\U0010FFFD");
  EXPECT_EQ(decode_points(encode_points({0x20000, 0x20001})), u"\U00020000\U00020001");
  EXPECT_EQ(encode_points({0x20000, 0x20001}).size(), 4u);
  std::size_t split = 0;
  const std::string apart = "\xB1" + encode_points({0xD800, 0xDC00});
  EXPECT_EQ(decode_points(apart, nullptr, nullptr, &split), u"a\U00010000");
  EXPECT_EQ(split, 4u);
  const std::string between = "\xB1" + encode_points({0xD800, u'a', 0xDC00});
  decode_points(between, nullptr, nullptr, &split);
  EXPECT_EQ(split, between.size());  // nothing split
}
