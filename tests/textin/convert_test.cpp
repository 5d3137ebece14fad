#include "textin/convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "textin/code_index.h"
#include "textin/code_tables.h"

using namespace kelm;

namespace {

using Convert = int (*)(const unsigned char*, char16_t*);
using ConvertCounting = int (*)(const unsigned char*, std::size_t, char16_t*, std::size_t&);

// Units as hex, for readable failures.
std::string hex(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Converts the line `bytes` (which stops at its first zero byte, if any: the
// bytes behind it stay in the buffer, where a conversion must not look). The
// output array holds exactly line length + 1 units plus a guard that must stay
// untouched; the result must be the count of units before the zero unit.
// `counting` converts the line of known length, and the bytes it says became
// U+25A1 go to *unreadable.
std::u16string convert(Convert f, const std::string& bytes, ConvertCounting counting = nullptr,
                       std::size_t* unreadable = nullptr) {
  const std::size_t len = bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0');
  std::vector<unsigned char> in(bytes.begin(), bytes.end());
  in.push_back(0);
  constexpr char16_t GUARD = 0xBEEF;
  std::vector<char16_t> out(len + 1 + 4, GUARD);
  std::size_t count = 0;
  const int n = counting != nullptr ? counting(in.data(), len, out.data(), count) : f(in.data(), out.data());
  if (unreadable != nullptr) *unreadable = count;
  EXPECT_GE(n, 0);
  EXPECT_LE(static_cast<std::size_t>(n), len) << "more units than bytes";
  for (std::size_t i = len + 1; i < out.size(); ++i) EXPECT_EQ(out[i], GUARD) << "wrote past the end";
  if (n < 0 || static_cast<std::size_t>(n) > len) return u"<bad count>";
  EXPECT_EQ(out[n], 0) << "no zero unit behind the result";
  for (int i = 0; i < n; ++i) EXPECT_NE(out[i], 0) << "a zero unit inside the line";
  return std::u16string(out.data(), n);
}

std::string utf8(const std::string& b) { return hex(convert(utf8_to_utf16, b)); }
std::string sjis(const std::string& b) { return hex(convert(sjis_to_utf16, b)); }
std::string euc(const std::string& b) { return hex(convert(euc_to_utf16, b)); }
std::string want(const std::u16string& s) { return hex(s); }

constexpr char16_t R = REPLACEMENT_UNIT;

}  // namespace

// Byte by byte: what each sequence gives, and how many of its bytes had no
// character (those became one U+25A1 each sequence). "|" marks where a broken
// sequence ends and decoding goes on.
TEST(Utf8ToUtf16, DecodesEachSequenceOrReplacesItWithoutTakingTheBytesAfterIt) {
  struct Case {
    std::string bytes;
    std::u16string units;
    std::size_t unreadable;
  };
  const Case cases[] = {
      {"A\xE3\x81\x82\xC3\xA9", u"A\u3042\u00E9", 0},
      {"", u"", 0},
      {"a\rb\r", u"ab", 0},  // CR gives no unit
      {"0123456\r89abcdef\rhijklmnopq", u"012345689abcdefhijklmnopq", 0},
      {"\x7F\xDF\xBF\xEF\xBF\xBF", u"\u007F\u07FF\uFFFF", 0},
      // Four bytes: a code point from U+10000 to U+10FFFF is its surrogate pair.
      {"\xF0\x9F\x98\x80" "AB", u"\U0001F600AB", 0},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF", 0},
      // Overlong and surrogate two- and three-byte forms keep their values.
      {"\xC1\x81\xE0\x80\x8A\xED\xA0\x80", std::u16string{u'A', 0x000A, 0xD800}, 0},
      // ... but not those of U+0000 and U+000D, which would cut the line.
      {"a\xC0\x80" "b\xE0\x80\x8D" "c\xC0\x8D", u"a\u25A1b\u25A1c\u25A1", 7},
      {"a\xE0\x80\x80" "b", u"a\u25A1b", 3},
      // A lead byte without all the bytes it announces: it and the
      // continuation bytes after it are one replacement; ASCII survives.
      {"na\xEF" "ve /// x", u"na\u25A1ve /// x", 1},
      {"caf\xE9 /// x", u"caf\u25A1 /// x", 1},
      {"\xC3" "A", u"\u25A1A", 1},
      {"\xE3\x81" "AB", u"\u25A1AB", 2},
      {"a\xF0\x9F\x98 /// x", u"a\u25A1 /// x", 3},
      {"\xF0\x9F" "\xE3\x81\x82", u"\u25A1\u3042", 2},
      {"\xC3\rX", u"\u25A1X", 1},
      // Stray continuation bytes and 0xF8-0xFF: one replacement each.
      {"\x80" "ab", u"\u25A1ab", 1},
      {"\x80\x80\x80" "b", u"\u25A1\u25A1\u25A1b", 3},
      {"a\xF8" "b\xFF\xFE", u"a\u25A1b\u25A1\u25A1", 3},
      {"\xF8\x88\x80\x80\x80" "A", u"\u25A1\u25A1\u25A1\u25A1\u25A1A", 5},
      // Four-byte forms outside U+10000-U+10FFFF: one replacement for all four.
      {"\xF4\x90\x80\x80" "AB", u"\u25A1AB", 4},
      {"\xF0\x8F\xBF\xBF" "AB", u"\u25A1AB", 4},
      {"\xF5\x80\x80\x80\xF7\xBF\xBF\xBF", u"\u25A1\u25A1", 8},
      // Cut short by the end of the line: nothing behind its zero is read.
      {std::string("A\xC3\0\xA9", 4), u"A\u25A1", 1},
      {std::string("A\xE3\x81\0\x82", 5), u"A\u25A1", 2},
      {std::string("A\xF0\x9F\x98\0\x80", 6), u"A\u25A1", 3},
      {std::string("\x80\0AB", 4), u"\u25A1", 1},
      // 寿司🍣 /// sushi \ 𩸽 (hokke) / 𠮟る: every separator stays.
      {"\xE5\xAF\xBF\xE5\x8F\xB8\xF0\x9F\x8D\xA3 /// sushi \\ \xF0\xA9\xB8\xBD (hokke) / "
       "\xF0\xA0\xAE\x9F\xE3\x82\x8B",
       u"寿司\U0001F363 /// sushi \\ \U00029E3D (hokke) / \U00020B9Fる", 0},
  };
  for (const Case& c : cases) {
    std::size_t unreadable = 0;
    const std::u16string got = convert(nullptr, c.bytes, utf8_to_utf16, &unreadable);
    EXPECT_EQ(hex(got), want(c.units)) << hex(std::u16string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(unreadable, c.unreadable) << hex(std::u16string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(utf8(c.bytes), want(c.units)) << "the zero-terminated form";
  }
}

TEST(SjisToUtf16, ConvertsOneAndTwoByteCodes) {
  EXPECT_EQ(sjis("\x82\xA0"), want(u"\u3042"));
  EXPECT_EQ(sjis("\x83\x5B"), want(u"\u30BC"));
  EXPECT_EQ(sjis("\xB1"), want(u"\uFF71"));
  EXPECT_EQ(sjis("\x5C"), want(u"\u005C"));
  EXPECT_EQ(sjis("\x7E"), want(u"\u007E"));
  EXPECT_EQ(sjis("\x81\x60"), want(u"\uFF5E"));
  EXPECT_EQ(sjis("\x87\x40"), want(u"\u2460"));
  EXPECT_EQ(sjis("\xFC\x4B"), want(u"\u9ED1"));
  EXPECT_EQ(sjis("a\rb"), want(u"a\rb"));
  EXPECT_EQ(sjis(""), want(u""));
}

TEST(SjisToUtf16, CodesWithoutAPairGiveTheReplacementUnit) {
  EXPECT_EQ(sjis("\xF0\x40"), want(u"\u25A1"));
  EXPECT_EQ(sjis("\x80"), want(u"\u25A1"));
  EXPECT_EQ(sjis("\xA0\xFD\xFE\xFF"), want(u"\u25A1\u25A1\u25A1\u25A1"));
  EXPECT_EQ(sjis("\x81\x7F"), want(u"\u25A1\u007F"));
  EXPECT_EQ(sjis("\x85\x40"), want(u"\u25A1"));
  // A lead byte before the line's end: the byte behind the zero is not its trail.
  EXPECT_EQ(sjis(std::string("\x41\x82\0\xA0", 4)), want(u"A\u25A1"));
  // A lead byte before a byte that cannot follow: that byte stands alone.
  EXPECT_EQ(sjis("\x82\xFD\x82\xA0"), want(u"\u25A1\u25A1\u3042"));
  EXPECT_EQ(sjis("\x82\x20"), want(u"\u25A1 "));
}

TEST(EucToUtf16, ConvertsJisX0208AndHalfWidthKatakana) {
  EXPECT_EQ(euc("\xA4\xA2"), want(u"\u3042"));
  EXPECT_EQ(euc("\xA5\xBC"), want(u"\u30BC"));
  EXPECT_EQ(euc("\x8E\xB1"), want(u"\uFF71"));
  EXPECT_EQ(euc("\xA1\xC1"), want(u"\u301C"));
  EXPECT_EQ(euc("\xA1\xEF"), want(u"\u00A5"));
  EXPECT_EQ(euc("\xF4\xA6"), want(u"\u7199"));
  EXPECT_EQ(euc("\xA2\xAF"), want(u"\uFF07"));
  EXPECT_EQ(euc("a\rb"), want(u"a\rb"));
  EXPECT_EQ(euc(""), want(u""));
}

TEST(EucToUtf16, OtherCodesGiveTheReplacementUnitAndNeverTakeAnAsciiByte) {
  EXPECT_EQ(euc("\xAD\xA1"), want(u"\u25A1"));
  EXPECT_EQ(euc("\x8E\xE0"), want(u"\u25A1"));
  EXPECT_EQ(euc("\xA4\x41"), want(u"\u25A1A")) << "an ASCII byte is no second byte";
  EXPECT_EQ(euc("a\xA4 /// x"), want(u"a\u25A1 /// x"));
  EXPECT_EQ(euc(std::string("\x41\xA4\0\xA2", 4)), want(u"A\u25A1")) << "a last lead byte";
  EXPECT_EQ(euc("\xA4"), want(u"\u25A1"));
}

TEST(EucToUtf16, AJisX0212CharacterIsOneReplacementUnit) {
  EXPECT_EQ(euc("\x8F\xB0\xA1\x41"), want(u"\u25A1A"));
  EXPECT_EQ(euc("\x8F\xA1\xFE\x8F\xFE\xA1"), want(u"\u25A1\u25A1"));
  // Not a whole JIS X 0212 sequence: 0x8F and the next byte are a pair.
  EXPECT_EQ(euc("\x8F\xB0\x41\x42"), want(u"\u25A1AB"));
  EXPECT_EQ(euc("\x8F\xA0\xA4\xA2"), want(u"\u25A1\u3042"));
  EXPECT_EQ(euc("\x8F\xB0\xFF\x41"), want(u"\u25A1\u25A1A"));
  EXPECT_EQ(euc(std::string("\x8F\xB0\0\xA1", 4)), want(u"\u25A1"));
  EXPECT_EQ(euc(std::string("\x8F\0\xB0\xA1", 4)), want(u"\u25A1"));
}

TEST(EucToUtf16, AMacronVowelKeepsTheSeparatorsOfItsEntry) {
  // 東海道 /// Tōkaidō \ 東京: ō is JIS X 0212 0x8FABD7.
  const std::string line =
      "\xC5\xEC\xB3\xA4\xC6\xBB /// T\x8F\xAB\xD7kaid\x8F\xAB\xD7 \\ \xC5\xEC\xB5\xFE";
  EXPECT_EQ(euc(line), want(u"東海道 /// T\u25A1kaid\u25A1 \\ 東京"));
}

TEST(CodeLookup, BisectionFindsEveryPairAndNothingElse) {
  for (const CodePair& p : sjis_table) ASSERT_EQ(sjis_lookup(p.code), p.unit) << std::hex << p.code;
  for (const CodePair& p : euc_table) ASSERT_EQ(euc_lookup(p.code), p.unit) << std::hex << p.code;
  EXPECT_EQ(sjis_lookup(0x0000), 0x0000);
  EXPECT_EQ(sjis_lookup(0xFC4B), 0x9ED1);
  EXPECT_EQ(euc_lookup(0x8EA1), 0xFF61);
  EXPECT_EQ(euc_lookup(0xF4A6), 0x7199);
  for (unsigned code : {0x80u, 0xA0u, 0xFDu, 0xFFu, 0x817Fu, 0x81ADu, 0xF040u, 0xF9FCu, 0xFC4Cu,
                        0xFFFFu, 0x18140u, 0x10041u})
    EXPECT_EQ(sjis_lookup(code), REPLACEMENT_UNIT) << std::hex << code;
  for (unsigned code : {0x00u, 0x41u, 0x8EA0u, 0x8EE0u, 0xA1A0u, 0xA2B0u, 0xADA1u, 0xF4A7u, 0xFEFEu,
                        0x1A4A2u})
    EXPECT_EQ(euc_lookup(code), REPLACEMENT_UNIT) << std::hex << code;
}

// The conversions read the tables through an index built by the compiler; on
// every line of one or two bytes they must give what the bisection gives.
TEST(CodeLookup, TheConversionsAgreeWithTheBisectionOnEveryCode) {
  for (unsigned b = 1; b <= 0xFF; ++b) {
    for (unsigned c = 0; c <= 0xFF; ++c) {
      const std::string line{static_cast<char>(b), static_cast<char>(c)};
      std::u16string s;
      if (sjis_lead_byte(b) && sjis_trail_byte(c)) {
        s += sjis_lookup(b << 8 | c);
      } else {
        s += sjis_lookup(b);
        if (c != 0) s += sjis_lookup(c);
      }
      ASSERT_EQ(sjis(line), want(s)) << std::hex << b << " " << c;
      std::u16string e;
      if (b < 0x80) {
        e += static_cast<char16_t>(b);
        if (c >= 0x80) {
          e += R;
        } else if (c != 0) {
          e += static_cast<char16_t>(c);
        }
      } else if (c >= 0x80) {
        e += euc_lookup(b << 8 | c);
      } else {
        e += R;
        if (c != 0) e += static_cast<char16_t>(c);
      }
      ASSERT_EQ(euc(line), want(e)) << std::hex << b << " " << c;
    }
  }
}

namespace {

// Plain models of the three conversions, one byte at a time; `bad` counts
// the bytes that had no character and became U+25A1.
std::u16string model_utf8(const std::string& s, std::size_t& bad) {
  std::u16string out;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = at(i);
    if (b < 0x80) {
      if (b != 0x0D) out += static_cast<char16_t>(b);
      i += 1;
      continue;
    }
    const std::size_t need = b >= 0xC0 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF7 ? 3 : 0;
    std::size_t k = 0;
    while (k < need && i + 1 + k < s.size() && at(i + 1 + k) >= 0x80 && at(i + 1 + k) <= 0xBF) ++k;
    unsigned v = 0x110000;
    if (need > 0 && k == need) {
      v = b & (need == 1 ? 0x1F : need == 2 ? 0x0F : 0x07);
      for (std::size_t j = 1; j <= need; ++j) v = v * 64 + (at(i + j) & 0x3F);
    }
    if (need == 3 && k == 3 && v >= 0x10000 && v <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + (v - 0x10000) / 1024);
      out += static_cast<char16_t>(0xDC00 + (v - 0x10000) % 1024);
    } else if (v == 0 || v == 0x0D || v > 0xFFFF || need == 3) {
      out += R;
      bad += 1 + k;
    } else {
      out += static_cast<char16_t>(v);
    }
    i += 1 + k;
  }
  return out;
}

std::u16string model_sjis(const std::string& s, std::size_t& bad) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = static_cast<unsigned char>(s[i]);
    const unsigned c = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    const bool pair = sjis_lead_byte(b) && sjis_trail_byte(c);
    const unsigned code = pair ? b * 256 + c : b;
    out += sjis_lookup(code);
    if (out.back() == R && code != SJIS_WHITE_SQUARE) bad += pair ? 2 : 1;
    i += pair ? 2 : 1;
  }
  return out;
}

std::u16string model_euc(const std::string& s, std::size_t& bad) {
  std::u16string out;
  const auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const auto in_a1_fe = [&](std::size_t i) { return byte(i) >= 0xA1 && byte(i) <= 0xFE; };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned b = byte(i);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if (byte(i + 1) < 0x80) {
      out += R;
      bad += 1;
      i += 1;
    } else if (b == 0x8F && in_a1_fe(i + 1) && in_a1_fe(i + 2)) {
      out += R;
      bad += 3;
      i += 3;
    } else {
      const unsigned code = b * 256 + byte(i + 1);
      out += euc_lookup(code);
      if (out.back() == R && code != EUC_WHITE_SQUARE) bad += 2;
      i += 2;
    }
  }
  return out;
}

}  // namespace

