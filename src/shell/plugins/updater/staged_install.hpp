// Installing a new program file in place: a private file beside the executable, renamed over it at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace critterpal::shell {

// The program's folder must be writable by this user; a package-manager install (a folder the user cannot
// write, or one under /usr outside /usr/local) is refused.
std::expected<void, std::string> check_install_folder(const std::filesystem::path& executable);

class StagedInstall {
 public:
  // An unnamed private file (mode 0600) in the executable's folder; a named one where the file system has none.
  static std::expected<StagedInstall, std::string> begin(const std::filesystem::path& executable);
  StagedInstall(StagedInstall&& other) noexcept;
  StagedInstall& operator=(StagedInstall&&) = delete;
  ~StagedInstall();  // not installed: the partial file goes, the installed program is untouched

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Synced, made executable, renamed over the executable, and the folder synced.
  std::expected<void, std::string> install();

 private:
  StagedInstall(std::filesystem::path executable, int fd, std::filesystem::path named);
  std::filesystem::path executable_;
  int fd_ = -1;
  std::filesystem::path named_;  // empty for an unnamed file
  bool installed_ = false;
};

// Leftovers of an install that was killed between naming its file and the rename: regular files of this user
// named after the executable by a process that no longer runs. A link, a folder, another user's file and a
// running install's file stay. Returns how many went.
std::size_t remove_stale_staged_files(const std::filesystem::path& executable);

}  // namespace critterpal::shell
