// The web page has no signals: it stops a run by ending the worker that runs
// the module, and the in-memory files of the run go with it.
#include "platform/interrupt.h"

namespace kelm {

int interrupt_cleanup_install() { return 0; }

}  // namespace kelm
