// kelm-dump as a program: its command line, its exit statuses and where its
// messages go, the text it writes for kelm's dictionaries (which kelm turns
// back into the same file), and what it says of files it cannot read or that
// one-line text cannot give back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dic/write/bocu1.h"
#include "dump/dump_driver.h"
#include "kelm_version.h"
#include "support/dic_image.h"
#include "support/dic_reader.h"
#include "support/run_kelm.h"
#include "support/test_files.h"

using namespace kelm_test;

namespace {

// Every kelm run here gets the same SOURCE_DATE_EPOCH, so a dictionary made twice from the same
// text has the same bytes. The byte-for-byte comparisons of a first and a second conversion below
// depend on this.
const EnvList FIXED_SEED = {{"SOURCE_DATE_EPOCH", "1700000000"}};

// kelm's dictionary of `text` in `dir`, as out.dic.
std::string convert(const TempDir& dir, const std::string& text, const std::string& name = "in") {
  // Writes the text to <name>.txt and converts it to <name>.dic in the same directory. A second
  // call with another name keeps the first pair, so a dump can be converted next to the file it
  // came from.
  write_file(dir.file(name + ".txt"), text);
  EnvList env = FIXED_SEED;
  env.push_back({"TEMP", dir.path()});
  RunResult run = run_kelm({dir.file(name + ".txt"), dir.file(name + ".dic")}, env);
  // EXPECT rather than ASSERT: a failed conversion is recorded but the path is still returned, and
  // the caller's own checks on that file fail next.
  EXPECT_EQ(run.status, 0) << run.out;
  return dir.file(name + ".dic");
}

// BOCU-1 bytes of s, for records built by hand. The buffer allows three bytes per UTF-16 unit plus
// one, and encode_bocu1's return value, the count of bytes it wrote, trims it. For the 30000 units
// of U+65E5 below, that is a 90001-byte buffer of which 60000 bytes are kept.
std::string bocu1(const std::u16string& s) {
  std::vector<unsigned char> out(3 * s.size() + 1);
  return std::string(out.begin(), out.begin() + kelm::encode_bocu1(s.c_str(), out.data()));
}

}  // namespace

