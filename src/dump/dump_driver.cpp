// The command line of kelm-dump, the dump and the check.
#include "dump/dump_driver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dic/read/dic_stream.h"
#include "dump/dump_text.h"
#include "dump/entry_row.h"
#include "kelm_version.h"
#include "platform/files.h"

namespace kelm {

namespace {

constexpr const char* USAGE =
    "usage: kelm-dump [--to oneline|csv|tsv] [--keyword] [--utf16] DIC\n"
    "                              write the entries of DIC to standard output\n"
    "       kelm-dump --check DIC  verify DIC against the layout kelm writes\n"
    "       kelm-dump --help | --version\n";

constexpr const char* HELP =
    "\n"
    "kelm-dump reads a dictionary file of version 5 or 6. Without --check it writes\n"
    "every entry to standard output, in stored order, by default as one-line text,\n"
    "one entry a line ending in LF:\n"
    "  headword /// translation / example\n"
    "with each line break of a text as \" \\ \" and \" / example\" only where the entry\n"
    "has one. Feeding that text to kelm gives back the same entries; an entry it\n"
    "cannot give back (a key, a pronunciation, a level or a mark that one-line\n"
    "text cannot hold, among others) is named on standard error.\n"
    "\n"
    "  --to csv      a table: a header row, then word,trans,exp,level,memory,modify,\n"
    "                pron a row, quoted as RFC 4180 (a field's line breaks as CR LF)\n"
    "  --to tsv      the same columns separated by tabs; a field that holds a tab, a\n"
    "                line break or a double quote is enclosed in double quotes\n"
    "  --to oneline  one-line text (the default)\n"
    "  --keyword     a table's first column is the search key of the headword\n"
    "  --utf16       UTF-16LE with a byte-order mark and CR LF line ends, as the\n"
    "                dictionary application imports them (default: UTF-8, LF)\n"
    "\n"
    "A version-6 dictionary is read as any writer writes it: through its index,\n"
    "\"key<TAB>headword\" giving the headword, with examples, pronunciations, levels\n"
    "and marks; binary items and reference entries are passed over with a note.\n"
    "\n"
    "--check reads the whole file and verifies it against the layout kelm writes:\n"
    "the header, the index, every data block and record, the BOCU-1 texts, the\n"
    "order of the headwords and the end of the file. It prints a one-line summary,\n"
    "or names the first problem it finds.\n"
    "\n"
    "Exit status: 0 success; 1 the file is not a dictionary as kelm writes it or\n"
    "cannot be read as one (the message names the first problem), or entries that\n"
    "one-line text cannot give back; 2 a wrong command line; 3 the file cannot be\n"
    "read or the output cannot be written.\n";

// Filled by parse; format_given and the option flags let each option be taken once and let parse
// refuse bad combinations after reading every argument.
struct Command {
  bool checking = false;
  bool format_given = false;
  DumpOptions dump;
  const char* path = nullptr;
};

// A path that names no regular file. 0 when it names one.
int refuse_path(std::FILE* err, const char* path) {
  // Only a regular file passes. Every other kind prints its own message and gives
  // DUMP_CANNOT_READ.
  switch (file_kind(path)) {
    case FILE_REGULAR:
      return 0;
    case FILE_MISSING:
      std::fprintf(err, "kelm-dump: %s: no such file\n", path);
      break;
    case FILE_DIRECTORY:
      std::fprintf(err, "kelm-dump: %s: a directory, not a dictionary file\n", path);
      break;
    default:
      std::fprintf(err, "kelm-dump: %s: not a regular file (a dictionary is read twice over)\n",
                   path);
      break;
  }
  return DUMP_CANNOT_READ;
}

// Reads and discards every entry, so the stream's own checks cover the whole file. The summary
// then reports counters the stream kept while reading.
int check(const char* path, std::FILE* out, std::FILE* err) {
  DicStream r;
  if (dic_stream_open(r, path) < 0) return say_dic_problem(err, path, r.problem);
  DicEntry e;
  int got = 0;
  while ((got = dic_stream_next(r, e)) > 0) {
  }
  int status = DUMP_OK;
  // A negative result means a problem stopped the reading; say_dic_problem prints it and chooses
  // exit status 3 for a read error or 1 otherwise.
  if (got < 0) {
    status = say_dic_problem(err, path, r.problem);
  } else {
    std::fprintf(out, "%s: ok, %llu entries, %u data blocks (%u units), %u index blocks\n", path,
                 u64(r.records), r.blocks, r.counts.data_units, r.counts.index_blocks);
    // Text that cannot reach standard output still counts as a failure, with exit status 3.
    if (std::fflush(out) != 0) {
      std::fprintf(err, "kelm-dump: cannot write standard output\n");
      status = DUMP_CANNOT_READ;
    }
  }
  // Reached on both branches, so a stream that opened is always closed.
  dic_stream_close(r);
  return status;
}

int usage_error(std::FILE* err, const char* what, const char* arg) {
  // `what` and `arg` are joined, e.g. "unexpected option " and "--x" give "unexpected option --x",
  // followed by the usage text; the result is always DUMP_USAGE.
  std::fprintf(err, "kelm-dump: %s%s\n%s", what, arg, USAGE);
  return DUMP_USAGE;
}

// The value of --to; 0, or a usage error.
int take_format(std::FILE* err, const char* value, Command& c) {
  if (value == nullptr) return usage_error(err, "--to needs a format: oneline, csv or tsv", "");
  if (std::strcmp(value, "oneline") == 0)
    c.dump.format = DUMP_ONELINE;
  else if (std::strcmp(value, "csv") == 0)
    c.dump.format = TABLE_CSV;
  else if (std::strcmp(value, "tsv") == 0)
    c.dump.format = TABLE_TSV;
  else
    return usage_error(err, "--to takes oneline, csv or tsv, not ", value);
  // Set only once a valid value is taken, so a refused value leaves the format unset.
  c.format_given = true;
  return 0;
}

// One option at argv[i] (i moves past a value it takes); 0, or a usage error.
int take_option(std::FILE* err, int argc, char** argv, int& i, Command& c) {
  const char* a = argv[i];
  // Each branch also requires that the option was not seen yet, so a repeat such as "--utf16
  // --utf16" falls to the last branch and is refused. "--to" and "--to=" share format_given, so
  // "--to csv --to=tsv" is refused too.
  if (std::strcmp(a, "--check") == 0 && !c.checking) {
    c.checking = true;
  } else if (std::strcmp(a, "--to") == 0 && !c.format_given) {
    // ++i consumes the value so parse's loop skips past it; "--to" as the last argument passes
    // null, which take_format refuses.
    return take_format(err, i + 1 < argc ? argv[++i] : nullptr, c);
  } else if (std::strncmp(a, "--to=", 5) == 0 && !c.format_given) {
    return take_format(err, a + 5, c);
  } else if (std::strcmp(a, "--keyword") == 0 && !c.dump.keyword) {
    c.dump.keyword = true;
  } else if (std::strcmp(a, "--utf16") == 0 && !c.dump.utf16) {
    c.dump.utf16 = true;
  } else {
    return usage_error(err, "unexpected option ", a);
  }
  return 0;
}

int parse(std::FILE* err, int argc, char** argv, Command& c) {
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // After "--" every argument is taken as a path, even one that starts with '-'.
    if (options && std::strcmp(a, "--") == 0) {
      options = false;
    } else if (options && a[0] == '-' && a[1] != '\0') {
      // take_option has already printed the message.
      if (take_option(err, argc, argv, i, c) != 0) return DUMP_USAGE;
    } else if (c.path != nullptr) {
      return usage_error(err, "one dictionary file at a time, not also ", a);
    } else {
      c.path = a;
    }
  }
  // Checked after the loop, so these combinations are refused whatever order the options came in.
  if (c.checking && (c.format_given || c.dump.keyword || c.dump.utf16))
    return usage_error(err, "--check writes no entries; --to, --keyword and --utf16 go with a dump",
                       "");
  // The format defaults to one-line text, so --keyword alone is refused until --to csv or --to tsv
  // is given.
  if (c.dump.keyword && c.dump.format == DUMP_ONELINE)
    return usage_error(err, "--keyword adds a column to a table: --to csv or --to tsv", "");
  if (c.path == nullptr) return usage_error(err, "no dictionary file named", "");
  return 0;
}

}  // namespace

int kelm_dump_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // --help and --version count only as the sole argument; alongside others they reach take_option
  // and are refused as unexpected.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(out, "%s%s", USAGE, HELP);
    return std::fflush(out) == 0 ? DUMP_OK : DUMP_CANNOT_READ;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fprintf(out, "kelm-dump %s\nreads dictionary format versions 0x0500 and 0x0600 to 0x06FF\n",
                 KELM_VERSION_STRING);
    return std::fflush(out) == 0 ? DUMP_OK : DUMP_CANNOT_READ;
  }
  Command c;
  const int wrong = parse(err, argc, argv, c);
  if (wrong != 0) return wrong;
  // The path is examined before any reading starts; a refusal returns DUMP_CANNOT_READ.
  const int refused = refuse_path(err, c.path);
  if (refused != 0) return refused;
  return c.checking ? check(c.path, out, err) : dump_text(c.path, c.dump, out, err);
}

}  // namespace kelm
