// The entries of the web page's module: kelm and kelm-dump, run by the page's
// worker with their command lines, their files in the worker's in-memory file
// system. Standard output and standard error go to the page byte for byte;
// the progress goes to the page through Module.onProgress.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

#include "driver/driver.h"
#include "dump/dump_driver.h"
#include "platform/interrupt.h"
#include "platform/progress.h"

namespace {

// Calls the page's handler, when it set one, with the phase, the counts and
// the line a terminal would show.
EM_JS(void, post_progress, (const char* phase, double done, double total, int unit, const char* line), {
  if (Module.onProgress) Module.onProgress(UTF8ToString(phase), done, total, unit, UTF8ToString(line));
});

void to_page(const char* phase, std::uint64_t done, std::uint64_t total, kelm::ProgressUnit unit,
             const char* line) {
  post_progress(phase, static_cast<double>(done), static_cast<double>(total), unit, line);
}

}  // namespace

extern "C" {

// kelm's command line, as its program entry runs it.
EMSCRIPTEN_KEEPALIVE int web_kelm(int argc, char** argv) {
  kelm::progress_listen(to_page);
  kelm::interrupt_cleanup_install();
  const int rc = kelm::kelm_main(argc, argv);
  std::fflush(nullptr);
  return rc;
}

// kelm-dump's command line; what it writes to standard output goes to the
// file `out_path` when it is given (the page offers that file for download).
EMSCRIPTEN_KEEPALIVE int web_kelm_dump(int argc, char** argv, const char* out_path) {
  std::FILE* out = out_path != nullptr ? std::fopen(out_path, "wb") : stdout;
  if (out == nullptr) {
    std::fprintf(stderr, "kelm-dump: cannot write %s\n", out_path);
    return kelm::DUMP_CANNOT_READ;
  }
  int rc = kelm::kelm_dump_main(argc, argv, out, stderr);
  if (out != stdout && std::fclose(out) != 0 && rc == kelm::DUMP_OK) rc = kelm::DUMP_CANNOT_READ;
  std::fflush(nullptr);
  return rc;
}

}  // extern "C"