// The tables hold U+25A1 for one code each, which the counts leave out.
TEST(CodeLookup, OneCodeInEachTableIsTheWhiteSquareItself) {
  std::vector<unsigned> sjis_squares, euc_squares;
  for (const CodePair& p : sjis_table) if (p.unit == R) sjis_squares.push_back(p.code);
  for (const CodePair& p : euc_table) if (p.unit == R) euc_squares.push_back(p.code);
  EXPECT_EQ(sjis_squares, std::vector<unsigned>{SJIS_WHITE_SQUARE});
  EXPECT_EQ(euc_squares, std::vector<unsigned>{EUC_WHITE_SQUARE});
}

// Random lines of bytes, mostly from the bytes that matter to the three
// encodings, with runs of ASCII long enough for the eight- and sixteen-byte
// steps.
TEST(Conversions, AgreeWithPlainModelsOnRandomBytes) {
  const std::string special = "\x0D\x41\x20\x80\x81\x82\x8E\x8F\x9F\xA0\xA1\xA4\xBF\xC0\xC3\xDF\xE0\xE3"
                              "\xEF\xF0\xF4\xF5\xFC\xFE\xFF\x40\x7F\x5C";
  std::mt19937 rng(20240611);
  for (int round = 0; round < 60000; ++round) {
    std::string s;
    const int len = static_cast<int>(rng() % 64);
    while (static_cast<int>(s.size()) < len) {
      const unsigned kind = rng() % 8;
      if (kind == 0) {
        s.append(rng() % 34, static_cast<char>('a' + rng() % 26));
      } else if (kind < 3) {
        s.push_back(static_cast<char>(1 + rng() % 255));
      } else {
        s.push_back(special[rng() % special.size()]);
      }
    }
    const std::string bytes = hex(std::u16string(s.begin(), s.end()));
    const std::pair<Convert, ConvertCounting> conversions[] = {
        {utf8_to_utf16, utf8_to_utf16}, {sjis_to_utf16, sjis_to_utf16}, {euc_to_utf16, euc_to_utf16}};
    std::u16string (*const models[])(const std::string&, std::size_t&) = {model_utf8, model_sjis, model_euc};
    for (int k = 0; k < 3; ++k) {
      std::size_t want_bad = 0, got_bad = 0;
      const std::string want_units = hex(models[k](s, want_bad));
      ASSERT_EQ(hex(convert(conversions[k].first, s)), want_units) << k << ": " << bytes;
      ASSERT_EQ(hex(convert(nullptr, s, conversions[k].second, &got_bad)), want_units) << k << ": " << bytes;
      ASSERT_EQ(got_bad, want_bad) << k << ": " << bytes;
    }
  }
}
