// rename_noreplace (files.h) where other processes may race for the name.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/files.h"

namespace kelm {

int rename_noreplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // Where the file system cannot rename without replacing: a hard link fails
  // when the target exists, and the old name goes once the new one stands.
  if (::link(from, to) != 0) return -1;
  if (::unlink(from) != 0) {
    ::unlink(to);
    return -1;
  }
  return 0;
}

}  // namespace kelm