TEST(KelmDump, CommandLine) {
  RunResult help = run_kelm_dump({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can only match at the start, so this check and the similar ones below
  // are prefix tests: the text may go on after what is given.
  EXPECT_EQ(help.out.rfind("usage: kelm-dump [--to oneline|csv|tsv] [--keyword] [--utf16] DIC", 0),
            0u)
      << help.out;
  EXPECT_EQ(help.err, "");
  RunResult version = run_kelm_dump({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version line is followed only by the range of format versions the reader accepts.
  EXPECT_EQ(version.out, std::string("kelm-dump ") + KELM_VERSION_STRING +
                             "\nreads dictionary format versions 0x0500 and 0x0600 to 0x06FF\n");
  // A command line that must be refused, and the start of what kelm-dump must write to standard
  // error for it.
  struct Wrong {
    std::vector<std::string> args;
    const char* says;
  };
  // Options in the wrong place or given twice are refused by name: --help and --version only stand
  // alone, and a second --to or --utf16 is an unexpected option even when the first came as
  // --to=csv. --keyword without a table and --check with output options get messages of their own.
  const Wrong wrong[] = {
      {{}, "kelm-dump: no dictionary file named\nusage:"},
      {{"--check"}, "kelm-dump: no dictionary file named\n"},
      {{"--help", "x.dic"}, "kelm-dump: unexpected option --help\n"},
      {{"--version", "--check"}, "kelm-dump: unexpected option --version\n"},
      {{"-c", "x.dic"}, "kelm-dump: unexpected option -c\n"},
      {{"a.dic", "b.dic"}, "kelm-dump: one dictionary file at a time, not also b.dic\n"},
      {{"a.dic", "--to"}, "kelm-dump: --to needs a format: oneline, csv or tsv\n"},
      {{"--to", "xml", "a.dic"}, "kelm-dump: --to takes oneline, csv or tsv, not xml\n"},
      {{"--to=csv", "--to", "tsv", "a.dic"}, "kelm-dump: unexpected option --to\n"},
      {{"--check", "--utf16", "a.dic"}, "kelm-dump: --check writes no entries; --to, --keyword"},
      {{"--keyword", "a.dic"}, "kelm-dump: --keyword adds a column to a table"},
      {{"--utf16", "--utf16", "a.dic"}, "kelm-dump: unexpected option --utf16\n"},
  };
  // None of the files named exist, so a DUMP_USAGE status shows that the command line is judged
  // before any file is read. Standard output must stay empty.
  for (const Wrong& w : wrong) {
    RunResult r = run_kelm_dump(w.args);
    EXPECT_EQ(r.status, kelm::DUMP_USAGE) << w.says;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(w.says, 0), 0u) << r.err;
  }
  // After "--" a name that looks like an option is a file.
  TempDir dir;
  // A real one-entry dictionary, so that the run with "--" before it gets as far as the check and
  // must exit 0.
  const std::string dic = convert(dir, "abc /// x\n");
  RunResult r = run_kelm_dump({"--check", "--", dic});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(KelmDump, DumpsAndChecksTheWorkedExample) {
  TempDir dir;
  // The input gives abd before abc, so the dump's abc-first order shows it writes the entries as
  // sorted in the file, not as they were typed.
  const std::string dic = convert(dir, "abd /// y\nabc /// x\n");
  RunResult dump = run_kelm_dump({dic});
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.out, "abc /// x\nabd /// y\n");
  EXPECT_EQ(dump.err, "");
  RunResult check = run_kelm_dump({"--check", dic});
  EXPECT_EQ(check.status, 0);
  // When the file passes, --check writes one summary line to standard output and nothing to
  // standard error.
  EXPECT_EQ(check.out, dic + ": ok, 2 entries, 1 data blocks (10 units), 4 index blocks\n");
  EXPECT_EQ(check.err, "");
}

TEST(KelmDump, UnitsOfEveryKindComeBackThroughKelm) {
  // A lone high and a lone low surrogate, a pair, an LF and a SUB in their
  // 3-byte forms, line breaks at the ends of texts, an empty headword and
  // empty examples; and, in a dictionary of its own, U+FEFF opening the first
  // headword (behind the file's own mark), which the dump's text must keep.
  const std::string texts[] = {
      " /// empty headword / \n"
      "lone \xED\xA0\x80 high /// \xED\xB0\x80 low \\ \n"
      "pair \xF0\x9F\x98\x80 /// a \\ b / c \\ d\n"
      "line\xE0\x80\x8A" "feed /// sub\xE0\x80\x9A" " / \n"
      "tail /// \\ x \\ \\ y /\n"
      "\xE6\x97\xA5\xE6\x9C\xAC /// \xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93 / Japan\n",
      "\xEF\xBB\xBF\xEF\xBB\xBF" "bom /// first\n\xEF\xBF\xBF /// last\n",
  };
  // Pieces the dumps must contain. The 3-byte forms of LF and SUB and of the lone surrogates come
  // back unchanged, and the entries follow the file's order: line, then lone, then pair. The
  // second dump carries both marks ahead of "bom", so that kelm, taking the first as the file's
  // own, keeps U+FEFF in the headword.
  const std::string shown[] = {
      "line\xE0\x80\x8A" "feed /// sub\xE0\x80\x9A / \n"
      "lone \xED\xA0\x80 high /// \xED\xB0\x80 low \\ \npair",
      "\xEF\xBB\xBF\xEF\xBB\xBF" "bom /// first\n",
  };
  // Each text is converted, dumped, and its dump converted again as "again". The two dictionaries
  // must match byte for byte, which also needs FIXED_SEED.
  for (int i = 0; i < 2; ++i) {
    TempDir dir;
    const std::string dic = convert(dir, texts[i]);
    RunResult dump = run_kelm_dump({dic});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    EXPECT_NE(dump.out.find(shown[i]), std::string::npos) << dump.out;
    EXPECT_TRUE(read_file(convert(dir, dump.out, "again")) == read_file(dic)) << i;
  }
}

TEST(KelmDump, ManyBlocksAndALongIndexComeBackByteForByte) {
  // 40000 entries with long headwords: many index blocks, and more entries
  // than the dump passes from its reading thread at once.
  std::string text;
  for (int i = 0; i < 40000; ++i) {
    char line[160];
    // 7919 shares no factor with 40000, so i * 7919 % 40000 takes each value from 0 to 39999 once.
    // The headwords, padded to 100 digits, are therefore distinct and out of order: i = 1 gives
    // 7919, and i = 6 gives 47514 % 40000 = 7514. A line takes at most 130 bytes, which fits the
    // 160-byte buffer.
    std::snprintf(line, sizeof line, "%0100d /// t%d \\ u%d / e%d\n", i * 7919 % 40000, i, i, i);
    text += line;
  }
  TempDir dir;
  const std::string dic = convert(dir, text);
  RunResult check = run_kelm_dump({"--check", dic});
  ASSERT_EQ(check.status, 0) << check.err;
  // Only the start of the summary is fixed, because the block counts depend on how kelm lays out
  // this many entries.
  EXPECT_NE(check.out.find(": ok, 40000 entries"), std::string::npos) << check.out;
  RunResult dump = run_kelm_dump({dic});
  ASSERT_EQ(dump.status, 0);
  EXPECT_TRUE(read_file(convert(dir, dump.out, "again")) == read_file(dic));
  // Cut short inside its tail, the file still gives every entry, then the
  // problem.
  const std::string whole = read_file(dic);
  write_file(dir.file("cut.dic"), whole.substr(0, whole.size() - 1));
  RunResult cut = run_kelm_dump({dir.file("cut.dic")});
  // A cut file counts as a bad dictionary, not an unreadable one, and the error gives the offset
  // where the file ends.
  EXPECT_EQ(cut.status, kelm::DUMP_BAD_DICTIONARY);
  EXPECT_TRUE(cut.out == dump.out);
  EXPECT_EQ(cut.err.rfind("kelm-dump: " + dir.file("cut.dic") + ": the file ends at offset", 0), 0u)
      << cut.err;
}

TEST(KelmDump, FilesItCannotReadOrThatAreNoDictionary) {
  TempDir dir;
  // A version 6 image in application_style, the same image the Version6 test below dumps. It is
  // also the base of encrypted.dic.
  write_file(dir.file("app.dic"), build_dictionary_image_v6(application_blocks(), application_style()));
  write_file(dir.file("empty.dic"), "");
  write_file(dir.file("text.txt"), "abc /// x\n");
  const std::string good = read_file(convert(dir, "abc /// x\n"));
  write_file(dir.file("cut.dic"), good.substr(0, good.size() - 1));
  std::string older = good;
  // As the expected message for older.dic says, offset 140 holds the 16-bit format version.
  poke_u16(older, 140, 0x0400);
  write_file(dir.file("older.dic"), older);
  std::string newer = good;  // version 5's layout under version 6's number
  poke_u16(newer, 140, 0x0600);
  write_file(dir.file("newer.dic"), newer);
  std::string encrypted = read_file(dir.file("app.dic"));
  // Byte 165 holds type_flags, and 0x48 is the value the expected message calls encrypted.
  poke_u8(encrypted, 165, 0x48);
  write_file(dir.file("encrypted.dic"), encrypted);
  std::string damaged = good;
  // 256 + 4 * 256 + 2 + 2 = 1284. That is two bytes past the first record, which the expected
  // message places at offset 1282, and writing 1 there gives the compress_length the message
  // reports.
  poke_u8(damaged, 256 + 4 * 256 + 2 + 2, 1);  // the first record compressed
  write_file(dir.file("damaged.dic"), damaged);
  // One unreadable or wrong file: its name in dir, the exit status, the start of the error after
  // "kelm-dump: path: ", and what a dump without --check writes to standard output.
  struct Bad {
    std::string file;
    int status;
    std::string says;
    std::string dumped = "";  // the entries before the problem
    std::string dump_says = "";  // what a dump says when it differs (version 6 read as any
                                 // writer writes it)
  };
  // An empty name stands for dir itself. cut.dic still dumps its one entry before the error.
  // newer.dic is the one file on which the dump and --check stop at different places: --check
  // stops at the version, while the dump reads the layout as version 6 and stops at unit_size.
  const Bad bad[] = {
      {"missing.dic", kelm::DUMP_CANNOT_READ, "no such file"},
      {"", kelm::DUMP_CANNOT_READ, "a directory, not a dictionary file"},
      {"empty.dic", kelm::DUMP_BAD_DICTIONARY, "the file is empty, not a dictionary"},
      {"text.txt", kelm::DUMP_BAD_DICTIONARY, "not a dictionary: byte 0x61 at offset 0"},
      {"cut.dic", kelm::DUMP_BAD_DICTIONARY, "the file ends at offset 4239, inside the 400-byte",
       "abc /// x\n"},
      {"older.dic", kelm::DUMP_BAD_DICTIONARY,
       "header: format version 0x0400 at offset 140 (an earlier format, version 4)"},
      {"newer.dic", kelm::DUMP_BAD_DICTIONARY, "header: format version 0x0600", "",
       "header: unit_size at offset 146 is 0x0100, expected 0x0400"},
      {"encrypted.dic", kelm::DUMP_BAD_DICTIONARY,
       "header: type_flags 0x48 at offset 165 marks the dictionary as encrypted"},
      {"damaged.dic", kelm::DUMP_BAD_DICTIONARY,
       "block 0, record 0 at offset 1282 opens its block with compress_length 1"},
  };
  // Each file is tried as a dump and with --check. --check never writes entries, so its standard
  // output must stay empty even for cut.dic.
  for (const Bad& b : bad) {
    const std::string path = b.file.empty() ? dir.path() : dir.file(b.file);
    for (bool checking : {false, true}) {
      SCOPED_TRACE(b.file + (checking ? " --check" : ""));
      RunResult r = checking ? run_kelm_dump({"--check", path}) : run_kelm_dump({path});
      EXPECT_EQ(r.status, b.status);
      EXPECT_EQ(r.out, checking ? "" : b.dumped);
      // A dump-specific message, where one is given, applies only to runs without --check.
      const std::string& says = checking || b.dump_says.empty() ? b.says : b.dump_says;
      EXPECT_EQ(r.err.rfind("kelm-dump: " + path + ": " + says, 0), 0u) << r.err;
    }
  }
}

TEST(KelmDump, SaysWhichEntriesOneLineTextCannotGiveBack) {
  const std::u16string kanji(30000, u'\u65E5');  // 60000 bytes of BOCU-1, 90000 of UTF-8
  // Entry 0 passes, and entries 1 to 3 each break one rule of one-line text. Entry 1 has a lone
  // CR, entry 2 has " / " in its translation, and entry 3's line is "d /// " plus 30000 × 3 bytes
  // of UTF-8: 6 + 90000 = 90006 bytes, above kelm's 70000.
  std::vector<ImageRecord> records = {
      image_record(ascii_bocu1("a"), ascii_bocu1("x /// y")),  // the separator in a text is fine
      image_record(ascii_bocu1("b"), ascii_bocu1("x\ry")),
      image_record(ascii_bocu1("c"), ascii_bocu1("x / y")),
      image_record(ascii_bocu1("d"), bocu1(kanji)),
  };
  TempDir dir;
  // As the expected messages show, the large record lands in block 1 and the three short ones
  // share block 0.
  write_file(dir.file("t.dic"), build_dictionary_image(kelm_blocks(records)));
  RunResult r = run_kelm_dump({dir.file("t.dic")});
  // The file is sound but its text is not. The dump exits DUMP_BAD_DICTIONARY after writing every
  // entry, with one message per entry and a count at the end.
  EXPECT_EQ(r.status, kelm::DUMP_BAD_DICTIONARY);
  const std::string p = "kelm-dump: " + dir.file("t.dic") + ": ";
  EXPECT_EQ(r.err,
            p + "entry 1 (block 0, record at offset 1295): a CR without LF, which one-line text "
                "cannot hold, becomes the white square\n" +
            p + "entry 2 (block 0, record at offset 1304): \" /// \", \" \\ \" or \" / \" in its "
                "texts make kelm cut its line otherwise\n" +
            p + "entry 3 (block 1, record at offset 3842): its line takes 90006 bytes, and kelm "
                "reads at most 70000 bytes a line\n" +
            p + "3 of 4 entries do not come back from this text as they are\n");
  // Every entry is written all the same.
  EXPECT_EQ(r.out.substr(0, 38), "a /// x /// y\nb /// x\xE0\x80\x8Dy\nc /// x / y\n");
  // The same file passes --check, which writes no text and so judges only the file.
  EXPECT_EQ(run_kelm_dump({"--check", dir.file("t.dic")}).status, 0);
}

#ifndef _WIN32
// kelm_dump_main runs in this process with its output and error streams given. /dev/full opens but
// fails every write, so both the dump and --check must stop with DUMP_CANNOT_READ and report it
// once each.
TEST(KelmDump, AnOutputThatCannotBeWrittenEndsTheRun) {
  TempDir dir;
  std::string path = convert(dir, "abc /// x\n");
  std::FILE* full = std::fopen("/dev/full", "w");
  std::FILE* err = std::tmpfile();
  ASSERT_NE(full, nullptr);
  ASSERT_NE(err, nullptr);
  // A writable array for argv[0], since the argument vector takes char*. opt and path lend theirs
  // through data().
  char name[] = "kelm-dump";
  for (const char* option : {"", "--check"}) {
    std::vector<char*> argv = {name};
    std::string opt = option;
    if (!opt.empty()) argv.push_back(opt.data());
    argv.push_back(path.data());
    EXPECT_EQ(kelm::kelm_dump_main(static_cast<int>(argv.size()), argv.data(), full, err),
              kelm::DUMP_CANNOT_READ);
  }
  // The temporary file is rewound so both messages can be read back. said is zeroed and read with
  // room for a terminating zero.
  std::rewind(err);
  char said[200] = {};
  EXPECT_GT(std::fread(said, 1, sizeof said - 1, err), 0u);
  EXPECT_EQ(std::string(said),
            "kelm-dump: cannot write standard output\nkelm-dump: cannot write standard output\n");
  std::fclose(full);
  std::fclose(err);
}
#endif

// Version 6, tables, UTF-16.
namespace {

// The translation of the application image's last entry, zz, which every output must carry whole.
std::string w70000() { return std::string(70000, 'W'); }

// Records whose texts every table must quote in its own way.
std::vector<ImageRecord> quoting_records() {
  // Each record covers one case: a comma and quotes, CR LF and a TAB, a lone CR and a lone LF, a
  // headword with a stored key (D, whose key is d), and an example given as empty.
  std::vector<ImageRecord> r = {
      image_record(ascii_bocu1("a"), ascii_bocu1("x,y"), ascii_bocu1("say \"hi\"")),
      image_record(ascii_bocu1("b"), ascii_bocu1("l1\r\nl2"), ascii_bocu1("tab\there")),
      image_record(ascii_bocu1("c"), ascii_bocu1("lone\rcr"), ascii_bocu1("lone\nlf")),
      image_record(kelm_stored_headword("D"), ascii_bocu1("")),
      image_record(ascii_bocu1("e"), ascii_bocu1(""), ""),
  };
  // The CSV shows these marks as level 15, memory 0 and modify 1, and the comma in the
  // pronunciation must be quoted there.
  r[3].marks = 0x4F;
  r[3].has_pronunciation = true;
  r[3].pronunciation = ascii_bocu1("p,q");
  return r;
}

// Each char becomes itself plus a zero byte, which is the UTF-16LE form only for characters below
// 0x80. Only such characters are passed here.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string(1, c) + std::string(1, '\0');
  return out;
}

}  // namespace

TEST(KelmDump, Version6AsOneLineTextAndAsTables) {
  TempDir dir;
  const std::string dic = dir.file("app.dic");
  write_file(dic, build_dictionary_image_v6(application_blocks(), application_style()));
  const std::string p = "kelm-dump: " + dic + ": ";
  // Dropped items are reported in every mode. The CSV run gives only these messages and exits 0,
  // because a table keeps the keys, pronunciations, levels and marks.
  const std::string passed_over =
      p + "4 extension items of 2 entries passed over: binary data (linked files, objects, sound, "
          "compressed text) or items other than an example and a pronunciation, which this "
          "program does not export\n" +
      p + "1 reference entry (attribute 0xFF, each standing for another entry) passed over\n";
  // As one-line text the file loses entry 0's pronunciation and entry 2's key. The run therefore
  // exits DUMP_BAD_DICTIONARY, yet still writes all four entries.
  RunResult line = run_kelm_dump({dic});
  EXPECT_EQ(line.status, kelm::DUMP_BAD_DICTIONARY);
  EXPECT_EQ(line.out, "Apple /// t1 / e1\npear /// t3\ntake A for B /// t4 / e4\nzz /// " +
                          w70000() + "\n");
  EXPECT_EQ(line.err,
            p + "entry 0 (block 0, record at offset 11266): its pronunciation, which one-line "
                "text cannot hold, is left out\n" +
            p + "entry 2 (block 1, record at offset 6146): its key, which kelm would not make "
                "from its headword, is left out\n" +
            passed_over + p + "2 of 4 entries do not come back from this text as they are\n" +
            p + "--to csv and --to tsv keep the keys, pronunciations, levels and marks that "
                "one-line text leaves out\n");
  RunResult csv = run_kelm_dump({"--to", "csv", dic});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out, "word,trans,exp,level,memory,modify,pron\nApple,t1,e1,2,1,0,ap\n"
                     "pear,t3,,0,0,0,\ntake A for B,t4,e4,0,0,0,p4\nzz," + w70000() + ",,0,0,0,\n");
  EXPECT_EQ(csv.err, passed_over);
  // Options may follow the file, and --to=tsv equals --to tsv. --keyword puts each entry's key
  // first, which is "regard" for "take A for B".
  RunResult tsv = run_kelm_dump({dic, "--keyword", "--to=tsv"});
  EXPECT_EQ(tsv.status, 0);
  EXPECT_EQ(tsv.out,
            "keyword\tword\ttrans\texp\tlevel\tmemory\tmodify\tpron\n"
            "apple\tApple\tt1\te1\t2\t1\t0\tap\npear\tpear\tt3\t\t0\t0\t0\t\n"
            "regard\ttake A for B\tt4\te4\t0\t0\t0\tp4\nzz\tzz\t" + w70000() + "\t\t0\t0\t0\t\n");
  // --check holds the file to kelm's layout, which it is not.
  EXPECT_EQ(run_kelm_dump({"--check", dic}).err.rfind(p + "header: format version 0x0610", 0), 0u);
  // The application's CSV (UTF-16, keys) becomes a dictionary of kelm's that
  // gives the same CSV back: only the items passed over are gone.
  RunResult app = run_kelm_dump({"--to", "csv", "--keyword", "--utf16", dic});
  // The UTF-16 CSV with keys is converted to format 6, and dumping the result the same way must
  // give identical bytes with no messages.
  write_file(dir.file("app.csv"), app.out);
  ASSERT_EQ(run_kelm({"--format", "6", dir.file("app.csv"), dir.file("kelm.dic")}, {{"TEMP", dir.path()}}).status, 0);
  RunResult again = run_kelm_dump({"--to", "csv", "--keyword", "--utf16", dir.file("kelm.dic")});
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(again.out == app.out);
  RunResult checked = run_kelm_dump({"--check", dir.file("kelm.dic")});
  // Unlike the application's file, the file kelm writes passes --check.
  EXPECT_EQ(checked.status, 0) << checked.err;
}

TEST(KelmDump, TablesQuoteAsTheirReadersDo) {
  TempDir dir;
  const std::string dic = dir.file("q.dic");
  write_file(dic, build_dictionary_image_v6(kelm_blocks_v6(quoting_records())));
  ASSERT_EQ(run_kelm_dump({"--check", dic}).status, 0);
  // In CSV a field is quoted when it holds a comma, a quote, a CR or an LF. Quotes inside are
  // doubled, a lone CR or LF becomes CR LF, and a TAB needs no quotes.
  const std::vector<std::string> csv = {
      "word,trans,exp,level,memory,modify,pron",
      "a,\"x,y\",\"say \"\"hi\"\"\",0,0,0,",
      "b,\"l1\r\nl2\",tab\there,0,0,0,",
      "c,\"lone\r\ncr\",\"lone\r\nlf\",0,0,0,",
      "D,,,15,0,1,\"p,q\"",
      "e,,,0,0,0,",
  };
  auto rows = [&csv](const char* end) {
    std::string all;
    for (const std::string& row : csv) all += row + end;
    return all;
  };
  RunResult r = run_kelm_dump({"--to", "csv", dic});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, rows("\n"));
  EXPECT_EQ(r.err, "");
  r = run_kelm_dump({"--to", "csv", "--keyword", dic});
  // With --keyword the key column comes first, and D's key is d.
  const std::string keyed = "keyword,word,trans,exp,level,memory,modify,pron\na,a,\"x,y\",";
  EXPECT_EQ(r.out.substr(0, keyed.size()), keyed);
  EXPECT_NE(r.out.find("\nd,D,,,15,0,1,\"p,q\"\n"), std::string::npos) << r.out;
  // TSV quotes a field that holds a TAB, a quote, a CR or an LF, and keeps a lone CR or LF as it
  // is. A comma needs no quotes.
  r = run_kelm_dump({"--to", "tsv", dic});
  EXPECT_EQ(r.out,
            "word\ttrans\texp\tlevel\tmemory\tmodify\tpron\n"
            "a\tx,y\t\"say \"\"hi\"\"\"\t0\t0\t0\t\n"
            "b\t\"l1\r\nl2\"\t\"tab\there\"\t0\t0\t0\t\n"
            "c\t\"lone\rcr\"\t\"lone\nlf\"\t0\t0\t0\t\n"
            "D\t\t\t15\t0\t1\tp,q\n"
            "e\t\t\t0\t0\t0\t\n");
  // UTF-16LE: the mark, the same rows, CR LF after each.
  r = run_kelm_dump({"--to", "csv", "--utf16", dic});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == "\xFF\xFE" + utf16le(rows("\r\n")));
}

