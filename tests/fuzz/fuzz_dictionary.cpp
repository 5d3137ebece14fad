// The dictionary stream and kelm-dump's lines and rows on arbitrary files:
// the first byte chooses the file, the fuzzer's bytes themselves (0), or a
// good dictionary with bytes changed at the offsets that the input names, so
// that most damage lands where the layout is: version 5 (1), version 6 as
// kelm writes it (2), version 6 in the application's style (3). Every file
// is read twice, held to kelm's layout and as a dump reads it; each reading
// ends with an entry count or a problem, never a crash or a hang. A file
// taken whole under kelm's layout is one the tests' strict reader takes
// too, with the same texts (ICU's decoder agreeing where it takes them), and
// a dump reads the same entries from it. Every entry's line and row stay
// within the room the dump gives them, and every line that kelm cuts back
// the same comes back through kelm's UTF-8 reader.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fuzz_input.h"
#include "dic/read/dic_stream.h"
#include "dump/entry_row.h"
#include "dump/entry_text.h"
#include "support/dic_image.h"
#include "support/dic_reader.h"
#include "support/oracles_icu.h"
#include "textin/convert.h"

using kelm_fuzz::fail;
using kelm_test::ascii_bocu1;
using kelm_test::image_record;
using kelm_test::ImageBlock;
using kelm_test::ImageRecord;

namespace {

std::string path;

// Records of every kind in three blocks: compression, examples, a block
// sized for its record, Japanese text.
std::string good_v5() {
  std::vector<ImageRecord> records;
  for (int i = 0; i < 30; ++i) {
    const std::string hw = "k" + std::to_string(100 + i);
    records.push_back(image_record(ascii_bocu1(hw), ascii_bocu1(std::string(90, 'x'))));
  }
  records.push_back(image_record(ascii_bocu1("m"), std::string(600, '\xB2'), ascii_bocu1("ex")));
  records.push_back(image_record(ascii_bocu1("n"), kelm_test::hex_bytes("FB 4C D4 3F 8B E4 5E"),
                                 std::string()));
  records.push_back(image_record(ascii_bocu1("n"), ascii_bocu1("a \r\n b")));
  return kelm_test::build_dictionary_image(kelm_test::kelm_blocks(records));
}

// Version 6 as kelm writes it: keys, a row's keyword, an example, a pronunciation with a
// level and marks, a character above U+FFFF, a block sized for its record.
std::string good_v6() {
  std::vector<ImageRecord> records;
  for (int i = 0; i < 30; ++i)
    records.push_back(image_record(kelm_test::kelm_stored_headword("K" + std::to_string(100 + i)),
                                   ascii_bocu1(std::string(120, 'x'))));
  records.push_back(image_record(ascii_bocu1("l\tTake"), ascii_bocu1("a row's keyword")));
  ImageRecord m = image_record(ascii_bocu1("m"), kelm_test::hex_bytes("FC 80 D9 B1"), ascii_bocu1("ex"));
  m.has_pronunciation = true;
  m.pronunciation = ascii_bocu1("pr");
  m.marks = 0x65;
  records.push_back(m);
  records.push_back(image_record(ascii_bocu1("n"), ascii_bocu1(std::string(4500, 'y'))));
  return kelm_test::build_dictionary_image_v6(kelm_test::kelm_blocks_v6(records));
}

// In the application's style, small: other version, an extended header,
// index room, blocks out of order, a free block, a reference entry, binary
// and other items, a wide block.
std::string good_app() {
  ImageRecord a = image_record(ascii_bocu1("apple\tApple"), ascii_bocu1("t1"), ascii_bocu1("e1"));
  a.marks = 0x22;
  a.items = {{0x14, "\x02link"}, {0x03, ascii_bocu1("other")}};
  ImageRecord ref = image_record(ascii_bocu1("for\ttake"), ascii_bocu1("x"));
  ref.reference = true;
  ImageRecord w = image_record(ascii_bocu1("zz"), ascii_bocu1("wide"));
  w.items = {{0x14, "\x01\x02\x03"}, {0x02, ascii_bocu1("p")}};
  ImageBlock b0{1, {a, ref}};
  b0.at = 2;
  ImageBlock b1{1, {w}};
  b1.wide = true;
  b1.at = 0;
  kelm_test::ImageStyle s;
  s.version = 0x0600;
  s.extended_header = std::string(100, 'E');
  s.index_blocks = 2;
  s.free_blocks = {1};
  return kelm_test::build_dictionary_image_v6({b0, b1}, s);
}

std::u16string units(const char16_t* p, std::size_t n) { return std::u16string(p, p + n); }

std::u16string icu_or(const std::string& bytes, const std::u16string& otherwise) {
  bool ok = false;
  std::u16string text = kelm_test::icu_bocu1_decode(bytes, &ok);
  return ok ? text : otherwise;
}

struct Entry {
  std::u16string stored, headword, translation, example, pronunciation;
  bool has_example, has_pronunciation;
  int marks;
  bool operator==(const Entry&) const = default;
};

Entry entry_of(const kelm::DicEntry& e) {
  const std::u16string headword = units(e.headword, e.headword_length);
  return {e.keyed ? units(e.key, e.key_length) + u"\t" + headword : headword,
          headword,
          units(e.translation, e.translation_length),
          units(e.example, e.example_length),
          units(e.pronunciation, e.pronunciation_length),
          e.has_example,
          e.has_pronunciation,
          e.level | (e.memorised ? 0x20 : 0) | (e.modified ? 0x40 : 0)};
}

// The entry's line and rows as the dump makes them.
void check_outputs(const kelm::DicEntry& e) {
  std::vector<char16_t> line(std::max(kelm::entry_line_capacity(e), kelm::entry_row_capacity(e)) + 1);
  std::vector<char16_t> scratch(line.size() + 1);
  for (int table : {kelm::TABLE_CSV, kelm::TABLE_TSV}) {
    line.back() = 0xFFFF;
    const std::size_t n = kelm::entry_row(e, table, true, line.data());
    if (n > kelm::entry_row_capacity(e) || line.back() != 0xFFFF) fail("a row past its room");
  }
  const std::size_t n = kelm::entry_line(e, line.data());
  if (n > kelm::entry_line_capacity(e)) fail("a line past its room");
  if (kelm::line_reads_back(line.data(), n, e, scratch.data()) != kelm::LINE_READS_BACK) return;
  std::string bytes(3 * n + 1, '\0');
  bytes.resize(kelm::line_utf8(line.data(), n, reinterpret_cast<unsigned char*>(bytes.data())));
  std::vector<char16_t> back(bytes.size() + 1);
  std::size_t unreadable = 0;
  back.resize(static_cast<std::size_t>(kelm::utf8_to_utf16(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), back.data(), unreadable)));
  if (units(back.data(), back.size()) != units(line.data(), n)) fail("a line does not come back");
}

