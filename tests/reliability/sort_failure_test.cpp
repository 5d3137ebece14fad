// Every failure of the sorter to write a file, made real: a file-size limit
// on a child that runs the sorter, so that its writes come back short at a
// chosen offset (also when the stream's buffer only reaches the file at its
// close). Each test checks the message, the result and the files left on
// disk. Files the sorter cannot create or open are tested with the sort.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "sort/sort_text.h"
#include "support/child_run.h"
#include "support/test_files.h"

using kelm_test::TempDir;

namespace {

// `count` entries in descending order; every line of the sorted work file
// takes 70 bytes (33 units and CR LF).
std::string entries(int count) {
  std::string text;
  for (int i = count; i > 0; --i) {
    char line[64];
    std::snprintf(line, sizeof line, "word%06d /// translation %06d\n", i, i);
    text += line;
  }
  return text;
}
constexpr long long LINE_BYTES = 70;

long long size_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

kelm_test::ChildResult sort_limited(const std::string& input, const std::string& work,
                                    long long limit) {
  return kelm_test::run_in_child(
      [&] { return kelm::sort_one_line_text(input.c_str(), work.c_str()); }, limit);
}

}  // namespace

TEST(SortFailures, ShortWritesOfTheSingleChunk) {
  if (!kelm_test::child_runs_available()) GTEST_SKIP() << "no forked children on this platform";
  // 300 entries go straight to the work file, 21000 bytes of it. Limits below
  // the stream's buffer size surface only at the close.
  for (long long limit : {0LL, 100LL, 5000LL, 10000LL, 20999LL}) {
    TempDir dir;
    kelm_test::write_file(dir.file("in.txt"), entries(300));
    const std::string work = dir.file("sort.tmp");
    auto r = sort_limited(dir.file("in.txt"), work, limit);
    EXPECT_EQ(r.status, 254) << limit;  // -2
    EXPECT_EQ(r.out, "datafile write error\n") << limit;
    EXPECT_EQ(size_of(work), limit) << limit;
    EXPECT_EQ(size_of(work + "_sortdata.tmp"), 0) << limit;
  }
  // The control: with room for all of it the sort succeeds.
  TempDir dir;
  kelm_test::write_file(dir.file("in.txt"), entries(300));
  auto r = sort_limited(dir.file("in.txt"), dir.file("sort.tmp"), 300 * LINE_BYTES);
  EXPECT_EQ(r.status, 300 & 0xFF);
  EXPECT_EQ(r.out, "");
}

TEST(SortFailures, ShortWritesOfTheFirstChunkAndOfAMergePass) {
  if (!kelm_test::child_runs_available()) GTEST_SKIP() << "no forked children on this platform";
  // 1200 entries: the first chunk makes a merge file of 35000 bytes, the
  // first merge pass one of 70000.
  struct Case {
    long long limit;
    std::string out;
    const char* left;  // the file that holds what was written
  };
  const Case cases[] = {
      {1000, "tmpfile write error\nrename error2\n", "sort.tmp_sortdata.tmp"},
      {34999, "tmpfile write error\nrename error2\n", "sort.tmp_sortdata.tmp"},
      {50000, "tmpfile write error\n", "sort.tmp"},
      {69999, "tmpfile write error\n", "sort.tmp"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    kelm_test::write_file(dir.file("in.txt"), entries(1200));
    auto r = sort_limited(dir.file("in.txt"), dir.file("sort.tmp"), c.limit);
    EXPECT_EQ(r.status, 254) << c.limit;
    EXPECT_EQ(r.out, c.out) << c.limit;
    EXPECT_EQ(size_of(dir.file(c.left)), c.limit) << c.limit;
    // While the first chunk is written, the work file stays empty.
    if (c.limit < 35000) {
      EXPECT_EQ(size_of(dir.file("sort.tmp")), 0) << c.limit;
    }
  }
}

