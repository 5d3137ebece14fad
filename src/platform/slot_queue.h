// The one way buffers pass between two threads here: a ring of slots, filled
// in order by one thread and used in order by the other. The filler takes a
// free slot, fills it and publishes it; the user takes the published slots
// in order, may hold several, and gives each back when done with it, oldest
// first. Both wait as needed. Handoff (a thread that fills ahead of its
// user) and WriteBehind (a thread that writes what its user filled) are
// built on it; so are the record loop's and kelm-dump's readers ahead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelm {

constexpr int SLOT_QUEUE_MAX = 4;

struct SlotQueue {
  int slots = 2;
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t published = 0;   // slots published so far
  std::uint64_t taken = 0;       // of those, taken by the user
  std::uint64_t given_back = 0;  // of those, given back
  bool closed = false;  // nothing more will be published
  bool quit = false;    // the user takes nothing more
};

// `slots` from 2 to SLOT_QUEUE_MAX.
void slot_queue_open(SlotQueue& q, int slots);

// The filler's: the next free slot (waiting for one), or -1 once the user
// has quit.
int slot_queue_fill(SlotQueue& q);
// Publishes the slot taken last; `last` when nothing more follows.
void slot_queue_publish(SlotQueue& q, bool last);
// Publishes nothing more.
void slot_queue_close(SlotQueue& q);
// Waits until every slot published has been given back.
void slot_queue_drain(SlotQueue& q);

// The user's: the next published slot (waiting for it), or -1 when nothing
// more comes.
int slot_queue_use(SlotQueue& q);
// Gives back the oldest slot the user holds.
void slot_queue_done(SlotQueue& q);
// Takes nothing more: a filler waiting for a slot, or asking for one later,
// gets -1.
void slot_queue_quit(SlotQueue& q);

}  // namespace kelm