// Reads the file at `path`: 1 when it ended as a dictionary ends, 0 after a
// problem.
int read_all(int hold, std::vector<Entry>& entries) {
  kelm::DicStream r;
  if (kelm::dic_stream_open(r, path.c_str(), hold) < 0) {
    if (r.problem.kind == kelm::DIC_OK || r.problem.text[0] == '\0') fail("a problem without words");
    return 0;
  }
  kelm::DicEntry e;
  int got;
  while ((got = kelm::dic_stream_next(r, e)) > 0) {
    entries.push_back(entry_of(e));
    check_outputs(e);
  }
  const kelm::DicProblem problem = r.problem;
  kelm::dic_stream_close(r);
  if (got < 0 && (problem.kind == kelm::DIC_OK || problem.text[0] == '\0'))
    fail("a problem without words");
  return got < 0 ? 0 : 1;
}

// Taken whole under kelm's layout: the strict reader agrees, and so does
// ICU where it decodes.
void check_strict_reader(const std::string& file, const std::vector<Entry>& entries) {
  kelm_test::ParsedDictionary dic;
  try {
    dic = kelm_test::parse_dictionary(file);
  } catch (const std::runtime_error& ex) {
    std::fprintf(stderr, "%s\n", ex.what());
    fail("the stream takes a file the strict reader rejects");
  }
  const std::vector<kelm_test::DicRecord> records = dic.records();
  if (records.size() != entries.size()) fail("another number of entries");
  for (std::size_t i = 0; i < records.size(); ++i) {
    const kelm_test::DicRecord& r = records[i];
    const Entry& en = entries[i];
    if (r.has_example != en.has_example || r.has_pronunciation != en.has_pronunciation ||
        (r.attribute & 0x6F) != en.marks ||
        icu_or(r.headword, en.stored) != en.stored ||
        icu_or(r.translation, en.translation) != en.translation ||
        icu_or(r.example, en.example) != en.example ||
        icu_or(r.pronunciation, en.pronunciation) != en.pronunciation)
      fail("the texts differ from what ICU decodes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kelm-fuzz-dictionary-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) fail("mkdtemp failed");
  kelm_fuzz::remove_at_exit(tmpl);
  path = std::string(tmpl) + "/t.dic";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string goods[] = {good_v5(), good_v6(), good_app()};
  const unsigned mode = kelm_fuzz::take_byte(data, size) % 4;
  std::string file;
  if (mode == 0) {
    file.assign(reinterpret_cast<const char*>(data), size);
  } else {
    file = goods[mode - 1];
    // Three bytes a change: a 16-bit offset into the file, the new byte.
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
      const std::size_t at = (data[i] | data[i + 1] << 8) % file.size();
      file[at] = static_cast<char>(data[i + 2]);
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() ||
      std::fclose(f) != 0)
    fail("cannot write the file");

  std::vector<Entry> held, read;
  const int whole = read_all(kelm::DIC_HOLD_KELM, held);
  const int read_whole = read_all(kelm::DIC_HOLD_READ, read);
  if (!whole) return 0;
  check_strict_reader(file, held);
  if (!read_whole || read != held) fail("a dump reads other entries from a file of kelm's layout");
  return 0;
}
