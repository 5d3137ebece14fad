/*
 * Fills slots ahead on a second thread through a SlotQueue, and stops once fill returns false or
 * the user quits. Without that thread, handoff_next fills each slot itself in round-robin order
 * and ignores fill's result.
 */
#include "platform/handoff.h"

#include <utility>

#include "platform/threads.h"

namespace kelm {

namespace {

void fill_in_turn(Handoff& h) {
  for (;;) {
    const int slot = slot_queue_fill(h.queue);
    if (slot < 0) return;
    const bool more = h.fill(slot);
    slot_queue_publish(h.queue, !more);
    if (!more) return;
  }
}

}  // namespace

void handoff_start(Handoff& h, int slots, int kept, std::function<bool(int slot)> fill) {
  h.slots = slots;
  h.kept = kept;
  h.fill = std::move(fill);
  slot_queue_open(h.queue, slots);
  h.threaded = start_thread(h.filler, [&h] { fill_in_turn(h); });
}

int handoff_next(Handoff& h) {
  if (!h.threaded) {
    const int slot = h.taken;
    h.taken = (slot + 1) % h.slots;
    h.fill(slot);
    return slot;
  }
  // The slot handed out `kept` calls ago is free again.
  if (h.handed_out >= h.kept) slot_queue_done(h.queue);
  // With kept 1, the second call gives back the slot from the first call before it takes the next
  // one.
  ++h.handed_out;
  return slot_queue_use(h.queue);
}

void handoff_stop(Handoff& h) {
  if (h.filler.joinable()) {
    slot_queue_quit(h.queue);
    h.filler.join();
  }
}

}  // namespace kelm
