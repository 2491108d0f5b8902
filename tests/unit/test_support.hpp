// Small helpers the unit tests share: fake environments, real files, throw-away folders, a captured log, plugin calls.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "app/target_log.hpp"
#include "shell/pages/asset_hash.hpp"
#include "shell/pages/asset_table.hpp"
#include "base/env_lookup.hpp"
#include "shell/pages/perfect_hash_builder.hpp"
#include "shell/bridge/plugin.hpp"

namespace base = critterpal::base;

namespace critterpal::test {

// Under the address sanitizer a child forked while another thread of the test allocates can inherit the
// sanitizer's allocator lock held and wait on it for good; such death tests run on the plain build only.
inline constexpr bool kForkBesideThreadsMayHang =
#ifdef __SANITIZE_ADDRESS__
    true;
#else
    false;
#endif

// An environment holding exactly the given variables.
inline base::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The whole content of a file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes a file byte for byte, making its parent folders first.
inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh private folder made with mkdtemp, removed with everything in it when the owner goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix) {
    std::string templ = (std::filesystem::path(::testing::TempDir()) / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed for " << templ;
      return;
    }
    path_ = templ;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// While it lives, the program's loggers (the default one and one per target) record "[name] text" lines at
// info and above here; the loggers before it come back afterwards.
class CapturedLog {
 public:
  CapturedLog() {
    previous_.push_back(spdlog::default_logger());
    for (std::size_t i = 1; i < app::kLogTargets.size(); ++i) previous_.push_back(spdlog::get(app::kLogTargets[i]));
    app::install_loggers({std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)}, "[%n] %v");
  }
  ~CapturedLog() {
    for (std::size_t i = 0; i < app::kLogTargets.size(); ++i) {
      spdlog::drop(app::kLogTargets[i]);
      if (!previous_[i]) continue;
      if (i == 0) spdlog::set_default_logger(previous_[i]);
      else spdlog::register_logger(previous_[i]);
    }
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // Every line recorded so far.
  std::string str() const { return out_.str(); }
  void clear() { out_.str(""); }

 private:
  std::ostringstream out_;
  std::vector<std::shared_ptr<spdlog::logger>> previous_;
};

// The caller a page of the given window and address appears as.
inline shell::CommandCaller page_caller(std::string window, std::string url = "critterpal://localhost/") {
  return shell::CommandCaller{.window_label = window, .webview_label = window, .page_url = std::move(url)};
}

// The bound of every wait in these tests: a busy two-core machine runs them many times slower than a quiet one.
inline constexpr std::chrono::seconds kWaitBound{60};

// Whether `future` became ready within the bound; a test failure naming `what` when not.
template <typename T>
bool ready_in_time(const std::future<T>& future, std::string_view what) {
  if (future.wait_for(kWaitBound) == std::future_status::ready) return true;
  ADD_FAILURE() << what << ": nothing within " << kWaitBound.count() << " s";
  return false;
}

// Polls `done` until it holds, or fails the test naming `what` once the bound has passed; returns whether it held.
template <typename Condition>
bool poll_until(Condition done, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << what << ": not within " << kWaitBound.count() << " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs one plugin command and waits for its reply, on whatever thread the plugin answers.
inline shell::CommandReply call(shell::Plugin& plugin, std::string_view command,
                                const nlohmann::json& args = nlohmann::json::object(),
                                const shell::CommandCaller& caller = page_caller("main")) {
  // Shared with the reply, which may still come after the wait gave up.
  auto done = std::make_shared<std::promise<shell::CommandReply>>();
  auto result = done->get_future();
  bool handled = plugin.handle(command, args, caller, [done](shell::CommandReply r) { done->set_value(std::move(r)); });
  EXPECT_TRUE(handled) << command;
  if (!ready_in_time(result, "the reply to " + std::string(command))) return std::unexpected("no reply");
  return result.get();
}

// The error text of a reply, or a marker naming the value it held instead.
inline std::string error_of(const shell::CommandReply& r) { return r ? "<ok: " + r->dump() + ">" : std::string(r.error()); }

inline std::string as_string(const shell::Bytes& b) { return {b.begin(), b.end()}; }

// The policy source for some bytes: "'sha256-<standard base64 with padding>'".
inline std::string sha256_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// A hand-made table over caller-owned storage, placed with the generator's own algorithm.
struct HandTable {
  std::vector<shell::AssetEntry> entries;
  std::vector<shell::Displacement> displacements;
  std::uint64_t hash_key = 0;

  explicit HandTable(std::vector<shell::AssetEntry> input) {
    std::vector<std::string_view> keys;
    for (const auto& e : input) keys.push_back(e.key);
    const std::vector<std::vector<std::string_view>> sets{keys};
    hash_key = *shell::find_shared_hash_key(sets);
    const auto layout = *shell::place_keys(keys, hash_key);
    displacements = layout.displacements;
    for (std::size_t k : layout.slot_to_key) entries.push_back(input[k]);
  }
  shell::AssetTable table() const { return shell::AssetTable{hash_key, {displacements, entries}, {}, {}}; }
};

}  // namespace critterpal::test
