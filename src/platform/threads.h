// Starting a second thread for work that can also be done in turn. Where the
// platform has no threads (the web page's module runs on one) or the system
// refuses one, the caller does the work itself.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "platform/env.h"

namespace kelm {

// Starts `body` on `thread`. False when no thread was started.
template <typename Body>
bool start_thread(std::thread& thread, Body&& body) {
  if (!threads_available()) return false;
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace kelm
