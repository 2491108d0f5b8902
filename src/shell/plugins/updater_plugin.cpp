/*
 * Answers the check and download_and_install commands from a worker pool. A check fetches the
 * release manifest and, if it names a newer version, remembers the release under a new rid. An
 * install takes that rid, checks the signature's header and version, streams the package into a
 * staged file, verifies that file and puts it in place of the program. busy_ admits one install at
 * a time, mutex_ guards the remembered release and the installed version, and cancel_ stops the
 * transfers of both commands.
 */
#include "shell/plugins/updater_plugin.hpp"

#include <chrono>

#include <spdlog/spdlog.h>

#include "shared/error_codes.hpp"
#include "shell/plugins/updater/minisign.hpp"
#include "shell/plugins/updater/staged_install.hpp"

namespace critterpal::shell {
using nlohmann::json;

// Only a section that is not an object is an error. A missing or wrongly typed field stays empty
// and entries that are not strings are dropped, so ["a", 5] yields one endpoint; an empty list is
// reported later, by check.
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

// The cleanup task copies the path instead of holding the plugin, because shared_from_this cannot
// be used before construction ends.
UpdaterPlugin::UpdaterPlugin(UpdaterSettings settings, base::WorkerPool& pool, EventHub& events)
    : settings_(std::move(settings)), pool_(pool), events_(events) {
  // A new program file left by an install killed before its rename is as large as the program: it goes at start.
  if (!settings_.executable.empty())
    pool_.submit([executable = settings_.executable] {
      if (const std::size_t removed = remove_stale_staged_files(executable); removed > 0)
        spdlog::info("removed {} unfinished update files beside the program", removed);
    });
}

// False means the command is unknown and reply was not used. Malformed arguments and a busy
// installer are answered at once and still return true; the other replies come from a pool task.
bool UpdaterPlugin::handle(std::string_view command, const json& args, const CommandCaller& caller, ReplyFn reply) {
  if (command == "check") {
    pool_.submit([self = shared_from_this(), reply = std::move(reply)] {
      CommandReply checked = self->check();
      if (!checked) spdlog::warn("update check failed: {}", checked.error());
      reply(std::move(checked));
    });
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
  // The flag is taken here and not in the task, so two requests in quick succession cannot both be
  // queued.
  if (!busy_.compare_exchange_strong(idle, true)) {
    reply(std::unexpected(CommandError("update already in progress", error_code::kUpdateInProgress)));
    return true;
  }
  const long long id = rid->get<long long>(), callback = channel->get<long long>();
  pool_.submit([self = shared_from_this(), id, callback, label = caller.window_label, reply = std::move(reply)] {
    auto emit = [&](const json& event) { self->events_.send_to_callback(label, callback, event); };
    CommandReply outcome = self->download_and_install(id, emit);
    // Cleared before the reply, so a page that retries as soon as it gets its answer is not
    // refused as busy.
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
    // Only a failed fetch moves on to the next endpoint; an answer that does not parse ends the
    // check.
    if (!manifest) return std::unexpected(manifest.error());
    auto newer = settings_.is_newer(manifest->version);
    if (!newer)
      return std::unexpected(CommandError("the update endpoint's release manifest is not valid: its version is not a "
                                          "semantic version",
                                          error_code::kUpdateServiceUnavailable));
    if (!*newer) {
      spdlog::info("update check: {} is the latest release", settings_.current_version);
      return json(nullptr);
    }
    // Asked only once the version is known to be newer, so a system without a package still hears
    // that it is up to date.
    if (!manifest->package)
      return std::unexpected(CommandError(std::string("the new release has no package for this system (") +
                                              kUpdatePlatform + ")",
                                          error_code::kUpdateNoPackage));
    std::lock_guard lock(mutex_);
    const long long rid = next_rid_++;
    // Replaces the previous find: after a second check hands out rid 2, a request with rid 1 is
    // refused as not checked.
    checked_ = Checked{rid, manifest->version, *manifest->package};
    spdlog::info("update check: version {} is available (this is {})", manifest->version, settings_.current_version);
    json reply{{"rid", rid}, {"currentVersion", settings_.current_version}, {"version", manifest->version}};
    if (manifest->pub_date) reply["date"] = *manifest->pub_date;
    if (manifest->notes) reply["body"] = *manifest->notes;
    return reply;
  }
  return std::unexpected(last_error);
}

namespace {
// Every refusal of an update is one line in the log and a code the pages translate.
std::unexpected<CommandError> refused(const std::string& text, std::string_view code) {
  spdlog::warn("update refused: {}", text);
  return std::unexpected(CommandError(text, code));
}
}  // namespace

CommandReply UpdaterPlugin::download_and_install(long long rid, const std::function<void(const json&)>& emit) {
  std::optional<Checked> release;
  std::optional<std::string> installed;
  {
    // The release is copied so that the lock is not held through the download; a check that runs
    // meanwhile may replace checked_ without changing this install.
    std::lock_guard lock(mutex_);
    if (checked_ && checked_->rid == rid) release = checked_;
    installed = installed_;
  }
  // The program file is already the new release: a second download would replace it again for nothing.
  if (installed)
    return refused("update " + *installed + " is already installed: CritterPal runs it after its restart",
                   error_code::kUpdateInstalled);
  if (!release)
    return std::unexpected(CommandError("no such update: check for updates first", error_code::kUpdateNotChecked));
  const UpdatePackage& package = release->package;
  // Refused before a byte is fetched: where the file cannot be replaced, and what could never verify.
  if (auto folder = check_install_folder(settings_.executable); !folder)
    return refused(folder.error(), error_code::kUpdateCannotReplace);
  auto key = parse_minisign_public_key(settings_.config.pubkey);
  if (!key) return refused(key.error(), error_code::kUpdateSignatureRefused);
  auto signature = parse_minisign_signature(package.signature);
  if (!signature) return refused(signature.error(), error_code::kUpdateSignatureRefused);
  MinisignVerifier verifier(*key, std::move(*signature));
  if (auto header = verifier.check_header(); !header) return refused(header.error(), error_code::kUpdateSignatureRefused);
  // The manifest is not signed: only a version named in the signed comment keeps an older package from passing
  // as this release.
  const auto named = verifier.signed_version();
  if (!named)
    return refused("the update's signature names no version, so it cannot show that the package is " + release->version,
                   error_code::kUpdateSignatureVersion);
  // Compared as text, so "1.4" and "1.4.0" do not match.
  if (*named != release->version)
    return refused("the update's signature is for version " + *named + ", not for " + release->version,
                   error_code::kUpdateSignatureVersion);

  // Must come before begin creates this install's own file; busy_ ensures that no other install of
  // this plugin is writing one.
  remove_stale_staged_files(settings_.executable);
  spdlog::info("update {}: download started", release->version);
  auto staged = StagedInstall::begin(settings_.executable);
  if (!staged) return refused(staged.error(), error_code::kUpdateCannotReplace);

  using Clock = std::chrono::steady_clock;
  std::uint64_t pending = 0;
  Clock::time_point last_sent = Clock::now();
  // Sends the bytes gathered since the last event as one. With a 50 ms interval, chunks of 262144
  // bytes arriving 10, 30 and 55 ms after the start give a single Progress of 786432.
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
  // A size named by the manifest serves as the ceiling, so a larger package is stopped during the
  // transfer; without one the limit is 512 MiB.
  auto received = download_package(package.url, package.size.value_or(kDefaultMaxPackageBytes), limits, sink);
  if (!received) return refused(received.error(), received.error().code);
  // Catches the short package that the ceiling lets through, such as 900 bytes received for a
  // named size of 1000.
  if (package.size && *received != *package.size)
    return refused("the update package does not have the size its release names", error_code::kUpdateSizeMismatch);
  // Sends what came in since the last event, so the chunk lengths add up to the bytes received.
  flush();
  spdlog::info("update {}: downloaded {} bytes, checking its signature", release->version, *received);
  if (auto verified = verifier.verify_file(staged->fd()); !verified)
    return refused(verified.error(), error_code::kUpdateSignatureRefused);
  // Means verified, not installed: the next step can still fail, and the reply carries the final
  // result.
  emit(json{{"event", "Finished"}});
  if (auto replaced = staged->install(); !replaced) return refused(replaced.error(), error_code::kUpdateInstallFailed);
  {
    // Set only after a successful install. After a failure it stays empty and checked_ is kept, so
    // the same rid can be tried again.
    std::lock_guard lock(mutex_);
    installed_ = release->version;
  }
  spdlog::info("update {}: installed in place of the program, which restarts next", release->version);
  return json(nullptr);
}

}  // namespace critterpal::shell
