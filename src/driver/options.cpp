/*
 * Reads kelm's command line into Options. Each argument is a path, "--" (after which every
 * argument is a path), a long option or a run of short options, and "-" alone is a path. Options
 * are looked up by name in one table, and apply checks each value and sets its field, so a later
 * repeat of an option overwrites an earlier one. Parsing stops at the first problem, with `error`
 * filled. parse_size reads -S sizes as sort does.
 */
#include "driver/options.h"

#include <cstdint>
#include <cstring>

#include "sort/entry_reader.h"

namespace kelm {

namespace {

enum OptionId : int { OPT_HELP, OPT_VERSION, OPT_QUIET, OPT_ENCODING, OPT_FORMAT, OPT_FROM, OPT_BUFFER };

struct OptionSpec {
  const char* long_name;  // without its "--"
  char short_name;        // 0 when it has none
  bool takes_value;
  int id;
};

// Only help, quiet and buffer-size have short names.
constexpr OptionSpec OPTIONS[] = {
    {"help", 'h', false, OPT_HELP},
    {"version", 0, false, OPT_VERSION},
    {"quiet", 'q', false, OPT_QUIET},
    {"encoding", 0, true, OPT_ENCODING},
    {"format", 0, true, OPT_FORMAT},
    {"from", 0, true, OPT_FROM},
    {"buffer-size", 'S', true, OPT_BUFFER},
};

const OptionSpec* find_long(const char* name, std::size_t length) {
  for (const OptionSpec& o : OPTIONS) {
    // The lengths must be equal, so an abbreviation such as "--form" matches nothing, not even
    // "format".
    if (std::strlen(o.long_name) == length && std::strncmp(o.long_name, name, length) == 0) return &o;
  }
  return nullptr;
}

const OptionSpec* find_short(char c) {
  for (const OptionSpec& o : OPTIONS) {
    if (o.short_name == c) return &o;
  }
  return nullptr;
}

// Takes one option with its value (null for a flag). 0, or -1 with `error`.
int apply(const OptionSpec& spec, const char* value, Options& o, std::string& error) {
  // `value` is non-null exactly for table entries that take a value, as take_long and take_short
  // guarantee.
  switch (spec.id) {
    case OPT_HELP: o.help = true; break;
    case OPT_VERSION: o.version = true; break;
    case OPT_QUIET: o.quiet = true; break;
    case OPT_ENCODING:
      if (encoding_by_name(value, o.encoding) != 0) {
        error = std::string("unknown encoding ") + value +
                " (--encoding takes utf-8, shift_jis, cp932, euc-jp, utf-16le or utf-16be)";
        return -1;
      }
      o.encoding_named = true;
      break;
    case OPT_FORMAT:
      if (std::strcmp(value, "5") == 0) {
        o.layout = &DIC_V5;
      } else if (std::strcmp(value, "6") == 0 || std::strcmp(value, "6.10") == 0) {
        o.layout = &DIC_V6;
      } else {
        error = std::string("unknown format ") + value + " (--format takes 5 or 6)";
        return -1;
      }
      break;
    case OPT_BUFFER:
      // A size of 0 is rejected, so that 0 in Options always means the default.
      if (parse_size(value, o.buffer_bytes) != 0 || o.buffer_bytes == 0) {
        error = std::string("unknown size ") + value + " (-S takes a number and b, K, M, G or T, as 64M)";
        return -1;
      }
      break;
    case OPT_FROM:
      if (std::strcmp(value, "oneline") == 0) {
        o.form = ONE_LINE_TEXT;
      } else if (std::strcmp(value, "csv") == 0) {
        o.form = CSV_TEXT;
      } else if (std::strcmp(value, "tsv") == 0) {
        o.form = TSV_TEXT;
      } else {
        error = std::string("unknown input form ") + value + " (--from takes oneline, csv or tsv)";
        return -1;
      }
      break;
    default: break;
  }
  return 0;
}

// "--name" or "--name=value"; the value may be the next argument.
int take_long(int argc, char** argv, int& i, Options& o, std::string& error) {
  const char* arg = argv[i] + 2;
  const char* equals = std::strchr(arg, '=');
  // Only the part before '=' is the name, so "--format=6" looks up "format". An empty value, as in
  // "--format=", reaches apply as "" and is rejected there.
  const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
  const OptionSpec* spec = find_long(arg, length);
  if (spec == nullptr) {
    error = std::string("unknown option --") + std::string(arg, length);
    return -1;
  }
  const char* value = nullptr;
  if (spec->takes_value) {
    // Without '=', the next argument is the value, and `i` moves past it so that it is not read as
    // a path.
    value = equals != nullptr ? equals + 1 : i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr) {
      error = std::string("option --") + spec->long_name + " needs a value";
      return -1;
    }
  } else if (equals != nullptr) {
    error = std::string("option --") + spec->long_name + " takes no value";
    return -1;
  }
  return apply(*spec, value, o, error);
}

// "-q", "-qh" (flags together); a short option with a value takes the rest of
// the argument, or the next one.
int take_short(int argc, char** argv, int& i, Options& o, std::string& error) {
  // Each character after '-' is an option of its own, so "-qh" sets quiet and then help.
  for (const char* p = argv[i] + 1; *p != '\0'; ++p) {
    const OptionSpec* spec = find_short(*p);
    if (spec == nullptr) {
      error = std::string("unknown option -") + *p;
      return -1;
    }
    if (!spec->takes_value) {
      if (apply(*spec, nullptr, o, error) != 0) return -1;
      continue;
    }
    // A value-taking option ends the argument: "-S64M" takes "64M", "-S 64M" takes the next
    // argument, and "-qS64M" sets quiet and then the size.
    const char* value = p[1] != '\0' ? p + 1 : i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr) {
      error = std::string("option -") + *p + " needs a value";
      return -1;
    }
    return apply(*spec, value, o, error);
  }
  return 0;
}

}  // namespace

