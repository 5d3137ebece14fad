// Writing a file on a second thread: the user fills one buffer while the
// buffers handed over before it are written, in order. After a write that
// comes back short nothing more is written, as with one thread that stops
// writing at its first failure. Where no second thread can be started, each
// buffer is written when it is handed over.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <thread>

#include "platform/slot_queue.h"

namespace kelm {

constexpr int WRITE_BEHIND_BUFFERS = 3;

// Bytes kept in memory in place of the file while they fit in `limit`: the
// first write that would pass it puts them in the file first (and frees
// them), and the writing goes on there.
struct HeldBytes {
  unsigned char* data = nullptr;  // nullptr once what was held went to the file
  std::size_t size = 0;
  std::size_t limit = 0;
};

// Room for `limit` bytes. 0, or -1 without memory.
int held_bytes_open(HeldBytes& h, std::size_t limit);
// Frees the room; harmless on one never opened.
void held_bytes_free(HeldBytes& h);
// True when every byte written is held in memory.
inline bool held_bytes_all(const HeldBytes& h) { return h.data != nullptr; }

struct WriteBehind {
  std::FILE* file = nullptr;
  std::size_t capacity = 0;
  unsigned char* buffers[WRITE_BEHIND_BUFFERS] = {};
  std::size_t sizes[WRITE_BEHIND_BUFFERS] = {};
  int filling = 0;  // the user's buffer
  SlotQueue queue;  // the user fills, the writer uses
  std::atomic<bool> failed{false};
  std::thread writer;
  bool threaded = false;
  HeldBytes* held = nullptr;  // the caller's, or nullptr
};

// Starts writing to `file` (the caller's, open until write_behind_close)
// through buffers of `capacity` bytes, holding the bytes in `held` while
// they fit there when it is given (opened). 0, or -1 without memory.
int write_behind_open(WriteBehind& w, std::FILE* file, std::size_t capacity,
                      HeldBytes* held = nullptr);
// The buffer to fill, `capacity` bytes.
inline unsigned char* write_behind_buffer(WriteBehind& w) { return w.buffers[w.filling]; }
// Hands over the first n bytes of the buffer filled; the next buffer to fill
// is write_behind_buffer's again. False once a write has failed (this one or
// one before it; the failure of a buffer still waiting shows later).
bool write_behind_put(WriteBehind& w, std::size_t n);
// Waits until everything handed over is written. False when a write failed.
bool write_behind_drain(WriteBehind& w);
// Waits for the writing, stops the thread and frees the buffers; harmless on
// a closed or never opened WriteBehind.
void write_behind_close(WriteBehind& w);

}  // namespace kelm