TEST(KelmDump, OneLineTextInUtf16ComesBackThroughKelm) {
  TempDir dir;
  const std::string dic = convert(dir, "\xE6\x97\xA5 /// a \\ b / c\nlone \xED\xA0\x80 /// \xF0\x9F\x98\x80\nabc /// x\n");
  RunResult dump = run_kelm_dump({"--utf16", dic});
  ASSERT_EQ(dump.status, 0) << dump.err;
  // The entries come sorted as abc, lone, then U+65E5. The lone surrogate is the single unit D800,
  // the emoji is its pair D83D DE00, U+65E5 is the bytes E5 65, and each line ends with CR LF.
  EXPECT_TRUE(dump.out == "\xFF\xFE" + utf16le("abc /// x\r\nlone ") + std::string("\x00\xD8", 2) +
                              utf16le(" /// ") + std::string("\x3D\xD8\x00\xDE", 4) + utf16le("\r\n") + "\xE5\x65" +
                              utf16le(" /// a \\ b / c\r\n"));
  EXPECT_TRUE(read_file(convert(dir, dump.out, "again")) == read_file(dic));
  // An LF inside a text, which UTF-8 text holds in its 3-byte form, ends a
  // line of UTF-16.
  write_file(dir.file("lf.dic"), build_dictionary_image_v6(kelm_blocks_v6(
                                     {image_record(ascii_bocu1("a"), ascii_bocu1("x\ny"))})));
  // The same LF passes in UTF-8 text, which holds it in its 3-byte form.
  EXPECT_EQ(run_kelm_dump({dir.file("lf.dic")}).status, 0);
  RunResult lf = run_kelm_dump({"--utf16", dir.file("lf.dic")});
  EXPECT_EQ(lf.status, kelm::DUMP_BAD_DICTIONARY);
  EXPECT_NE(lf.err.find("entry 0 (block 0, record at offset 2050): an LF or a SUB in its texts "
                        "ends its line in UTF-16 text"),
            std::string::npos)
      << lf.err;
}

