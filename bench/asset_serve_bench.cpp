// Cost of answering from the embedded table (decode + headers) against a plain read of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "shell/pages/brotli_decode.hpp"
#include "shell/pages/embedded_assets.hpp"
#include "shell/pages/page_server.hpp"

namespace {

using namespace critterpal::shell;

// Keeps each benchmark's mean real time per iteration while printing as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called by the library with one batch of finished runs at a time. Aggregate rows such as mean
  // or stddev and runs marked with an error are left out of times, so a failed benchmark has no
  // entry and main prints no ratio for it. With repetitions the last run replaces the earlier
  // ones.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

// Sizes are the stored ones, not the decoded ones. With scripts of 300, 500 and 500 bytes the
// third wins, because an equal size replaces the earlier pick. That also lets a script of size 0
// be chosen before the fallback page.
std::string largest_script(const AssetTable& table) {
  std::string key;
  std::size_t best = 0;
  for (const auto& [k, stored] : table.entries()) {
    if (k.ends_with(".js") && stored.size() >= best) {
      best = stored.size();
      key = std::string(k);
    }
  }
  return key.empty() ? std::string("/index.html") : key;
}

}  // namespace

int main(int argc, char** argv) {
  const AssetTable table = embedded_asset_table();
  const SecurityPolicy policy{};
  const PageServer server(table, policy);
  const std::string key = largest_script(table);
  const std::string url = std::string(kPageOrigin) + key;
  // One key names the asset both in the table and on disk, so the compared benchmarks read the
  // same content. It is appended without a separator, as the fallback key's leading slash shows.
  const std::string disk_path = std::string(CRITTERPAL_PAGES_DIST) + key;
  std::printf("asset: %s\n", key.c_str());

  // The benchmark bodies capture main's locals by reference. They run inside
  // RunSpecifiedBenchmarks, while those locals still exist.
  benchmark::RegisterBenchmark("embedded", [&](benchmark::State& state) {
    for (auto _ : state) {
      PageResponse r = server.serve_page_request(url);
      benchmark::DoNotOptimize(r.body.data());
      if (r.status != 200) state.SkipWithError("embedded asset not served");
    }
  });
  // The decode alone: one call into a buffer of the size stored at build time.
  const AssetEntry* entry = table.find_entry(key);
  benchmark::RegisterBenchmark("decode", [&](benchmark::State& state) {
    for (auto _ : state) {
      auto bytes = decode_brotli_stream(entry->stored, entry->decoded_size);
      benchmark::DoNotOptimize(bytes);
      if (!bytes) state.SkipWithError("asset does not decode");
    }
  });
  benchmark::RegisterBenchmark("disk", [&](benchmark::State& state) {
    std::error_code ec;
    for (auto _ : state) {
      // Opening, asking for the size and allocating the buffer are inside the loop, so the disk
      // time covers them as well as the read.
      std::ifstream in(disk_path, std::ios::binary);
      std::vector<char> body(std::filesystem::file_size(disk_path, ec));
      in.read(body.data(), static_cast<std::streamsize>(body.size()));
      benchmark::DoNotOptimize(body.data());
      if (body.empty()) state.SkipWithError("file missing on disk");
    }
  });

  // Takes the library's own flags out of argv, and must come before the run for them to count.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A filter flag or an error can leave a name out of times. count() is asked first because
  // operator[] would insert a zero. Times of 150 and 100 print 1.50, so above 1 means slower than
  // the disk.
  if (reporter.times.count("embedded") && reporter.times.count("disk") && reporter.times["disk"] > 0) {
    std::printf("ratio embedded/disk: %.2f\n", reporter.times["embedded"] / reporter.times["disk"]);
  }
  if (reporter.times.count("decode") && reporter.times.count("disk") && reporter.times["disk"] > 0) {
    std::printf("ratio decode/disk: %.2f\n", reporter.times["decode"] / reporter.times["disk"]);
  }
  return 0;
}
