#include "dic/layout/dic_layout.h"

#include <cstdint>
#include <random>

#include "dic/layout/dic_format.h"
#include "platform/env.h"

namespace kelm {

const DicLayout DIC_V5 = {
    .version = 5,
    .header_version = 0x0500,
    .header_size = 256,
    .unit = 256,
    .headword_max = 248,
    .text_max = 0xFFFFFFFFu,  // only the record's limit
    .pron_max = 1000,
    .record_max = 0xFFFF,
    .unit_count_max = 0xFFFF,
    .index_blocks_max = 0xFFFF,
    .ordinary_units = 0,
    .code_points = false,
    .search_keys = false,
    .line_limit = 70000,
};

// Lines as long as the longest entry that fits: two texts of 262144 bytes
// each, which may take one and a half input bytes a byte (" \ " is three
// bytes of input, CR LF two of BOCU-1).
const DicLayout DIC_V6 = {
    .version = 6,
    .header_version = 0x060A,
    .header_size = 1024,
    .unit = 1024,
    .headword_max = 1023,
    .text_max = 262144,
    .pron_max = 1000,
    .record_max = 0x7FFFFFFFu,
    .unit_count_max = 0x7FFF,
    .index_blocks_max = 0x7FFF,
    .ordinary_units = 4,
    .code_points = true,
    .search_keys = true,
    .line_limit = 800000,
};

const DicLayout* layout_of_version(std::uint16_t header_version) {
  switch (header_version >> 8) {
    case 5: return &DIC_V5;
    case 6: return &DIC_V6;
    default: return nullptr;
  }
}

std::uint32_t ordinary_units(const DicLayout& layout, std::int32_t entry_count) {
  if (layout.ordinary_units != 0) return layout.ordinary_units;
  if (entry_count > 200000) return static_cast<std::uint32_t>(entry_count / 10000);
  return 10;
}

std::int64_t opened_block_units(const DicLayout& layout, std::int64_t record_bytes,
                                std::uint32_t ordinary) {
  if (layout.version == 5) return block_units_for(record_bytes, ordinary);
  const std::int64_t unit = layout.unit;
  const std::int64_t need = 2 + record_bytes + 2;
  if (need <= static_cast<std::int64_t>(ordinary) * unit) return ordinary;
  return (need + unit - 1) / unit;
}

std::int64_t wide_block_units(const DicLayout& layout, std::int64_t field_length) {
  const std::int64_t unit = layout.unit;
  return (2 + WIDE_RECORD_HEAD + field_length + WIDE_BLOCK_ZEROS + unit - 1) / unit;
}

std::uint32_t index_blocks_for_entries(const DicLayout& layout, std::uint64_t stream_bytes) {
  if (layout.version == 5)
    return index_blocks_for(static_cast<std::int32_t>(stream_bytes / layout.unit));
  return static_cast<std::uint32_t>((stream_bytes + INDEX_END_ZEROS + layout.unit - 1) / layout.unit);
}

namespace {

// SplitMix64: every bit of the seed reaches every bit of the result.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

void dictionary_ident(bool fixed, std::uint32_t seed, unsigned char out[8]) {
  std::uint64_t v = 0;
  if (fixed) {
    v = mix(seed);
  } else {
    // A system without a random source still gives each run its own value.
    std::uint64_t drawn = reinterpret_cast<std::uintptr_t>(&v) ^ static_cast<std::uint64_t>(now_seconds());
    try {
      std::random_device device;
      drawn = (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
    }
    v = mix(drawn);
  }
  for (int k = 0; k < 8; ++k) out[k] = static_cast<unsigned char>(v >> (8 * k));
}

}  // namespace kelm
