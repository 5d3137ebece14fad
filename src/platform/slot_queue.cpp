/*
 * The three counters only grow. A slot's index is its count modulo slots, and the filler may run
 * at most slots ahead of what was given back.
 */
#include "platform/slot_queue.h"

namespace kelm {

void slot_queue_open(SlotQueue& q, int slots) {
  std::lock_guard<std::mutex> hold(q.lock);
  // Out-of-range counts are clamped: 1 becomes 2 and 7 becomes 4.
  q.slots = slots < 2 ? 2 : slots > SLOT_QUEUE_MAX ? SLOT_QUEUE_MAX : slots;
  q.published = 0;
  q.taken = 0;
  q.given_back = 0;
  q.closed = false;
  q.quit = false;
}

int slot_queue_fill(SlotQueue& q) {
  std::unique_lock<std::mutex> hold(q.lock);
  // A slot is free once the user has given it back.
  q.changed.wait(hold, [&] { return q.quit || q.published - q.given_back < std::uint64_t(q.slots); });
  if (q.quit) return -1;
  // With 3 slots and 4 published, the next fill is slot 1.
  return static_cast<int>(q.published % static_cast<std::uint64_t>(q.slots));
}

void slot_queue_publish(SlotQueue& q, bool last) {
  {
    std::lock_guard<std::mutex> hold(q.lock);
    ++q.published;
    if (last) q.closed = true;
  }
  // Notified after unlocking, and both sides are woken, since either may be waiting.
  q.changed.notify_all();
}

void slot_queue_close(SlotQueue& q) {
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.closed = true;
  }
  q.changed.notify_all();
}

void slot_queue_drain(SlotQueue& q) {
  std::unique_lock<std::mutex> hold(q.lock);
  q.changed.wait(hold, [&] { return q.quit || q.given_back == q.published; });
}

int slot_queue_use(SlotQueue& q) {
  std::unique_lock<std::mutex> hold(q.lock);
  q.changed.wait(hold, [&] { return q.taken < q.published || q.closed; });
  // When woken by closing with nothing left to take, the user gets -1 rather than a stale slot.
  if (q.taken == q.published) return -1;
  return static_cast<int>(q.taken++ % static_cast<std::uint64_t>(q.slots));
}

void slot_queue_done(SlotQueue& q) {
  {
    std::lock_guard<std::mutex> hold(q.lock);
    ++q.given_back;
  }
  q.changed.notify_all();
}

void slot_queue_quit(SlotQueue& q) {
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.quit = true;
  }
  q.changed.notify_all();
}

}  // namespace kelm
