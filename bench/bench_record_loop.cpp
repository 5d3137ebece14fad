// Throughput of the record loop: a sorted work file of mixed English and
// Japanese entries becomes the index and data work files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "dic/write/record_writer.h"
#include "platform/byte_source.h"

namespace {

// Builds the path under TMPDIR, or under /tmp when TMPDIR is unset or empty, with the process id
// in the name so that two benchmark processes running at once do not share files.
std::string temp_path(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/kelm_bench_" +
         std::to_string(::getpid()) + "_" + name;
}

// Writes each UTF-16 unit as two bytes, low byte first: U+3042 becomes 0x42 0x30, matching a
// little-endian UTF-16 work file.
void put_units(std::string& out, const std::u16string& s) {
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
}

// N entries in ascending order of headword: ASCII headwords with Japanese
// translations, some with examples and line breaks.
std::string make_work_file(int n) {
  // The fixed seed makes the work file identical in every run, so timings from different runs
  // compare.
  std::mt19937 rng(7);
  const std::u16string kana = u"あいうえおかきくけこさしすせそたちつてとなにぬねの日本語辞書水山川";
  std::string out;
  for (int i = 0; i < n; ++i) {
    char hw[32];
    // Seven zero-padded digits make the headwords sort in the order that i grows (word0000009
    // comes before word0000010), so the file is already ascending for any n below ten million.
    std::snprintf(hw, sizeof hw, "word%07d", i);
    std::u16string line(hw, hw + std::char_traits<char>::length(hw));
    line += u" /// ";
    int len = 5 + static_cast<int>(rng() % 40);
    for (int k = 0; k < len; ++k) line.push_back(kana[rng() % kana.size()]);
    if (rng() % 3 == 0) line += u" \\ second line";
    if (rng() % 2 == 0) line += u" / An example sentence for this entry.";
    line += u"\r\n";
    put_units(out, line);
  }
  return out;
}

void BM_RecordLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string work = make_work_file(n);
  const std::string sort_path = temp_path("sort.tmp");
  const std::string index_path = temp_path("index.tmp");
  const std::string data_path = temp_path("data.tmp");
  {
    // The sorted input is written once, outside the timed loop, so the file is not written again
    // in each iteration.
    std::FILE* f = std::fopen(sort_path.c_str(), "wb");
    std::fwrite(work.data(), 1, work.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    kelm::ByteSource src;
    kelm::byte_source_open(src, sort_path.c_str());
    // Mode "wb+" empties both outputs, so each iteration writes into empty files; each output gets
    // a 64 KiB full buffer.
    std::FILE* ix = std::fopen(index_path.c_str(), "wb+");
    std::FILE* dt = std::fopen(data_path.c_str(), "wb+");
    std::setvbuf(ix, nullptr, _IOFBF, 1u << 16);
    std::setvbuf(dt, nullptr, _IOFBF, 1u << 16);
    kelm::DicCounts counts;
    // For 100000 entries default_units_for gives 10 units per ordinary block, since the count does
    // not exceed 200000.
    int rc = kelm::run_record_loop(src, ix, dt, kelm::RecordPlan{.default_units = kelm::default_units_for(n)}, counts);
    if (rc != 0) state.SkipWithError("record loop failed");
    benchmark::DoNotOptimize(counts.word_count);
  }
  // Throughput counts the bytes of the UTF-16 work file, and items count its entries.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(work.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
  std::remove(sort_path.c_str());
  std::remove(index_path.c_str());
  std::remove(data_path.c_str());
}

}  // namespace

BENCHMARK(BM_RecordLoop)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
