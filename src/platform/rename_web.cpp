// rename_noreplace (files.h) in the web page's in-memory file system: it has
// no hard links, and only the module that runs there uses it, on one thread,
// so no other process can take the name between the look and the rename.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>

#include "platform/files.h"

namespace kelm {

int rename_noreplace(const char* from, const char* to) {
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from, to) == 0 ? 0 : -1;
}

}  // namespace kelm
