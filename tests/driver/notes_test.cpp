// What people read on standard error: every failure explains itself there
// (where it is, what is wrong, what to do, the system's reason), standard
// output stays exactly as it was, and a successful run off a terminal prints
// nothing there. --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm_version.h"
#include "support/run_kelm.h"
#include "support/run_limited.h"
#include "support/test_files.h"

using kelm_test::RunResult;
using kelm_test::TempDir;

namespace {

// Every run that gets past the command line is expected to begin standard output with this text:
// the helper's banner, a fixed second line and a blank line. The tests compare either a prefix of
// the output or the whole output against it.
std::string banner() { return kelm_test::kelm_banner() + "https://github.com/kelm-dic/kelm\n\n"; }

// The command that deletes files, as the note after a failure gives it, and
// standard error with its line ends as on Linux (Windows writes CR LF there).
#ifdef _WIN32
const std::string DELETE_COMMAND = "del ";
#else
const std::string DELETE_COMMAND = "rm -f ";
#endif

// Every carriage return is removed, not only those before a newline. Only standard error goes
// through here, and only before its beginning is compared with a Linux-style expectation.
std::string lf_only(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// `count` entries, line `bad` (from 1) without its separator.
std::string lines_with_a_bad_one(int count, int bad, const std::string& word) {
  // Every line ends in CR LF, and only line `bad` has " // " where " /// " belongs. For example,
  // count 3, bad 2 and word "w" give "w1 /// t1\r\nw2 // broken\r\nw3 /// t3\r\n". The failure
  // note quotes the broken line without its CR LF.
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    text += i == bad ? word + n + " // broken\r\n" : word + n + " /// t" + n + "\r\n";
  }
  return text;
}

// Each input byte is followed by a zero byte after the FF FE mark, so only ASCII text comes out as
// proper UTF-16 little-endian.
std::string utf16le_with_mark(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// One failing input, the exit status expected for it, and fragments that standard error must
// contain in any order.
struct Case {
  const char* what;
  std::string input;                    // the input file's bytes
  std::vector<std::string> in_notes;    // what standard error must hold
  // As the cases below show, 255 is expected for a line that cannot be split and 250 for an entry
  // over a dictionary limit.
  int status;
  std::vector<std::string> options = {};
};

// TEMP is set first, so the work files land in `temp`, where a test can list them. `more` is
// appended after it, and the options in `args` end up before the two paths.
RunResult run(const TempDir& temp, const std::string& in, const std::string& out,
              const kelm_test::EnvList& more = {}, std::vector<std::string> args = {}) {
  kelm_test::EnvList env = {{"TEMP", temp.path()}};
  env.insert(env.end(), more.begin(), more.end());
  args.push_back(in);
  args.push_back(out);
  return kelm_test::run_kelm(args, env);
}

}  // namespace

TEST(Notes, TextFailuresSayWhereAndHowTheFileWasRead) {
  const std::string sjis_word = "\x83\x65\x83\x58\x83\x67";  // テスト in Shift_JIS
  // "long /// " is 9 bytes, so 9 + 69991 'x' bytes fill exactly the first 70000. The piece from
  // byte 70001 on is then 10008 'y' bytes with no separator, and the whole line is 80008 bytes.
  const std::string long_line = "long /// " + std::string(69991, 'x') + std::string(10008, 'y');
  const std::string long_headword(300, 'h');
  const Case cases[] = {
      {"UTF-8", lines_with_a_bad_one(2000, 1235, "word"),
       {"in.txt:1235: no \" /// \" between headword and translation: \"word1235 // broken\"",
        "(the file was read as UTF-8)", "the failed run leaves its work files in ",
        "kelm_sort", "Delete them once you no longer need them: " + DELETE_COMMAND},
       255},
      {"Shift_JIS", lines_with_a_bad_one(2000, 1235, sjis_word),
       {"in.txt:1235: no \" /// \"", "\"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88" "1235 // broken\"",
        "(the file was read as Shift_JIS)"},
       255},
      {"UTF-16", utf16le_with_mark(lines_with_a_bad_one(2000, 1235, "word")),
       {"in.txt:1235: no \" /// \"", "(the file was read as UTF-16 little-endian)"}, 255},
      {"a line read in pieces", "a /// 1\n" + long_line + "\nb /// 2\n",
       {"in.txt:2: the line is 80008 bytes long, longer than the 70000 kelm reads at once",
        "the piece from bytes 70001 on has no \" /// \""},
       255},
      {"a headword over the limit", "a /// 1\nb /// 2\n" + long_headword + " /// 3\n",
       {"in.txt:3: the headword takes 300 bytes in the dictionary, more than the 248 it allows",
        "\"" + long_headword + "\""},
       250},
      {"a record over the limit", "a /// 1\nbig /// " + std::string(65533, 't') + "\n",
       {"in.txt:2: the entry takes 65537 bytes in the dictionary, more than the 65535",
        "its headword: \"big\""},
       250},
      // Version 6: its own limits, lines read whole, the stored headword found in the input.
      {"a version-6 headword over the limit", "a /// 1\n" + std::string(1024, 'H') + " /// 2\n",
       {"in.txt:2: the headword takes 1024 bytes in the dictionary, more than the 1023 it allows"},
       250, {"--format", "6"}},
      {"a version-6 translation over the limit", "a /// 1\nbig /// " + std::string(262145, 't') + "\n",
       {"in.txt:2: the translation takes 262145 bytes in the dictionary, more than the 262144",
        "its headword: \"big\""},
       250, {"--format", "6"}},
      {"a version-6 example over the limit", "ex /// t / " + std::string(262145, 'e') + "\n",
       {"in.txt:1: the example takes 262145 bytes"}, 250, {"--format", "6"}},
  };
  // Each case gets fresh directories, so one case's files and work files cannot affect the next.
  for (const Case& c : cases) {
    TempDir temp, files;
    kelm_test::write_file(files.file("in.txt"), c.input);
    RunResult r = run(temp, files.file("in.txt"), files.file("out.dic"), {}, c.options);
    EXPECT_EQ(r.status, c.status) << c.what;
    // Even a failed run must have printed the banner first. A comparison result of 0 means the
    // output starts with it, and a shorter output compares unequal.
    EXPECT_EQ(r.out.compare(0, banner().size(), banner()), 0) << c.what;
    for (const std::string& part : c.in_notes)
      EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << part << "\n" << r.err;
    // rfind with position 0 can only match at the start, so this checks that standard error begins
    // with "kelm: ".
    EXPECT_EQ(r.err.rfind("kelm: ", 0), 0u) << c.what << ": " << r.err;
  }
}

TEST(Notes, FileFailuresGiveThePathAndTheSystemsReason) {
  TempDir temp, files;
  kelm_test::write_file(files.file("in.txt"), "a /// b\n");
  // A directory stands at the output path for the "output is a directory" case.
  std::filesystem::create_directory(files.file("dir.dic"));
  struct FileCase {
    const char* what;
    std::string in, out;
    kelm_test::EnvList env;
    std::vector<std::string> in_notes;
  };
  // These cases add their own environment after the default TEMP. The "missing TEMP" case relies
  // on its later TEMP entry being the one kelm sees.
  const FileCase cases[] = {
      {"missing input", files.file("none.txt"), files.file("out.dic"), {},
       {"cannot open " + files.file("none.txt") + ": No such file or directory"}},
      {"missing TEMP", files.file("in.txt"), files.file("out.dic"), {{"TEMP", files.file("nowhere")}},
       {"cannot create work files in " + files.file("nowhere"), "No such file or directory",
        "set TEMP"}},
      {"output directory missing", files.file("in.txt"), files.file("no/out.dic"), {},
       {"cannot create the new dictionary in " + files.file("no/"), "No such file or directory"}},
      {"output is a directory", files.file("in.txt"), files.file("dir.dic"), {},
       {files.file("dir.dic") + " is a directory"}},
      {"too few arguments", files.file("in.txt"), "", {}, {"kelm --help"}},
  };
  for (const FileCase& c : cases) {
    kelm_test::EnvList env = {{"TEMP", temp.path()}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> args = {c.in};
    // An empty `out` leaves the second path off the command line entirely, which is how "too few
    // arguments" is produced.
    if (!c.out.empty()) args.push_back(c.out);
    RunResult r = kelm_test::run_kelm(args, env);
    // Every failure here, whether about a file or about the argument count, is expected to exit
    // with 255.
    EXPECT_EQ(r.status, 255) << c.what;
    for (const std::string& part : c.in_notes)
      EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << part << "\n" << r.err;
  }
}

TEST(Notes, AWriteThatFailsGivesTheReason) {
  if (!kelm_test::limited_runs_available()) GTEST_SKIP() << "no file-size limit on this platform";
  TempDir temp, files;
  kelm_test::write_file(files.file("in.txt"), "a /// b\n");
  kelm_test::RunOptions options;
  options.file_size_limit = 1000;  // the work files are written, the data work file is not
  RunResult r = kelm_test::run_kelm_limited({files.file("in.txt"), files.file("out.dic")},
                                            {{"TEMP", temp.path()}}, options);
  // A write that fails exits with 253, which is different from the 255 for bad input and the 250
  // for limits.
  EXPECT_EQ(r.status, 253);
  // Standard output is compared whole: the banner and one line written before the failure, with
  // nothing after it.
  EXPECT_EQ(r.out, banner() + "dumys 400byte kakenai\n");
  EXPECT_NE(r.err.find("cannot write the work file " + temp.path()), std::string::npos) << r.err;
  // The system's reason, as text, is expected after the work file's path inside TEMP.
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
}

TEST(Notes, ASuccessfulRunPrintsNothingThere) {
  TempDir temp, files;
  kelm_test::write_file(files.file("in.txt"), "b /// 2\na /// 1\n");
  // With no terminal on standard error, a successful run must leave it completely empty. The
  // trailing space after the entry count is part of the expected output.
  RunResult r = run(temp, files.file("in.txt"), files.file("out.dic"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner() + "data output 2 \n");
  EXPECT_EQ(r.err, "");
}

// What the reading noticed without stopping: bytes that became □, an
// encoding decided late, a mark that contradicts the named encoding, rows
// whose keyword could not be kept.
TEST(Notes, WhatTheReadingNoticedIsSaid) {
  const std::string ascii_lines = [] {
    std::string t;
    for (int i = 0; i < 4000; ++i) t += "word" + std::to_string(i) + " /// an English gloss\n";
    return t;
  }();
  struct ReadCase {
    const char* what;
    std::string input;
    std::vector<std::string> args;  // before the paths
    std::vector<std::string> in_notes;
    // The CSV cases set this to "in.csv", and their notes must then begin with that name.
    std::string name = "in.txt";
  };
  const std::string long_keyword = std::string(1100, 'k');
  const ReadCase cases[] = {
      {"broken UTF-8", "a /// 1\ncaf\xE9 /// \xE3\x82\xB3\n\x80" "b /// x\xF0\x9F\n", {},
       {"in.txt: 4 bytes in 2 lines could not be read as UTF-8 and became \xE2\x96\xA1 (first: line 2, "
        "\"caf\xE2\x96\xA1 /// \xE3\x82\xB3\") — if the file is in another encoding, name it with --encoding"}},
      {"Shift_JIS without a mapping", "\x82\xA0 /// \xF0\x40\n", {},
       {"in.txt: 2 bytes in 1 line could not be read as Shift_JIS and became"}},
      {"a late decision", ascii_lines + "\x83\x65\x83\x58\x83\x67 /// test\n", {},
       {"in.txt: the first ", " bytes are plain ASCII", "line 4001, the first with a byte from 0x80 up, "
        "decided the encoding: Shift_JIS"}},
      {"a mark that contradicts", "\xFF\xFE" "a /// b\n", {"--encoding", "UTF-8"},
       {"in.txt begins with the byte-order mark of UTF-16 little-endian, but --encoding names UTF-8: "
        "the mark is skipped"}},
      {"keywords too long", "keyword,word,trans\n" + long_keyword + ",A,x\n" + long_keyword + ",B,y\n",
       {"--format", "6"},
       {"in.csv: 2 rows have a keyword too long to stand before their word within 1023 bytes, and "
        "they got the word's own key instead (first: line 2)"},
       "in.csv"},
      {"a keyword version 5 drops", "keyword,word,trans\na,a,x\nk,b,y\n", {},
       {"in.csv: 1 row has a keyword that version 5 cannot keep, and it was dropped (first: line 3) "
        "— write --format 6 to keep the keywords"},
       "in.csv"},
  };
  for (const ReadCase& c : cases) {
    TempDir temp, files;
    kelm_test::write_file(files.file(c.name), c.input);
    std::vector<std::string> args = c.args;
    args.push_back(files.file(c.name));
    args.push_back(files.file("out.dic"));
    RunResult r = kelm_test::run_kelm(args, {{"TEMP", temp.path()}});
    // Everything in these notes is reported without stopping, so each run must still succeed.
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    for (const std::string& part : c.in_notes)
      EXPECT_NE(r.err.find(part), std::string::npos) << c.what << ": " << part << "\n" << r.err;
  }
}

// Options before or after the paths, "--", and what is refused: a refused
// command line prints nothing on standard output and creates nothing.
TEST(CommandLine, OptionsAnywhereAndTheirMistakesRefused) {
  TempDir temp, files;
  kelm_test::write_file(files.file("in.txt"), "b /// 2\na /// 1\n");
  // A file whose name starts with '-' can only be given after "--".
  kelm_test::write_file(files.file("-x.txt"), "c /// 3\n");
  const std::string in = files.file("in.txt"), out = files.file("out.dic");
  struct LineCase {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output without the banner, or "help" / "version"
    std::string err;  // what standard error begins with
  };
  const std::string usage = "usage: kelm [OPTION]... INPUT.TXT OUTPUT.DIC (kelm --help lists the options)\n";
  const LineCase cases[] = {
      {{"--help"}, 0, "help", ""},
      {{"-h"}, 0, "help", ""},
      {{in, out, "--help"}, 0, "help", ""},
      {{"--version"}, 0, "version", ""},
      {{in, out, "-q"}, 0, "data output 2 \n", ""},
      {{"--quiet", "--encoding=utf-8", in, out}, 0, "data output 2 \n", ""},
      {{in, "--encoding", "Shift_JIS", out}, 0, "data output 2 \n", ""},
      {{"--", files.file("-x.txt"), out}, 0, "data output 1 \n", ""},
      {{in, out, "-S", "1K"}, 0, "data output 2 \n", ""},
      {{"-S64M", "--buffer-size=1G", in, out, "--format", "6", "--from", "oneline"}, 0, "data output 2 \n", ""},
      {{in, out, "-S", "12Q"}, 255, "", "kelm: unknown size 12Q"},
      {{in, out, "--format", "7"}, 255, "", "kelm: unknown format 7 (--format takes 5 or 6)"},
      {{in, out, "--from", "xml"}, 255, "", "kelm: unknown input form xml"},
      {{in, "-o", out}, 255, "", "kelm: unknown option -o\n" + usage},
      {{in, out, "--out"}, 255, "", "kelm: unknown option --out\n" + usage},
      {{in, out, "--encoding"}, 255, "", "kelm: option --encoding needs a value\n" + usage},
      {{in, out, "--encoding=latin1"}, 255, "", "kelm: unknown encoding latin1 (--encoding takes"},
      {{in, out, "--quiet=yes"}, 255, "", "kelm: option --quiet takes no value\n" + usage},
  };
  // The output is removed first, so the existence check at the end reflects only the current case.
  for (const LineCase& c : cases) {
    std::filesystem::remove(out);
    RunResult r = kelm_test::run_kelm(c.args, {{"TEMP", temp.path()}});
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    EXPECT_EQ(r.status, c.status) << what;
    // For help, only the usage line and each option's spelling are checked, not the full text.
    if (c.out == "help") {
      EXPECT_EQ(r.out.rfind("Usage: kelm [OPTION]... INPUT.TXT OUTPUT.DIC\n", 0), 0u) << r.out;
      for (const char* option : {"--encoding NAME", "-q, --quiet", "-h, --help", "--version", "--  ",
                                 "--format 5|6", "--from FORM", "-S, --buffer-size=SIZE"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    } else if (c.out == "version") {
      // The comparison text is built by literal concatenation, so KELM_VERSION_STRING must expand
      // to a string literal.
      EXPECT_EQ(r.out.rfind("kelm " KELM_VERSION_STRING "\n", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("format version 0x0500"), std::string::npos) << r.out;
    } else {
      // A refused command line prints nothing at all, not even the banner, so its `out` is
      // compared as the empty string.
      EXPECT_EQ(r.out, c.status == 0 ? banner() + c.out : c.out) << what;
    }
    // Standard error is compared by prefix after its CR bytes are dropped, so the same expectation
    // works on Windows.
    EXPECT_EQ(lf_only(r.err).rfind(c.err, 0), 0u) << what << "\n" << r.err;
    // The dictionary must exist exactly when the run succeeded and printed a data line. Help,
    // version and refusals create nothing.
    EXPECT_EQ(std::filesystem::exists(out), c.status == 0 && c.out.rfind("data", 0) == 0) << what;
  }
  // `-o` must have been refused as an option and never taken as a path to write.
  EXPECT_FALSE(std::filesystem::exists(files.file("-o")));
}

// --encoding reads the input in the encoding it names, whatever detection
// would decide and whatever mark the file begins with.
TEST(CommandLine, EncodingOverridesDetection) {
  struct EncodingCase {
    const char* name;
    std::string bytes;
    std::string text;  // what kelm-dump gives back
  };
  const EncodingCase cases[] = {
      // Valid as Shift_JIS (detection's choice: two half-width katakana) and as EUC-JP.
      {"euc-jp", "\xB0\xA1 /// x\n", "\xE4\xBA\x9C /// x\n"},
      {"shift_jis", "\xB0\xA1 /// x\n", "\xEF\xBD\xB0\xEF\xBD\xA1 /// x\n"},
      {"CP932", "\xEF\xBB\xBF\x82\xA0 /// x\n", "\xE3\x81\x82 /// x\n"},
      {"utf-16be", std::string("\0a\0 \0/\0/\0/\0 \0b", 14), "a /// b\n"},
      {"utf-16le", std::string("\xFE\xFF" "a\0 \0/\0/\0/\0 \0b\0", 16), "a /// b\n"},
      {"utf-8", "\xE3\x81\x82 /// \x82\xA0\n", "\xE3\x81\x82 /// \xE2\x96\xA1\xE2\x96\xA1\n"},
  };
  for (const EncodingCase& c : cases) {
    TempDir temp, files;
    kelm_test::write_file(files.file("in.txt"), c.bytes);
    RunResult r = kelm_test::run_kelm({"--encoding", c.name, files.file("in.txt"), files.file("out.dic")},
                                      {{"TEMP", temp.path()}});
    // ASSERT stops at the first failing encoding, because dumping a dictionary that was never
    // written would say nothing.
    ASSERT_EQ(r.status, 0) << c.name << r.err;
    // The dictionary is dumped back to text, so each case checks what was stored rather than what
    // kelm printed.
    RunResult d = kelm_test::run_kelm_dump({files.file("out.dic")});
    EXPECT_EQ(d.out, c.text) << c.name;
  }
}