TEST(KelmDump, Version6WithMoreThan32767UnitsTakes4ByteBlockNumbers) {
  // 65 records of 524296 bytes, each a wide block of 513 units: the last
  // block starts at unit 32832.
  std::vector<ImageRecord> records;
  for (int i = 0; i < 65; ++i) {
    char hw[8];
    std::snprintf(hw, sizeof hw, "w%02d", i);
    records.push_back(image_record(ascii_bocu1(hw), ascii_bocu1(std::string(262144, 't')),
                                   ascii_bocu1(std::string(262144, 'e'))));
  }
  // 65 blocks of 513 units make 33345 units, beyond 32767, so the index needs 4-byte block
  // numbers.
  const std::string image = build_dictionary_image_v6(kelm_blocks_v6(records));
  EXPECT_EQ(parse_dictionary(image).header.index_32bit, 1);
  TempDir dir;
  write_file(dir.file("big.dic"), image);
  RunResult check = run_kelm_dump({"--check", dir.file("big.dic")});
  EXPECT_EQ(check.out, dir.file("big.dic") + ": ok, 65 entries, 65 data blocks (33345 units), 1 index blocks\n");
  RunResult csv = run_kelm_dump({"--to", "csv", dir.file("big.dic")});
  EXPECT_EQ(csv.status, 0);
  // One header row and 65 rows: the texts hold no LF, so every LF ends a row.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 66);
  // The last 20 bytes are 12 e's from the last example and ",0,0,0,\n", where the empty
  // pronunciation closes the row.
  EXPECT_EQ(csv.out.substr(csv.out.size() - 20), std::string(12, 'e') + ",0,0,0,\n");
}

