// kelm's command line: options before, between or after the two paths, "--"
// ending them, and "-" (standard input) a path like any other.
#pragma once

#include <string>
#include <vector>

#include "dic/layout/dic_layout.h"
#include "textin/detect.h"

namespace kelm {

struct Options {
  std::vector<const char*> paths;  // in the order given
  bool help = false;
  bool version = false;
  bool quiet = false;  // the duplicate warnings off standard output
  bool encoding_named = false;
  InputEncoding encoding{Utf8, -1};
  const DicLayout* layout = &DIC_V5;  // the dictionary's version (--format)
  int form = -1;  // how the input writes its entries (--from): an EntryForm, -1 by its name
  std::size_t buffer_bytes = 0;  // the memory to sort in (-S), 0: the default
};

// Reads the command line into `o`. 0, or -1 with `error` saying what is wrong
// ("unknown option -o", a value missing or not understood).
int parse_options(int argc, char** argv, Options& o, std::string& error);

// A size as sort -S takes it: a number and a suffix b (bytes), K (KiB, the
// default), M, G or T. 0, or -1 for anything else.
int parse_size(const char* text, std::size_t& bytes);

// The option lines of --help.
const char* options_help();

}  // namespace kelm
