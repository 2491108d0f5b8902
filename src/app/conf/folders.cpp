/*
 * Finds the user's home and derives the program's folders from it. resolve_home tries its sources
 * in order and stops at the first that works; errors of the earlier ones are dropped, so a caller
 * sees only the last one's. resolve_folders needs a home even when both XDG variables are set.
 * Only fresh_temp_home keeps state, so that later calls get the same folder.
 */
#include "app/conf/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace critterpal::app {
namespace fs = std::filesystem;

namespace {

using base::absolute_env;

std::optional<fs::path> home_from_passwd() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  // A user without an entry gives return value 0 with a null result, so both are checked. The
  // strings in pw point into buf and are copied into the path before it goes.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr) return std::nullopt;
  if (pw.pw_dir == nullptr || pw.pw_dir[0] != '/') return std::nullopt;
  return fs::path(pw.pw_dir);
}

// A per-user folder in the temporary directory; refused when someone else owns it or can enter it.
std::expected<fs::path, std::string> private_temp_home(const base::EnvLookup& env) {
  fs::path tmp = base::absolute_env(env, "TMPDIR").value_or("/tmp");
  fs::path dir = tmp / ("critterpal-home-" + std::to_string(getuid()));
  // A folder left by an earlier run is accepted here and judged by the checks below.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("cannot create " + dir.string() + ": " + std::strerror(errno));
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) return std::unexpected("cannot inspect " + dir.string());
  // lstat does not follow a link, so a link fails S_ISDIR. Mode 0750 is refused because 0750 &
  // 0077 is 0050; 0700 passes.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
    return std::unexpected("refusing unsafe home folder " + dir.string());
  return dir;
}

// A fresh private folder made once per process, for when the per-user folder is taken by someone else.
std::expected<fs::path, std::string> fresh_temp_home(const base::EnvLookup& env) {
  static std::mutex mutex;
  static std::optional<fs::path> made;
  // Held across mkdtemp, so two threads arriving together share one folder. A failure leaves made
  // empty and the next call tries again.
  std::lock_guard lock(mutex);
  if (made) return *made;
  fs::path tmp = base::absolute_env(env, "TMPDIR").value_or("/tmp");
  std::string templ = (tmp / ("critterpal-home-" + std::to_string(getuid()) + "-XXXXXX")).string();
  if (mkdtemp(templ.data()) == nullptr)
    return std::unexpected("cannot create a private folder in " + tmp.string() + ": " + std::strerror(errno));
  made = fs::path(templ);
  return *made;
}

}  // namespace

std::expected<fs::path, std::string> resolve_home(const base::EnvLookup& env) {
  if (auto home = base::absolute_env(env, "HOME")) return *home;
  if (auto home = home_from_passwd()) return *home;
  if (auto home = private_temp_home(env)) return *home;
  return fresh_temp_home(env);
}

std::expected<Folders, std::string> resolve_folders(const base::EnvLookup& env) {
  auto home = resolve_home(env);
  if (!home) return std::unexpected(home.error());
  Folders f;
  f.home = *home;
  f.config_base = base::absolute_env(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
  f.config_dir = f.config_base / kProductFolder;
  f.legacy_dir = f.config_base / kLegacyFolder;
  fs::path data_base = base::absolute_env(env, "XDG_DATA_HOME").value_or(*home / ".local" / "share");
  f.app_data_dir = data_base / kIdentifier;
  return f;
}

}  // namespace critterpal::app
