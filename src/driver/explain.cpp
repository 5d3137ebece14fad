/*
 * Turns a stopped record loop into a note for the user. For a stop where an entry broke a limit of
 * the format, it reads the input again with the run's encoding, form and layout. It finds the
 * first entry whose headword, in the form the record holds it, and whose texts equal the stop's,
 * and adds that entry's line number to the file name in the note. Other stops get fixed wording,
 * naming the work file and its directory when a write failed. The input is reread only when a
 * limit stop is being explained.
 */
#include "driver/explain.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "dic/write/line_cutter.h"
#include "dic/write/search_key.h"
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/files.h"
#include "sort/entry_reader.h"
#include "textin/line_reader.h"
#include "textin/shown_text.h"

namespace kelm {

namespace {

// The translation, the example and the pronunciation of a cut line against
// those of `stop`.
bool same_texts(const char16_t* units, const CutLine& e, const RecordStop& stop) {
  // A cut that is not a fields line, or that has a different set of optional texts, cannot be the
  // entry. The offsets below are compared only once the flags agree.
  if (e.kind != LINE_FIELDS || e.has_example != stop.has_example ||
      e.has_pronunciation != stop.has_pronunciation) {
    return false;
  }
  // Comparing a std::u16string with a const char16_t* reads the field from its offset up to the
  // first zero unit.
  if (stop.translation != units + e.translation) return false;
  if (e.has_pronunciation && stop.pronunciation != units + e.pronunciation) return false;
  return !e.has_example || stop.example == units + e.example;
}

// A headword in a note: whole up to the longest the formats allow, cut
// beyond that.
std::string quoted(const std::u16string& s) {
  bool cut = false;
  // The headword is shown as UTF-8, at most 1100 long; `cut` reports when it had to be shortened.
  std::string q = quoted_utf8(s.data(), s.size(), 1100, &cut);
  return cut ? q + "..." : q;
}

}  // namespace

unsigned long long find_entry_line(const char* input, const SortRun& run, const RecordStop& stop) {
  ByteSource source;
  if (byte_source_open(source, input) != 0) return 0;
  // A run without a layout is read as version 5, which is also the command line's default.
  const DicLayout& layout = run.layout != nullptr ? *run.layout : DIC_V5;
  const std::size_t limit = static_cast<std::size_t>(layout.line_limit);
  EntryReader reader;
  probe_byte_order(source);
  reader_for_input(reader, run.encoding, run.big_endian);
  reader.source = &source;
  reader.line_limit = layout.line_limit;
  if (entry_reader_form(reader, run.form, layout) != 0) {
    byte_source_close(source);
    return 0;
  }
  // The buffers hold a line at the layout's limit, with one spare byte and two spare units.
  std::vector<unsigned char> bytes(limit + 1);
  std::vector<char16_t> line(limit + 2), cut, stored;
  std::vector<unsigned char> scratch;
  reader.bytes = bytes.data();
  reader.line = line.data();
  unsigned long long found = 0;
  int length = 0;
  int key_length = 0;
  // The loop ends at the first match or when the input is exhausted. Any read result other than
  // ENTRY_READ is skipped and does not end the search.
  for (int got; found == 0 && (got = read_entry(reader, &length, &key_length)) != ENTRY_EXHAUSTED;) {
    if (got != ENTRY_READ) continue;
    // The headword as the record holds it (a row's key is that already).
    const std::size_t n = static_cast<std::size_t>(key_length);
    std::u16string headword(reader.entry, n);
    // For one-line text with search keys, the record stores a converted headword, so the read key
    // is converted the same way before comparing. For n = 10 units, that is 22 units of room and
    // 64 bytes of scratch.
    if (layout.search_keys && run.form == ONE_LINE_TEXT) {
      stored.resize(2 * n + 2);
      scratch.resize(3 * (2 * n + 1) + 1);
      headword.assign(stored.data(), stored_headword(reader.entry, n, stored.data(),
                                                     layout.headword_max, scratch.data()));
    }
    if (headword != stop.headword) continue;
    // The copy ends in a zero unit so that the string comparisons in same_texts stop at the
    // entry's end.
    cut.assign(reader.entry, reader.entry + length);
    cut.push_back(0);
    CutLine e{};
    cut_line(cut.data(), 0, length, e, key_length);
    // A headword can repeat in the input, so the texts must also match before a line is taken.
    if (same_texts(cut.data(), e, stop)) found = reader.entry_line;
    // After a read failure nothing more is read; the result stays 0 unless this entry matched.
    if (source.bad) break;
  }
  entry_reader_close(reader);
  byte_source_close(source);
  return found;
}

namespace {

// An entry that does not fit: what is too large, where it is in the input.
// False for any other stop.
bool note_entry_too_large(const RecordStop& stop, const char* input, const char* shown,
                          const SortRun& run) {
  // Only stops for an entry over a limit are handled here. A false return leaves write, read,
  // memory and other stops to note_record_stop.
  if (stop.what != STOP_HEADWORD && stop.what != STOP_RECORD && stop.what != STOP_UNITS &&
      stop.what != STOP_INDEX && stop.what != STOP_TRANSLATION && stop.what != STOP_EXAMPLE &&
      stop.what != STOP_PRONUNCIATION) {
    return false;
  }
  const DicLayout& layout = run.layout != nullptr ? *run.layout : DIC_V5;
  const char* encoding = encoding_name(run.encoding, run.big_endian);
  std::string where = shown;
  // With no line found (0), the note names only the file; otherwise it reads as, for example,
  // "words.txt:1234".
  const unsigned long long line = find_entry_line(input, run, stop);
  if (line > 0) {
    where += ':';
    where += std::to_string(line);
  }
  const std::string headword = quoted(stop.headword);
  switch (stop.what) {
    case STOP_HEADWORD:
      // The hint on how much fits and the suggestion of --format 6 depend on the layout's version;
      // the suggestion is printed only for version 5.
      note("%s: the headword takes %lld bytes in the dictionary, more than the %u it allows — "
           "shorten it (about %u kanji or %u ASCII letters fit%s): \"%s\" (the file was read as %s)",
           where.c_str(), static_cast<long long>(stop.size), layout.headword_max,
           layout.version == 5 ? 120u : 510u, layout.headword_max,
           layout.version == 5 ? "; --format 6 allows 1023 bytes" : "", headword.c_str(), encoding);
      break;
    case STOP_TRANSLATION:
    case STOP_EXAMPLE:
    case STOP_PRONUNCIATION:
      note("%s: the %s takes %lld bytes in the dictionary, more than the %lld it allows — shorten "
           "it or split the entry; its headword: \"%s\" (the file was read as %s)", where.c_str(),
           stop.what == STOP_TRANSLATION ? "translation" : stop.what == STOP_EXAMPLE ? "example" : "pronunciation",
           static_cast<long long>(stop.size), static_cast<long long>(stop.limit), headword.c_str(),
           encoding);
      break;
    case STOP_RECORD:
      note("%s: the entry takes %lld bytes in the dictionary, more than the 65535 a record allows "
           "— split it into several entries, or write --format 6, which allows 256 KB a text; its "
           "headword: \"%s\" (the file was read as %s)",
           where.c_str(), static_cast<long long>(stop.size), headword.c_str(), encoding);
      break;
    case STOP_UNITS:
      note("%s: the data block for this entry would take %lld units, more than the %u the "
           "format allows — the input is too large for one dictionary; split it: \"%s\"",
           where.c_str(), static_cast<long long>(stop.size), layout.unit_count_max, headword.c_str());
      break;
    case STOP_INDEX:
      note("%s: the index grows beyond %u blocks here — too many entries for one dictionary; "
           "split the input into two: \"%s\"", where.c_str(), layout.index_blocks_max,
           headword.c_str());
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// Limit stops are explained first, with the entry's line found in the input. A stop of any kind
// not listed below prints nothing.
void note_record_stop(const RecordStop& stop, const char* input, const char* shown,
                      const SortRun& run, const char* index, const char* data) {
  if (note_entry_too_large(stop, input, shown, run)) return;
  switch (stop.what) {
    case STOP_WRITE_INDEX:
    case STOP_WRITE_DATA: {
      // The note names whichever work file failed, together with its directory, as the place to
      // make room.
      const char* file = stop.what == STOP_WRITE_INDEX ? index : data;
      note("cannot write the work file %s: %s — make room in %s, or set TEMP to a directory "
           "with more room", file, reason(stop.error), directory_of(file).c_str());
      break;
    }
    case STOP_READ:
      note("cannot read back the sorted work file — its disk failed, or the temporary directory "
           "was changed while kelm ran");
      break;
    case STOP_MEMORY:
      note("not enough memory to write the dictionary");
      break;
    case STOP_OTHER:
      note("the sorted work file was changed while kelm ran — run kelm again");
      break;
    default:
      break;
  }
}

}  // namespace kelm
