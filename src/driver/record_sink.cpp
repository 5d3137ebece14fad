#include "driver/record_sink.h"

#include <cstdio>

#include "platform/run_files.h"
#include "platform/threads.h"

namespace kelm {

namespace {

// Empties a work file that a stopped loop left, so that its room is free
// for the sorted work file.
void empty_file(const std::string& path) {
  std::FILE* f = open_run_file(path.c_str(), "wb+");
  if (f != nullptr) std::fclose(f);
}

void free_batches(RecordSink& r) {
  for (LineBatch& b : r.slots) line_batch_free(b);
}

// A sink that declines the lines holds nothing: the sorter does not end it.
bool decline(RecordSink& r, std::FILE* index_file, std::FILE* data_file) {
  held_bytes_free(r.data_held);
  if (index_file != nullptr) std::fclose(index_file);
  if (data_file != nullptr) std::fclose(data_file);
  free_batches(r);
  return false;
}

// The loop's thread: each batch in order, until none comes or the loop stops.
void take_batches(RecordSink& r) {
  for (int slot; (slot = slot_queue_use(r.queue)) >= 0;) {
    const int rc = record_loop_take(*r.loop, r.slots[slot]);
    slot_queue_done(r.queue);
    // A loop that stopped takes nothing more.
    if (rc < 0) {
      slot_queue_quit(r.queue);
      break;
    }
  }
}

bool begin(RecordSink& r, std::int32_t entries, std::size_t longest, std::size_t sort_bytes) {
  if (!r.prepare()) return false;
  for (LineBatch& b : r.slots) {
    if (line_batch_alloc(b, static_cast<int>(longest)) != 0) return decline(r, nullptr, nullptr);
  }
  std::FILE* index_file = open_run_file(r.index_path.c_str(), "wb+");
  std::FILE* data_file = index_file == nullptr ? nullptr : open_run_file(r.data_path.c_str(), "wb+");
  if (data_file == nullptr) return decline(r, index_file, nullptr);
  r.index_buffer.assign(std::size_t{1} << 16, 0);
  std::setvbuf(index_file, r.index_buffer.data(), _IOFBF, r.index_buffer.size());
  // The data goes out behind the loop, in pieces of a megabyte already.
  std::setvbuf(data_file, nullptr, _IONBF, 0);
  RecordPlan plan;
  plan.layout = r.layout;
  plan.default_units = ordinary_units(*r.layout, entries);
  plan.longest = longest;
  plan.write_behind = true;
  plan.quiet = true;
  // What the budget leaves beside the sorter keeps the data in memory.
  if (r.hold_budget > sort_bytes && held_bytes_open(r.data_held, r.hold_budget - sort_bytes) == 0) {
    plan.data_held = &r.data_held;
  }
  r.loop = record_loop_start(index_file, data_file, plan);
  if (r.loop == nullptr) return decline(r, nullptr, nullptr);
  slot_queue_open(r.queue, RECORD_SINK_SLOTS);
  r.threaded = start_thread(r.thread, [&r] { take_batches(r); });
  return true;
}

// The batch filled is given to the loop: on its thread, or now.
void hand_over(RecordSink& r, bool last) {
  if (r.threaded) {
    slot_queue_publish(r.queue, last);
  } else if (record_loop_take(*r.loop, r.slots[r.filling]) < 0) {
    r.dropping = true;
  }
  r.filling = -1;
}

void take_line(RecordSink& r, const char16_t* units, std::uint32_t length, std::uint32_t key_length) {
  if (r.dropping) return;
  if (r.filling < 0) {
    r.filling = r.threaded ? slot_queue_fill(r.queue) : 0;
    if (r.filling < 0) {
      r.dropping = true;
      return;
    }
    r.slots[r.filling].count = 0;
    r.slots[r.filling].used = 0;
  }
  LineBatch& b = r.slots[r.filling];
  line_batch_add(b, units, length, key_length);
  if (line_batch_full(b)) hand_over(r, false);
}

bool end(RecordSink& r, bool complete) {
  if (r.filling >= 0) {
    hand_over(r, true);
  } else if (r.threaded) {
    // Nothing more comes: the loop's thread ends after the batches it has.
    const int slot = r.dropping ? -1 : slot_queue_fill(r.queue);
    if (slot >= 0) {
      r.slots[slot].count = 0;
      slot_queue_publish(r.queue, true);
    }
  }
  if (r.thread.joinable()) r.thread.join();
  r.result = record_loop_end(r.loop, complete, r.counts);
  r.loop = nullptr;
  free_batches(r);
  const bool taken = complete && r.result == 0;
  if (!taken) {
    held_bytes_free(r.data_held);
    empty_file(r.index_path);
    empty_file(r.data_path);
  }
  return taken;
}

}  // namespace

void record_sink_init(RecordSink& r, const DicLayout& layout, const std::string& index,
                      const std::string& data, std::function<bool()> prepare) {
  r.layout = &layout;
  r.index_path = index;
  r.data_path = data;
  r.prepare = std::move(prepare);
  r.sink.begin = [&r](std::int32_t entries, std::size_t longest, std::size_t sort_bytes) {
    return begin(r, entries, longest, sort_bytes);
  };
  r.sink.line = [&r](const char16_t* units, std::uint32_t length, std::uint32_t key_length) {
    take_line(r, units, length, key_length);
  };
  r.sink.end = [&r](bool complete) { return end(r, complete); };
}

}  // namespace kelm
