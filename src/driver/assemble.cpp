// Building the dictionary from the sorted work file: the record loop over the
// index and data work files, the header, and both work files appended behind
// it, all in the file being built. Messages name the output the user gave.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dic/layout/dic_format.h"
#include "dic/write/record_writer.h"
#include "driver/driver.h"
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/copy_range.h"
#include "platform/files.h"
#include "platform/run_files.h"

namespace kelm {

namespace {

constexpr std::size_t APPEND_PIECE = 80000;

// A larger buffer for a stream the record loop writes; the C library takes
// the size only with a buffer of the caller's, which must outlive the stream.
void enlarge_buffer(std::FILE* f, std::vector<char>& buffer) {
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
}

void note_cannot_write(const char* output, int error) {
  note("cannot write the new dictionary for %s: %s — make room on its disk; the file there is "
       "as it was", output, reason(error));
}

// The header completed from the counts, as bytes (256 for version 5, 1024 for
// version 6). 0, or -6 after the message when the index outgrows its field.
int header_bytes(const DicLayout& layout, DicHeader& header, const DicCounts& counts,
                 std::vector<unsigned char>& bytes) {
  int rc = 0;
  if (layout.version == 5) {
    rc = complete_header(header, counts);
  } else {
    const bool narrow = short_block_numbers_v6(counts);
    const std::uint64_t blocks = index_blocks_for_entries(layout, index_stream_v6(counts, narrow));
    if (blocks > layout.index_blocks_max) rc = -6;
    if (rc == 0) complete_header_v6(header, counts, static_cast<std::uint32_t>(blocks), narrow);
  }
  if (rc != 0) {
    note("the index grows beyond %u blocks: too many entries for one dictionary — split the input "
         "into two", layout.index_blocks_max);
    out_printf("index over %u blocks\n", layout.index_blocks_max);
    return -6;
  }
  bytes.assign(layout.header_size, 0);
  serialize_header(header, bytes.data());
  return 0;
}

// Re-creates the file being built with the completed header.
int write_header(const char* path, const char* output, const DicLayout& layout, DicHeader& header,
                 const DicCounts& counts) {
  std::FILE* out = open_run_file(path, "wb+");
  if (out == nullptr) {
    note_cannot_write(output, errno);
    out_printf("Can't create file[%s]\n", output);
    return -1;
  }
  if (std::fseek(out, 0, SEEK_SET) != 0) {
    note_cannot_write(output, errno);
    std::fclose(out);
    out_printf("fseek error point 0\n");
    return -2;
  }
  std::vector<unsigned char> bytes;
  if (const int rc = header_bytes(layout, header, counts, bytes); rc != 0) {
    std::fclose(out);
    return rc;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  int error = errno;
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    note_cannot_write(output, error);
    out_printf("hedda %u byte kakenai\n", layout.header_size);
    return -3;
  }
  return 0;
}

// One run of the record loop over fresh index and data work files.
int record_loop_once(const char* sorted_path, const char* index_path, const char* data_path,
                     const RecordPlan& plan, DicCounts& counts) {
  // The record loop closes both streams before these buffers go.
  std::vector<char> index_buffer(std::size_t{1} << 16);
  std::vector<char> data_buffer(plan.write_behind ? 0 : std::size_t{1} << 20);
  std::FILE* index_file = open_run_file(index_path, "wb+");
  if (index_file == nullptr) {
    note("cannot create %s: %s", index_path, reason(errno));
    out_printf("Can't create file[%s]\n", index_path);
    return -1;
  }
  std::FILE* data_file = open_run_file(data_path, "wb+");
  if (data_file == nullptr) {
    note("cannot create %s: %s", data_path, reason(errno));
    std::fclose(index_file);
    out_printf("Can't create file[%s]\n", data_path);
    return -1;
  }
  enlarge_buffer(index_file, index_buffer);
  // Written behind, the data goes out in pieces of a megabyte already.
  if (plan.write_behind) {
    std::setvbuf(data_file, nullptr, _IONBF, 0);
  } else {
    enlarge_buffer(data_file, data_buffer);
  }

  ByteSource sorted;
  if (byte_source_open(sorted, sorted_path) != 0) {
    note("cannot open the work file %s again: %s — the temporary directory was changed while "
         "kelm ran", sorted_path, reason(errno));
    std::fclose(index_file);
    std::fclose(data_file);
    out_printf("Can't open file[%s]\n", sorted_path);
    return -1;
  }
  return run_record_loop(sorted, index_file, data_file, plan, counts);
}

// Version 6: the index entries of the index work file (4-byte block numbers)
// into `to`, their block numbers narrowed to 2 bytes when `narrow`. 0, -1
// when the work file cannot be read, -3 when a write fails.
int copy_index_entries(std::FILE* from, std::FILE* to, bool narrow) {
  std::vector<unsigned char> in(std::size_t{1} << 16);
  std::vector<unsigned char> out;
  out.reserve(in.size());
  std::size_t number_left = 4;  // bytes of the block number still to come, 0 in a headword
  for (;;) {
    const std::size_t got = std::fread(in.data(), 1, in.size(), from);
    if (got == 0) return std::ferror(from) != 0 ? -1 : 0;
    out.clear();
    for (std::size_t k = 0; k < got; ++k) {
      const unsigned char b = in[k];
      if (number_left > 0) {
        // Little-endian: the two high bytes of a narrowed number are dropped.
        if (!narrow || number_left > 2) out.push_back(b);
        --number_left;
      } else {
        out.push_back(b);
        if (b == 0) number_left = 4;
      }
    }
    if (std::fwrite(out.data(), 1, out.size(), to) != out.size()) return -3;
  }
}

// The file being built opened for appending, or nullptr after the messages
// (`shown` names it).
std::FILE* open_target(const char* target, const char* shown) {
  std::FILE* to = open_run_file(target, "ab+");
  if (to == nullptr) {
    note_cannot_write(shown, errno);
    out_printf("Can't append mode open file[%s]\n", shown);
  }
  return to;
}

// The file being built opened for appending and a work file for reading,
// with the messages of each failure (`shown` names the file being built).
int open_for_append(const char* target, const char* source, const char* shown, std::FILE*& to,
                    std::FILE*& from) {
  to = open_target(target, shown);
  if (to == nullptr) return -1;
  from = open_file(source, "rb");
  if (from == nullptr) {
    note("cannot open the work file %s again: %s — the temporary directory was changed while "
         "kelm ran", source, reason(errno));
    std::fclose(to);
    out_printf("Can't read mode open file[%s]\n", source);
    return -1;
  }
  return 0;
}

// Version 6: the index region from the index work file: its entries, then
// zeros to the end of the index blocks the header counts.
int append_index_v6(const char* building, const char* index, const char* output,
                    const DicCounts& counts) {
  std::FILE* to = nullptr;
  std::FILE* from = nullptr;
  if (open_for_append(building, index, output, to, from) < 0) return -1;
  const bool narrow = short_block_numbers_v6(counts);
  int rc = copy_index_entries(from, to, narrow);
  const int error = errno;
  std::fclose(from);
  const std::uint64_t stream = index_stream_v6(counts, narrow);
  const std::uint64_t zeros = index_blocks_for_entries(DIC_V6, stream) * DIC_V6.unit - stream;
  const std::vector<unsigned char> padding(static_cast<std::size_t>(zeros), 0);
  if (rc == 0 && std::fwrite(padding.data(), 1, padding.size(), to) != padding.size()) rc = -3;
  if (std::fclose(to) != 0 && rc == 0) rc = -3;
  if (rc == -1) {
    note("cannot read back the work file %s: %s — its disk failed", index, reason(error));
    out_printf("Can't read file[%s]\n", index);
  } else if (rc == -3) {
    note_cannot_write(output, errno);
    out_printf("Can't write file[%s]\n", output);
  }
  return rc;
}

}  // namespace

int write_records(const char* sorted_path, const char* index_path, const char* data_path,
                  const RecordPlan& plan, DicCounts& counts) {
  int rc = record_loop_once(sorted_path, index_path, data_path, plan, counts);
  // A write behind that failed printed nothing: the loop runs again, writing
  // in place, so that it stops at the write that fails, with its message.
  if (rc == RECORDS_WRITE_BEHIND_FAILED) {
    RecordPlan in_place = plan;
    in_place.write_behind = false;
    rc = record_loop_once(sorted_path, index_path, data_path, in_place, counts);
  }
  return rc;
}

int append_file(const char* target, const char* source) {
  return append_file(target, source, target);
}

int append_file(const char* target, const char* source, const char* shown) {
  static unsigned char piece[APPEND_PIECE];
  std::FILE* to = nullptr;
  std::FILE* from = nullptr;
  if (open_for_append(target, source, shown, to, from) < 0) return -1;
  // Inside the kernel where the platform can; else in pieces of 80000 bytes.
  const int in_kernel = append_in_kernel(from, to);
  if (in_kernel == -1) {
    note_cannot_write(shown, errno);
    out_printf("Can't write file[%s]\n", shown);
    std::fclose(from);
    std::fclose(to);
    return -3;
  }
  int read_error = in_kernel == -2 ? errno : 0;
  while (in_kernel == 0) {
    std::size_t got = std::fread(piece, 1, APPEND_PIECE, from);
    if (got == 0) {
      if (std::ferror(from) != 0) read_error = errno;
      break;
    }
    if (std::fwrite(piece, 1, got, to) != got) {
      note_cannot_write(shown, errno);
      out_printf("Can't write file[%s]\n", shown);
      std::fclose(from);
      std::fclose(to);
      return -3;
    }
  }
  bool read_failed = in_kernel == -2 || std::ferror(from) != 0;
  std::fclose(from);
  if (std::fclose(to) != 0) {
    note_cannot_write(shown, errno);
    out_printf("Can't write file[%s]\n", shown);
    return -3;
  }
  if (read_failed) {
    note("cannot read back the work file %s: %s — its disk failed", source, reason(read_error));
    out_printf("Can't read file[%s]\n", source);
    return -1;
  }
  return 0;
}

// The data held in memory appended to the file being built. 0, -1 when it
// cannot be opened, -3 when the bytes are not written whole.
int append_held(const char* target, const HeldBytes& held, const char* shown) {
  std::FILE* to = open_target(target, shown);
  if (to == nullptr) return -1;
  const bool written = std::fwrite(held.data, 1, held.size, to) == held.size;
  const int error = errno;
  const bool closed = std::fclose(to) == 0;
  if (!written || !closed) {
    note_cannot_write(shown, written ? errno : error);
    out_printf("Can't write file[%s]\n", shown);
    return -3;
  }
  return 0;
}

int build_dictionary(const char* sorted, const char* index, const char* data, const char* building,
                     const char* output, DicHeader& header, const RecordPlan& plan,
                     DicCounts& counts) {
  const int rc = write_records(sorted, index, data, plan, counts);
  if (rc < 0) return rc;
  return assemble_dictionary(sorted, index, data, building, output, *plan.layout, header, counts);
}

int assemble_dictionary(const char* sorted, const char* index, const char* data,
                        const char* building, const char* output, const DicLayout& layout,
                        DicHeader& header, const DicCounts& counts, const HeldBytes* held) {
  int rc = write_header(building, output, layout, header, counts);
  if (rc < 0) return rc;
  remove_file(sorted);
  rc = layout.version == 5 ? append_file(building, index, output)
                           : append_index_v6(building, index, output, counts);
  if (rc < 0) return rc;
  if (held != nullptr && held_bytes_all(*held)) return append_held(building, *held, output);
  return append_file(building, data, output);
}

}  // namespace kelm
