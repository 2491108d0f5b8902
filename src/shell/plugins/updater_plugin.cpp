#include "shell/plugins/updater_plugin.hpp"

#include <chrono>

#include <spdlog/spdlog.h>

#include "shared/error_codes.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/staged_install.hpp"

namespace critterpal::shell {
using nlohmann::json;

std::expected<UpdaterConfig, std::string> parse_updater_config(const json& section) {
  UpdaterConfig config;
  if (!section.is_object()) return std::unexpected("the updater settings are not an object");
  const auto endpoints = section.find("endpoints");
  if (endpoints != section.end() && endpoints->is_array())
    for (const auto& e : *endpoints)
      if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
  const auto pubkey = section.find("pubkey");
  if (pubkey != section.end() && pubkey->is_string()) config.pubkey = pubkey->get<std::string>();
  return config;
}

UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, base::WorkerPool& pool, EventHub& events)
    : settings_(std::move(settings)), pool_(pool), events_(events) {
  // A new program file left by an install killed before its rename is as large as the program: it goes at start.
  if (!settings_.executable.empty())
    pool_.submit([executable = settings_.executable] {
      if (const std::size_t removed = remove_stale_staged_files(executable); removed > 0)
        spdlog::info("removed {} unfinished update files beside the program", removed);
    });
}

bool UpdaterPlugin::handle(std::string_view command, const json& args, const CommandCaller& caller, ReplyFn reply) {
  if (command == "check") {
    pool_.submit([self = shared_from_this(), reply = std::move(reply)] { reply(self->check()); });
    return true;
  }
  if (command != "download_and_install") return false;
  const auto rid = args.find("rid");
  const auto channel = args.find("onEvent");
  if (rid == args.end() || !rid->is_number_integer() || channel == args.end() || !channel->is_number_integer()) {
    reply(std::unexpected("download_and_install needs the update's rid and an onEvent callback"));
    return true;
  }
  // One writer on the program file and one restart: a second request waits for nothing and is refused.
  bool idle = false;
  if (!busy_.compare_exchange_strong(idle, true)) {
    reply(std::unexpected("update already in progress"));
    return true;
  }
  const long long id = rid->get<long long>(), callback = channel->get<long long>();
  pool_.submit([self = shared_from_this(), id, callback, label = caller.window_label, reply = std::move(reply)] {
    auto emit = [&](const json& event) { self->events_.send_to_callback(label, callback, event); };
    CommandReply outcome = self->download_and_install(id, emit);
    self->busy_ = false;
    reply(std::move(outcome));
  });
  return true;
}

CommandReply UpdaterPlugin::check() {
  const TransferLimits limits{settings_.trusted_roots, settings_.connect_timeout_secs, settings_.stall_secs, &cancel_};
  if (settings_.config.endpoints.empty())
    return std::unexpected(CommandError("no update endpoint is configured", error_code::kUpdateServiceUnavailable));
  // One address today; the first that answers with a manifest decides.
  CommandError last_error;
  for (const auto& endpoint : settings_.config.endpoints) {
    auto text = fetch_manifest_text(endpoint, limits);
    if (!text) {
      last_error = text.error();
      continue;
    }
    auto manifest = parse_release_manifest(*text);
    if (!manifest) return std::unexpected(manifest.error());
    auto newer = settings_.is_newer(manifest->version);
    if (!newer)
      return std::unexpected(CommandError("the update endpoint's release manifest is not valid: its version is not a "
                                          "semantic version",
                                          error_code::kUpdateServiceUnavailable));
    if (!*newer) return json(nullptr);
    if (!manifest->package)
      return std::unexpected(std::string("the new release has no package for this system (") + kUpdatePlatform + ")");
    std::lock_guard lock(mutex_);
    const long long rid = next_rid_++;
    checked_ = Checked{rid, manifest->version, *manifest->package};
    json reply{{"rid", rid}, {"currentVersion", settings_.current_version}, {"version", manifest->version}};
    if (manifest->pub_date) reply["date"] = *manifest->pub_date;
    if (manifest->notes) reply["body"] = *manifest->notes;
    return reply;
  }
  return std::unexpected(last_error);
}

CommandReply UpdaterPlugin::download_and_install(long long rid, const std::function<void(const json&)>& emit) {
  std::optional<Checked> release;
  {
    std::lock_guard lock(mutex_);
    if (checked_ && checked_->rid == rid) release = checked_;
  }
  if (!release) return std::unexpected("no such update: check for updates first");
  const UpdatePackage& package = release->package;
  // Refused before a byte is fetched: where the file cannot be replaced, and what could never verify.
  if (auto folder = check_install_folder(settings_.executable); !folder) return std::unexpected(folder.error());
  auto key = parse_minisign_public_key(settings_.config.pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(package.signature);
  if (!signature) return std::unexpected(signature.error());
  MinisignVerifier verifier(*key, std::move(*signature));
  if (auto header = verifier.check_header(); !header) return std::unexpected(header.error());
  // A signature that names its release's version cannot pass an older package off as this release.
  if (auto named = verifier.signed_version(); named && *named != release->version)
    return std::unexpected("the update's signature is for version " + *named + ", not for " + release->version);

  remove_stale_staged_files(settings_.executable);
  auto staged = StagedInstall::begin(settings_.executable);
  if (!staged) return std::unexpected(staged.error());

  using Clock = std::chrono::steady_clock;
  std::uint64_t pending = 0;
  Clock::time_point last_sent = Clock::now();
  auto flush = [&] {
    if (pending == 0) return;
    emit(json{{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
    pending = 0;
    last_sent = Clock::now();
  };
  DownloadSink sink{
      .started =
          [&](std::optional<std::uint64_t> length) {
            json data = json::object();
            if (length) data["contentLength"] = *length;
            emit(json{{"event", "Started"}, {"data", data}});
          },
      .chunk =
          [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
            if (auto written = staged->write(bytes); !written) return written;
            pending += bytes.size();
            if (Clock::now() - last_sent >= settings_.progress_interval) flush();
            return {};
          },
  };
  const TransferLimits limits{settings_.trusted_roots, settings_.connect_timeout_secs, settings_.stall_secs, &cancel_};
  auto received = download_package(package.url, package.size.value_or(kDefaultMaxPackageBytes), limits, sink);
  if (!received) return std::unexpected(received.error());
  if (package.size && *received != *package.size)
    return std::unexpected("the update package does not have the size its release names");
  flush();
  if (auto verified = verifier.verify_file(staged->fd()); !verified) return std::unexpected(verified.error());
  emit(json{{"event", "Finished"}});
  if (auto installed = staged->install(); !installed) return std::unexpected(installed.error());
  return json(nullptr);
}

}  // namespace critterpal::shell
