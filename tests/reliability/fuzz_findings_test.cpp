// What the fuzz targets found, kept as regression tests of the normal suite.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sort/sort_text.h"
#include "support/test_files.h"
#include "textin/convert.h"

using kelm_test::TempDir;

// Found by the readers' target: a stray continuation byte, or an overlong form
// of zero, was decoded to a zero unit, which ended the line there, and the rest
// of the entry vanished. The decoder's own cases are rows of its table; here
// the whole entry must arrive through the sorter.
TEST(FuzzFindings, AMultiByteFormOfZeroDoesNotCutTheLine) {
  const char16_t R = kelm::REPLACEMENT_UNIT;
  TempDir dir;
  kelm_test::write_file(dir.file("in.txt"), "a\xC0\x80" "b /// x\n\xC0\x80 /// y\n");
  testing::internal::CaptureStdout();
  std::int32_t n = kelm::sort_one_line_text(dir.file("in.txt").c_str(), dir.file("s.tmp").c_str());
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(kelm_test::read_file(dir.file("s.tmp")),
            kelm_test::utf16le_bytes(std::u16string{u'a', R} + u"b /// x\r\n" + R + u" /// y\r\n"));
}
