/*
 * Turns entry names into paths below the configuration folder and, on the way, brings an entry
 * over from the legacy folder when nothing has its name yet. combine_config_path checks a name and
 * hands it to config_file_path, which looks for the target and calls migrate_from_legacy if it is
 * absent. Asking for a path can therefore create files. A copy that fails is reported, and the
 * next lookup tries it again while the name is still free.
 */
#include "app/conf/config_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ranges>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/conf/settings_file.hpp"
#include "app/target_log.hpp"
#include "base/atomic_file.hpp"
#include "base/store_text.hpp"
#include "base/beneath.hpp"
#include "base/utf8_lossy.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Without any usable home, a base under which nothing can be created, so no foreign folder is read or written.
constexpr const char* kUnusableConfigBase = "/dev/null/.config";


std::string slashes_forward(std::string text) {
  std::ranges::replace(text, '\\', '/');
  return text;
}

// Anything at the name counts, a dangling link too: it is never written through.
bool has_metadata(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// A legacy settings.json from a Chinese system said "en" where it meant "follow the system".
void fix_up_legacy_language(const fs::path& file) {
  auto read = read_settings_document(file, LeadingMarks::Kept);
  // An unreadable, absent or non-object document ends the fix-up here and leaves the copied file
  // as it is.
  if (!read || !*read || !(*read)->is_object()) return;
  json& doc = **read;
  auto app = doc.find("app");
  if (app == doc.end() || !app->is_object()) return;
  auto language = app->find("language");
  // A value that is not a text also differs from "en" and is kept. "en" becomes "auto", which
  // load_settings reads as the system language.
  if (language == app->end() || *language != "en") return;
  *language = "auto";
  if (auto written = base::write_file_atomically(file, base::store_file_text(doc)); !written)
    log_with_target(spdlog::level::warn, kConfLogTarget, "Could not store the language fix-up: " + written.error());
}

void migrate_from_legacy(const fs::path& target, std::string_view name, const base::EnvLookup& env) {
  const fs::path legacy_dir = legacy_config_dir(env);
  const fs::path legacy = legacy_dir / name;
  if (!has_metadata(legacy)) return;
  const fs::path config = config_dir(env);
  const fs::path rest = fs::path(name).lexically_normal();
  // Only a regular file is copied, opened beneath the legacy folder without crossing a link, and
  // written beneath the configuration folder the same way.
  auto bytes = base::read_beneath(base::BeneathPath{legacy_dir, rest}, base::kMaxStoredFileBytes);
  // The outer result carries a read error; the inner one is empty when the file went away after
  // has_metadata saw it.
  if (!bytes || !*bytes) {
    std::fprintf(stderr, "Error migrating legacy config %s to %s: %s\n", legacy.c_str(), target.c_str(),
                 bytes ? "it vanished" : bytes.error().c_str());
    return;
  }
  std::error_code ec;
  fs::create_directories(config, ec);
  // For "a/b.json" the parent made here is "a", for "settings.json" it is empty. An error from
  // create_directories comes first, so nothing is tried below a base that failed.
  auto made = ec ? std::expected<void, std::string>(std::unexpected(ec.message()))
                 : base::mkdir_beneath(base::BeneathPath{config, rest.parent_path()}, true);
  if (!made) {
    std::fprintf(stderr, "Error creating config dir %s: %s\n", target.parent_path().c_str(), made.error().c_str());
    return;
  }
  struct stat st{};
  std::optional<unsigned> mode;
  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. If lstat
  // fails, no mode is passed on.
  if (::lstat(legacy.c_str(), &st) == 0) mode = st.st_mode & 07777;  // copied with the file, as before
  if (auto written = base::write_beneath(base::BeneathPath{config, rest}, **bytes, false, mode); !written) {
    std::fprintf(stderr, "Error migrating legacy config %s to %s: %s\n", legacy.c_str(), target.c_str(),
                 written.error().c_str());
    return;
  }
  // Has to follow the write, since it edits the copy at target; the legacy file keeps its "en".
  if (name == "settings.json" && system_language(env) == "zh") fix_up_legacy_language(target);
  log_with_target(spdlog::level::info, kConfLogTarget,
                  "Migrated legacy config " + legacy.string() + " to " + target.string());
}

}  // namespace

fs::path config_base_dir(const base::EnvLookup& env) {
  auto folders = resolve_folders(env);
  return folders ? folders->config_base : fs::path(kUnusableConfigBase);
}

fs::path config_dir(const base::EnvLookup& env) { return config_base_dir(env) / kProductFolder; }

fs::path legacy_config_dir(const base::EnvLookup& env) { return config_base_dir(env) / kLegacyFolder; }

std::string system_language(const base::EnvLookup& env) {
  auto lang = env("LANG");
  if (!lang || !base::is_valid_utf8(*lang)) return "en";
  std::string lower = *lang;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // "zh_TW.UTF-8" gives "zh", "JA_jp" gives "ja", and "de_DE.UTF-8" falls through to "en".
  if (lower.starts_with("zh")) return "zh";
  if (lower.starts_with("ja")) return "ja";
  return "en";
}

std::string config_file_path(std::string_view name, const base::EnvLookup& env) {
  fs::path target = config_dir(env) / name;
  if (!has_metadata(target)) migrate_from_legacy(target, name, env);
  return slashes_forward(target.string());
}

std::expected<std::string, std::string> combine_config_path(std::string_view name, const base::EnvLookup& env) {
  // Backslashes are turned first, so "..\x" is split as "../x" and meets the ".." check below.
  std::string normalised = slashes_forward(std::string(name));
  // A NUL would end the path early in calls that take a C string, such as lstat.
  if (normalised.find('\0') != std::string::npos)
    return std::unexpected("config name contains a NUL character: " + base::utf8_lossy(name.substr(0, name.find('\0'))));
  if (normalised.starts_with('/')) return std::unexpected("config name must be relative: " + std::string(name));
  // Whole components are compared: "a/../b" is refused, while "a..b" passes.
  for (auto part : normalised | std::views::split('/'))
    if (std::string_view(part.begin(), part.end()) == "..")
      return std::unexpected("config name must not contain '..': " + std::string(name));
  return config_file_path(normalised, env);
}

}  // namespace critterpal::app
