/*
 * The POSIX answers to env.h: the environment and clock come from the C library, terminals from
 * isatty on descriptors 1 and 2.
 */
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/env.h"

namespace kelm {

std::string temp_dir() {
  const char* v = get_env("TEMP");
  if (v == nullptr || *v == '\0') v = get_env("TMPDIR");
  if (v == nullptr || *v == '\0') v = "/tmp";
  std::string dir(v);
  // The checks above leave v non-empty, so dir.back() always has a character: "/tmp" becomes
  // "/tmp/".
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::uint32_t now_seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

const char* get_env(const char* name) { return std::getenv(name); }

bool stderr_is_terminal() { return ::isatty(2) == 1; }

bool stdout_is_terminal() { return ::isatty(1) == 1; }

bool threads_available() { return true; }

bool work_files_stay() { return true; }

// 24 << 20 is 25,165,824 bytes.
std::size_t default_sort_memory() { return std::size_t{24} << 20; }

}  // namespace kelm
