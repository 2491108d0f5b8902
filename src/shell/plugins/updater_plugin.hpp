// The updater service for the pages: "plugin:updater|check" and "plugin:updater|download_and_install".
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/event_hub.hpp"
#include "shell/bridge/plugin.hpp"
#include "shell/plugins/updater/release_manifest.hpp"
#include "shell/plugins/updater/update_transfer.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

// The built-in updater section: {"endpoints": [https address], "pubkey": base64 of the minisign key file}.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};
std::expected<UpdaterConfig, std::string> parse_updater_config(const nlohmann::json& section);

struct UpdaterSettings {
  UpdaterConfig config;
  std::string current_version;
  // Whether the manifest's version is newer than the running one; an error when it is no version.
  std::function<std::expected<bool, std::string>(std::string_view)> is_newer;
  std::filesystem::path executable;  // the program file's real path, taken at start-up
  std::string trusted_roots;         // PEM certificates the transfers trust
  long connect_timeout_secs = 15;
  long stall_secs = 60;
  // Coalesces progress events so a fast download does not flood the page.
  std::chrono::milliseconds progress_interval{50};
};

// check replies null (no newer version) or {"rid", "currentVersion", "version", "date"?, "body"?}.
// download_and_install takes {"rid", "onEvent": page callback id} and replies null once installed; the
// callback gets {"event": "Started", "data": {"contentLength"?}}, {"event": "Progress", "data": {"chunkLength"}}
// (adding up to the bytes written) and, once the signature holds for the bytes on disk, {"event": "Finished"}.
// One install runs at a time, and once one is in place every further request is refused until the restart.
class UpdaterPlugin final : public Plugin, public std::enable_shared_from_this<UpdaterPlugin> {
 public:
  UpdaterPlugin(UpdaterSettings settings, base::WorkerPool& pool, EventHub& events);

  std::string_view name() const override { return "updater"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;
  // Ends a running transfer (the program is quitting); the installed program stays as it was.
  void cancel() { cancel_ = true; }

 private:
  CommandReply check();
  CommandReply download_and_install(long long rid, const std::function<void(const nlohmann::json&)>& emit);

  UpdaterSettings settings_;
  base::WorkerPool& pool_;
  EventHub& events_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  long long next_rid_ = 1;
  // The last newer release found: its rid, version and package.
  struct Checked {
    long long rid;
    std::string version;
    UpdatePackage package;
  };
  std::optional<Checked> checked_;
  // The version put in place of the program file in this run; the running process is still the old one.
  std::optional<std::string> installed_;
};

}  // namespace critterpal::shell