int parse_size(const char* text, std::size_t& bytes) {
  std::uint64_t n = 0;
  const char* p = text;
  // An empty text, a sign or a leading space is rejected.
  if (*p < '0' || *p > '9') return -1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // This check guarantees that n * 10 + 9 still fits in 64 bits.
    if (n > (UINT64_MAX - 9) / 10) return -1;
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  // "64" with no suffix is 64 KiB, that is 65536 bytes.
  int shift = 10;  // KiB without a suffix, as sort takes it
  if (*p != '\0') {
    const char* suffixes = "bKMGT";
    // The suffix index times 10 gives the shift: b 0, K 10, M 20, G 30, T 40. A lower-case k is
    // also accepted, but a second character, as in "64MB", is rejected.
    const char* at = std::strchr(suffixes, *p == 'k' ? 'K' : *p);
    if (at == nullptr || p[1] != '\0') return -1;
    shift = 10 * static_cast<int>(at - suffixes);
  }
  // The shifted value must fit in size_t. For "64M" that is 64 << 20 = 67108864 bytes.
  if (n > (SIZE_MAX >> shift)) return -1;
  bytes = static_cast<std::size_t>(n << shift);
  return 0;
}

int parse_options(int argc, char** argv, Options& o, std::string& error) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Any argument that does not start with '-', or that is "-" alone, is a path.
    if (options_end || arg[0] != '-' || arg[1] == '\0') {
      o.paths.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      options_end = true;
    } else if (arg[1] == '-') {
      if (take_long(argc, argv, i, o, error) != 0) return -1;
    } else if (take_short(argc, argv, i, o, error) != 0) {
      return -1;
    }
  }
  return 0;
}

const char* options_help() {
  return "  --format 5|6      the dictionary's version: 5 (the default) is the early\n"
         "                    PDIC/Unicode layout kelm has always written; 6 (or 6.10)\n"
         "                    the layout the application writes today: every reader\n"
         "                    opens it, headwords of 1023 bytes, texts of 256 KB\n"
         "  --from FORM       how INPUT writes its entries: oneline (headword ///\n"
         "                    translation), csv or tsv (columns keyword, word, trans,\n"
         "                    exp, level, memory, modify, pron); without it, .csv is\n"
         "                    CSV, .tsv and .tab TSV, any other name one-line text\n"
         "  --encoding NAME   read INPUT in NAME, without detection: utf-8, shift_jis\n"
         "                    (or cp932), euc-jp, utf-16le, utf-16be\n"
         "  -S, --buffer-size=SIZE\n"
         "                    sort in SIZE of memory (as sort -S: 64M, 1G; K when no\n"
         "                    suffix); the default is 24M. An input that fits is sorted\n"
         "                    without a work file\n"
         "  -q, --quiet       leave the duplicate-word warnings off standard output\n"
         "                    (their count goes to the summary)\n"
         "  -h, --help        show this help and exit\n"
         "  --version         show the version and exit\n"
         "  --                end the options: what follows are paths\n";
}

}  // namespace kelm
