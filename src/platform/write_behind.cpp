#include "platform/write_behind.h"

#include <cstring>

#include "platform/large_memory.h"
#include "platform/threads.h"

namespace kelm {

namespace {

// Keeps n bytes in memory while they fit; past the limit what was held is
// written first and freed. True when the bytes are kept.
bool hold(WriteBehind& w, const unsigned char* p, std::size_t n) {
  HeldBytes* h = w.held;
  if (h == nullptr || !held_bytes_all(*h)) return false;
  if (n <= h->limit - h->size) {
    std::memcpy(h->data + h->size, p, n);
    h->size += n;
    return true;
  }
  if (h->size > 0 && std::fwrite(h->data, 1, h->size, w.file) != h->size) w.failed = true;
  held_bytes_free(*h);
  return false;
}

// Writes buffer k unless a write failed before; only the thread that writes
// calls it.
void write_out(WriteBehind& w, int k) {
  if (w.failed || w.sizes[k] == 0 || hold(w, w.buffers[k], w.sizes[k]) || w.failed) return;
  if (std::fwrite(w.buffers[k], 1, w.sizes[k], w.file) != w.sizes[k]) w.failed = true;
}

void write_in_turn(WriteBehind& w) {
  for (int k; (k = slot_queue_use(w.queue)) >= 0;) {
    write_out(w, k);
    slot_queue_done(w.queue);
  }
}

}  // namespace

int held_bytes_open(HeldBytes& h, std::size_t limit) {
  h = HeldBytes{};
  h.data = static_cast<unsigned char*>(large_alloc(limit));
  if (h.data == nullptr) return -1;
  h.limit = limit;
  return 0;
}

void held_bytes_free(HeldBytes& h) {
  large_free(h.data, h.limit);
  h.data = nullptr;
  h.size = 0;
}

int write_behind_open(WriteBehind& w, std::FILE* file, std::size_t capacity, HeldBytes* held) {
  w.file = file;
  w.held = held;
  w.capacity = capacity;
  for (unsigned char*& b : w.buffers) {
    b = static_cast<unsigned char*>(array_alloc(capacity));
    if (b == nullptr) {
      write_behind_close(w);
      return -1;
    }
  }
  slot_queue_open(w.queue, WRITE_BEHIND_BUFFERS);
  w.threaded = start_thread(w.writer, [&w] { write_in_turn(w); });
  w.filling = w.threaded ? slot_queue_fill(w.queue) : 0;
  return 0;
}

bool write_behind_put(WriteBehind& w, std::size_t n) {
  const int k = w.filling;
  w.sizes[k] = n;
  if (!w.threaded) {
    write_out(w, k);
    return !w.failed;
  }
  slot_queue_publish(w.queue, false);
  // The next buffer is free once it is no longer waiting to be written.
  w.filling = slot_queue_fill(w.queue);
  return !w.failed;
}

bool write_behind_drain(WriteBehind& w) {
  if (w.threaded) slot_queue_drain(w.queue);
  return !w.failed;
}

void write_behind_close(WriteBehind& w) {
  if (w.threaded) {
    slot_queue_close(w.queue);
    w.writer.join();
    w.threaded = false;
  }
  for (unsigned char*& b : w.buffers) {
    if (b != nullptr) array_free(b, w.capacity);
    b = nullptr;
  }
}

}  // namespace kelm
