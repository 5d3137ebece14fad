// The header and the identifier, byte for byte.
#include "dic/layout/dic_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/env.h"
#include "support/dic_image.h"
#include "support/test_files.h"

using namespace kelm;
using kelm_test::hex_bytes;

namespace {

// Sets or removes an environment variable for the life of the object.
class EnvVar {
 public:
  // Saves any current value before overwriting, so the destructor can put it back; name_ keeps
  // only the pointer, so the name must outlive the object.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // Restores the saved value, or removes the variable when it had none.
  ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    // An empty value passed to _putenv_s removes the variable, which stands in for unsetenv here.
    _putenv_s(name_, value ? value : "");
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

std::string serialized(const DicHeader& h) {
  unsigned char out[HEADER_SIZE];
  // Prefilling with 0xEE makes any byte that serialize_header leaves unwritten show up as a
  // mismatch.
  std::memset(out, 0xEE, sizeof out);
  serialize_header(h, out);
  return std::string(reinterpret_cast<const char*>(out), HEADER_SIZE);
}

// The header written for seed 1 before completion: the generator's first two
// draws from seed 1 are 41 and 18467.
const char* const HEADER_SEED_1 =
    "20 20 20 20 20 20 20 20 20 20 20 20 20 3D 3D 3D "
    "3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 20 44 69 63 "
    "74 69 6F 6E 61 72 79 20 66 6F 72 20 50 44 49 43 "
    "20 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D 3D "
    "20 20 20 20 20 20 20 81 40 20 20 20 20 20 20 20 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 05 F8 00 "
    "10 27 00 01 04 00 00 01 00 00 FF FF 00 00 00 00 "
    "00 00 00 00 00 08 01 20 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 01 00 00 00 00 00 FF FF FF FF "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 A1 56 34 12 13 27 BD 9A "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

}  // namespace

TEST(DicFormat, GeneratorIsTheClassicCLibraryOne) {
  std::uint32_t s = 1;
  // The state is advanced in place, so each loop checks a sequence of successive draws from one
  // seed.
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(crand_next(s), expected);
  s = 0;
  for (int expected : {38, 7719, 21238}) EXPECT_EQ(crand_next(s), expected);
  s = 0xFFFFFFFFu;  // the state wraps around modulo 2^32
  for (int expected : {35, 29739, 3374}) EXPECT_EQ(crand_next(s), expected);
}

TEST(DicFormat, HeaderForAFixedSeedByteForByte) {
  DicHeader h;
  std::memset(&h, 0x5A, sizeof h);  // init_header must not depend on what was there
  init_header(h, 1);
  EXPECT_EQ(serialized(h), hex_bytes(HEADER_SEED_1));
  EXPECT_EQ(h.dictionary_id[0], 0x12345678u + 41);
  EXPECT_EQ(h.dictionary_id[1], 0x9ABCDEF0u + 18467);

  // Reinitialising with another seed must change only the two identifier words at offsets 216 and
  // 220; every other byte must match the seed-1 header.
  init_header(h, 1700000000);
  std::string bytes = serialized(h);
  std::string expected = hex_bytes(HEADER_SEED_1);
  kelm_test::poke_u32(expected, 216, 0x12345678u + 28462);
  kelm_test::poke_u32(expected, 220, 0x9ABCDEF0u + 1027);
  EXPECT_EQ(bytes, expected);
}

TEST(DicFormat, CompletedHeaderPlacesEveryCountLittleEndian) {
  DicHeader h;
  init_header(h, 1);
  DicCounts c;
  c.word_count = 0x01020304;
  c.index_flushes = 0x1233;  // index_blocks 0x1234
  c.data_blocks = 70000;     // 0x11170: index_entries 4464
  c.next_block = 0x0A0B0C0D;
  ASSERT_EQ(complete_header(h, c), 0);
  std::string expected = hex_bytes(HEADER_SEED_1);
  // Only the low 16 bits of data_blocks (70000 - 65536 = 4464) and of next_block (0x0C0D) are
  // expected at offsets 156 and 158; the full 32-bit values go to 192 and 196.
  kelm_test::poke_u16(expected, 148, 0x1234);
  kelm_test::poke_u16(expected, 156, 4464);
  kelm_test::poke_u16(expected, 158, 0x0C0D);
  kelm_test::poke_u32(expected, 160, 0x01020304);
  kelm_test::poke_u32(expected, 192, 70000);
  kelm_test::poke_u32(expected, 196, 0x0A0B0C0D);
  EXPECT_EQ(serialized(h), expected);
}

TEST(DicFormat, IndexBlocksAndTheirLimit) {
  // The expectations are 4 for up to 3 flushes and flushes + 1 from there on.
  EXPECT_EQ(index_blocks_for(0), 4u);
  EXPECT_EQ(index_blocks_for(2), 4u);
  EXPECT_EQ(index_blocks_for(3), 4u);
  EXPECT_EQ(index_blocks_for(4), 5u);
  EXPECT_EQ(index_blocks_for(65534), 65535u);
  EXPECT_EQ(index_blocks_for(65535), 65536u);

  DicHeader h;
  init_header(h, 7);
  DicCounts c;
  // 65534 flushes give 65535 index blocks, the most a completion accepts; 65535 would need 65536
  // and is refused.
  c.index_flushes = 65534;
  c.word_count = 5;
  ASSERT_EQ(complete_header(h, c), 0);
  EXPECT_EQ(h.index_blocks, 65535);
  std::string before = serialized(h);
  c.index_flushes = 65535;
  c.word_count = 6;
  EXPECT_EQ(complete_header(h, c), -6);
  // A second complete_header on the same header must leave it exactly as the first call made it.
  EXPECT_EQ(serialized(h), before) << "a refused completion changes nothing";
}

TEST(DicFormat, SeedFromSourceDateEpochOrTheClock) {
  {
    EnvVar v("SOURCE_DATE_EPOCH", "1700000000");
    // Each block scopes its own EnvVar, so the variable is restored before the next case sets it.
    EXPECT_EQ(dictionary_seed(), 1700000000u);
  }
  {
    EnvVar v("SOURCE_DATE_EPOCH", "4294967297");  // beyond 32 bits: its low 32 bits
    EXPECT_EQ(dictionary_seed(), 1u);
  }
  {
    EnvVar v("SOURCE_DATE_EPOCH", "0");
    EXPECT_EQ(dictionary_seed(), 0u);
  }
  // Anything but a decimal number falls back to the clock.
  for (const char* bad : {"", "abc", "12x", " 12", "-5", "1.5", "99999999999999999999999"}) {
    EnvVar v("SOURCE_DATE_EPOCH", bad);
    // The clock is read before and after, so a fallback seed must fall between the two readings.
    std::uint32_t lo = now_seconds();
    std::uint32_t seed = dictionary_seed();
    std::uint32_t hi = now_seconds();
    EXPECT_TRUE(seed >= lo && seed <= hi) << "\"" << bad << "\" gave " << seed;
  }
  {
    EnvVar v("SOURCE_DATE_EPOCH", nullptr);
    std::uint32_t lo = now_seconds();
    std::uint32_t seed = dictionary_seed();
    EXPECT_TRUE(seed >= lo && seed <= now_seconds());
  }
}
