// File work below a trusted folder that never crosses a link or leaves the folder, even when names
// below it are swapped for links between a check and the use.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace critterpal::base {

// A trusted folder (opened as it is, links and all) and a relative path below it ("" for the folder).
struct BeneathPath {
  std::filesystem::path root;
  std::filesystem::path rest;
  std::filesystem::path full() const { return rest.empty() ? root : root / rest; }
};

// The folder `file` lies in as the root: for files the program itself names.
BeneathPath beside(const std::filesystem::path& file);

// Owns one file descriptor.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Opens root/rest with `flags` (O_CLOEXEC and O_NOFOLLOW added); fails with ELOOP on any link below
// the root and EXDEV on a way out of it. The error is an errno value.
std::expected<FileHandle, int> open_beneath(const BeneathPath& path, int flags, unsigned mode = 0);

// Why a file could not be read: it is no file of ours to read (a link, a FIFO, a device, a folder, a file
// with other hard links, one over the cap), or the system refused (permissions, an I/O error).
struct ReadFailure {
  bool unusable = false;
  std::string text;
};

// The bytes of a regular file with no other hard links, opened without blocking; nothing when it is missing.
std::expected<std::optional<std::string>, ReadFailure> read_regular_beneath(const BeneathPath& path,
                                                                           std::size_t max_bytes);
// The same with the failure as its text.
std::expected<std::optional<std::string>, std::string> read_beneath(const BeneathPath& path, std::size_t max_bytes);

// Whether anything (a link too) has that name.
std::expected<bool, std::string> exists_beneath(const BeneathPath& path);

// Replaces the file whole (temporary file beside it, renamed over it: a link of that name is
// replaced, never written through), or with `append` adds to the end of a regular file (creating it).
// A regular file with other hard links is refused either way: its content is shared with a name elsewhere.
// The folder must exist. A failed write leaves the old file and no temporary file.
// `mode` (else the old file's, else a new file's) is the mode of a replaced file.
std::expected<void, std::string> write_beneath(const BeneathPath& path, std::string_view bytes, bool append = false,
                                               std::optional<unsigned> mode = std::nullopt);

// Creates the folder (and with `recursive` each missing one above it below the root).
std::expected<void, std::string> mkdir_beneath(const BeneathPath& path, bool recursive);

// Removes a file, a link or an empty folder; with `recursive` a folder and everything in it.
std::expected<void, std::string> remove_beneath(const BeneathPath& path, bool recursive);

// Renames one name below the root to another below the same root; a link is renamed, never followed.
// Without `replace` an existing `to` is an error (EEXIST in the text) and stays.
std::expected<void, std::string> rename_beneath(const BeneathPath& from, const BeneathPath& to, bool replace = true);

// Renames what is at `path` (a link as the link) to "{name}.bad-{ms}" beside it, a new name never taken, so that a
// file the program cannot use is kept for the user; returns the new name.
std::expected<std::string, std::string> move_aside_beneath(const BeneathPath& path);

// The temporary files write_beneath leaves when the process dies mid-write: ".{name}.tmp-XXXXXX".
bool is_stale_temporary_name(std::string_view name);
// Removes such files in `folder` and the folders below it (to `depth` levels, never through a link);
// returns how many.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder, int depth = 3);

}  // namespace critterpal::base
