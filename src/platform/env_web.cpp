// The environment of the module in the web page's worker: one thread, files
// in memory, and the page in place of a terminal.
#include <cstdlib>
#include <ctime>

#include "platform/env.h"

namespace kelm {

// The page's in-memory /tmp, unless the page names another directory.
std::string temp_dir() {
  const char* v = get_env("TEMP");
  std::string dir(v != nullptr && *v != '\0' ? v : "/tmp");
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::uint32_t now_seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

const char* get_env(const char* name) { return std::getenv(name); }

// Standard error reaches people, who read it on the page: what kelm tells
// only a terminal (the summary) is for them. Standard output reaches the
// page byte for byte, as it would a file.
bool stderr_is_terminal() { return true; }

bool stdout_is_terminal() { return false; }

bool threads_available() { return false; }

bool work_files_stay() { return false; }

std::size_t default_sort_memory() { return std::size_t{256} << 20; }

}  // namespace kelm