TEST(KelmDump, TablesComeBackThroughKelmByteForByte) {
  TempDir dir;
  // A headword with a TAB keeps a key (its TAB a space there) in version 6,
  // so that readers do not take what stands before the TAB for a key.
  write_file(dir.file("in.txt"), "Apple /// a, \"b\" \\ c / ex \\ two\n\xE6\x97\xA5 /// \xE3\x81\xAB /\n"
                                 "tab /// x\tz\nlone \xED\xA0\x80 /// \xF0\x9F\x98\x80\nta\tb /// y\n");
  // Rows with a pronunciation, a level and the marks, which one-line text cannot hold.
  write_file(dir.file("in.csv"), "word,trans,exp,level,memory,modify,pron\nrun,\"to run\nto manage\",,3,1,0,r\xCA\x8Cn\n"
                                 "\xE6\x97\xA5,day,,15,0,1,\xE3\x81\xB2\n");
  EnvList env = FIXED_SEED;
  env.push_back({"TEMP", dir.path()});
  // The first character of each label is the format version passed to kelm. A longer label takes
  // the CSV rows as input, so both formats are built from both sources.
  for (const char* format : {"5", "6", "5 rows", "6 rows"}) {
    const bool rows = std::string(format).size() > 1;
    ASSERT_EQ(run_kelm({"--format", std::string(1, format[0]), dir.file(rows ? "in.csv" : "in.txt"),
                        dir.file("x.dic")}, env).status, 0);
    const std::string x = read_file(dir.file("x.dic"));
    const std::vector<std::vector<std::string>> ways = {
        {"--to", "csv"}, {"--to", "tsv", "--keyword"}, {"--to", "csv", "--utf16"}};
    // kelm reads each table back with --from set to its kind, way[1], and the same format. The new
    // file must equal x byte for byte, which relies on FIXED_SEED in env.
    for (const std::vector<std::string>& way : ways) {
      SCOPED_TRACE(std::string(format) + " " + way[1] + (way.size() > 2 ? " " + way[2] : ""));
      std::vector<std::string> args = way;
      args.push_back(dir.file("x.dic"));
      RunResult table = run_kelm_dump(args);
      ASSERT_EQ(table.status, 0) << table.err;
      write_file(dir.file("x.table"), table.out);
      RunResult back = run_kelm({"--format", std::string(1, format[0]), "--from", way[1],
                                 dir.file("x.table"), dir.file("y.dic")}, env);
      ASSERT_EQ(back.status, 0) << back.out;
      EXPECT_TRUE(read_file(dir.file("y.dic")) == x);
    }
  }
}
