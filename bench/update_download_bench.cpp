// Download-and-verify-and-install through the updater vs a plain libcurl download of the same file to disk,
// alternating in one run. Usage: bench_update_download <manifest url> <certificate file> <public key base64> <folder> [rounds]
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "shell/bridge/event_hub.hpp"
#include "shell/plugins/updater_plugin.hpp"
#include "base/worker_pool.hpp"

namespace {

using namespace critterpal;
using Clock = std::chrono::steady_clock;

// Bytes are kept as they are, line ends included. A file that cannot be opened gives an empty
// string, not an error.
std::string read_all(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// libcurl's write callback must return the number of bytes it took; any other number aborts the
// transfer. fwrite counts whole items, hence the multiplication. If 16384 bytes arrive and only
// 10000 fit on the disk, 10000 is returned and the download ends with a write error.
size_t to_file(char* data, size_t size, size_t count, void* out) {
  return std::fwrite(data, size, count, static_cast<FILE*>(out)) * size;
}

// The baseline: the same bytes over the same TLS setup, written to a file and synced.
double plain_download(const std::string& url, const std::string& roots, const std::filesystem::path& file) {
  // The clock covers opening the file, connecting, the transfer and the sync to disk, so the
  // baseline pays for durable storage too.
  const auto start = Clock::now();
  FILE* out = std::fopen(file.c_str(), "wb");
  CURL* h = curl_easy_init();
  // With NOCOPY libcurl keeps a pointer into roots, which must stay alive and unchanged until the
  // handle is cleaned up.
  curl_blob ca{.data = const_cast<char*>(roots.data()), .len = roots.size(), .flags = CURL_BLOB_NOCOPY};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &to_file);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, out);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_cleanup(h);
  // fsync covers only what the kernel already has, so the stdio buffer has to be flushed before
  // it.
  std::fflush(out);
  ::fsync(fileno(out));
  std::fclose(out);
  if (code != CURLE_OK) std::fprintf(stderr, "plain download failed: %s\n", curl_easy_strerror(code));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Turns the plugin's callback into a blocking call, whichever thread replies. The promise sits in
// this stack frame and is captured by reference; waiting on the future keeps the frame alive until
// the reply. The handler has to reply exactly once: with no reply this waits forever, and a second
// one would throw.
shell::CommandReply call(shell::Plugin& plugin, std::string_view command, const nlohmann::json& args) {
  std::promise<shell::CommandReply> done;
  auto result = done.get_future();
  plugin.handle(command, args, shell::CommandCaller{"bench", "bench", "critterpal://localhost/"},
                [&done](shell::CommandReply r) { done.set_value(std::move(r)); });
  return result.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <manifest url> <certificate file> <public key base64> <folder> [rounds]\n", argv[0]);
    return 2;
  }
  // Done before the pool is created and before the first handle, since libcurl's global setup
  // should not race with other threads.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string manifest = argv[1], roots = read_all(argv[2]), pubkey = argv[3];
  const std::filesystem::path folder = argv[4];
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 5;
  const std::filesystem::path target = folder / "critterpal";
  base::WorkerPool pool(1);
  shell::EventHub events;

  // The package's address, as the updater would find it.
  std::string package_url;
  {
    std::string text;
    // The manifest is fetched here only to learn the package's address for the baseline, outside
    // both timings.
    CURL* h = curl_easy_init();
    curl_blob ca{.data = const_cast<char*>(roots.data()), .len = roots.size(), .flags = CURL_BLOB_NOCOPY};
    curl_easy_setopt(h, CURLOPT_URL, manifest.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    // The plus sign turns the lambda into a plain function pointer. curl_easy_setopt is variadic
    // and could not take the closure object itself.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
      static_cast<std::string*>(out)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &text);
    curl_easy_perform(h);
    curl_easy_cleanup(h);
    // Text that is not JSON throws here, which ends the program before anything is measured.
    package_url = nlohmann::json::parse(text)["platforms"]["linux-x86_64"]["url"];
  }

  double plain = 0, updater = 0;
  std::uintmax_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    plain += plain_download(package_url, roots, folder / "plain-copy");
    // Each round starts from an old file for the install to replace. The temporary stream closes
    // at the end of the statement, so the text is written before the updater starts.
    std::ofstream(target) << "old";
    // A new plugin each round, so a round does not start with what an earlier plugin object holds.
    // is_newer answers true for whatever version the manifest names, so the version comparison
    // cannot stop the install.
    auto p = std::make_shared<shell::UpdaterPlugin>(
        shell::UpdaterSettings{.config = {{manifest}, pubkey},
                               .current_version = "0.0.0",
                               .is_newer = [](std::string_view) -> std::expected<bool, std::string> { return true; },
                               .executable = target,
                               .trusted_roots = roots},
        pool, events);
    // Building the plugin is not timed, but the check command is, in addition to the download and
    // install.
    const auto start = Clock::now();
    auto found = call(*p, "check", nlohmann::json::object());
    // The check gives an error, a value that is not an object when there is no update, or an
    // object whose rid names the update for the second command. The first two become an error
    // here, and the run stops below.
    auto done = found && found->is_object()
                    ? call(*p, "download_and_install", {{"rid", (*found)["rid"]}, {"onEvent", 1}})
                    : shell::CommandReply(std::unexpected(found ? "no update" : found.error()));
    updater += std::chrono::duration<double>(Clock::now() - start).count();
    if (!done) {
      std::fprintf(stderr, "update failed: %s\n", done.error().c_str());
      return 1;
    }
    bytes = std::filesystem::file_size(target);
  }
  // The last round's installed size stands for every round. 104857600 bytes over 5 rounds are 500
  // MiB; in 4 seconds of plain time that prints 125.0 MiB/s, and 5 seconds for the updater give a
  // ratio of 1.25.
  const double mib = static_cast<double>(bytes) / 1048576.0 * rounds;
  std::printf("plain libcurl download to disk: %.1f MiB/s\n", mib / plain);
  std::printf("updater download, verify, install: %.1f MiB/s\n", mib / updater);
  std::printf("ratio (updater time / plain time, aim <= 1.2): %.2f\n", updater / plain);
  return 0;
}
