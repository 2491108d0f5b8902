// One running program per user and machine: an exclusive lock on a file in a per-user folder, taken before the
// program writes anything, and a FIFO beside it through which a later start asks the running program to show
// its settings window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/beneath.hpp"
#include "base/env_lookup.hpp"

namespace critterpal::app {

inline constexpr const char* kInstanceLockFile = "instance.lock";
inline constexpr const char* kInstanceRequestsFile = "instance.requests";
// Requests read at one wake-up of the main loop: a writer that never stops cannot hold it.
inline constexpr std::size_t kInstanceRequestSlice = 4096;

// A folder that may hold the lock; `create_parents` false: its parent must already be there.
struct InstanceFolder {
  std::filesystem::path path;
  bool create_parents = true;
};

// In order: $XDG_RUNTIME_DIR/CritterPal when that folder is set, absolute, a folder and the user's own (per user and
// per machine, never synced or shared over a network), then the configuration folder.
std::vector<InstanceFolder> instance_folders(const std::filesystem::path& config_dir,
                                             const base::EnvLookup& env = base::process_env());

// Held for the life of the process; the kernel lets go of it however the process ends.
class InstanceLock {
 public:
  InstanceLock(std::filesystem::path folder, base::FileHandle lock, base::FileHandle requests,
               std::vector<std::string> notes)
      : folder_(std::move(folder)), lock_(std::move(lock)), requests_(std::move(requests)), notes_(std::move(notes)) {}
  const std::filesystem::path& folder() const { return folder_; }
  // The requests FIFO's read end, readable while a request waits; -1 when the FIFO could not be made.
  int requests_fd() const { return requests_.get(); }
  // Reads at most kInstanceRequestSlice bytes of the requests waiting; true when one of them asked for the
  // settings window.
  bool take_settings_requests();
  // What the claim met on its way and mended or passed (a file moved aside, a folder that could not hold the lock),
  // for the log once it is open.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::filesystem::path folder_;
  base::FileHandle lock_;
  base::FileHandle requests_;
  std::vector<std::string> notes_;
};

struct InstanceRefused {
  bool another_runs = false;  // false: no folder could hold the lock, and `error` says why for each
  std::string error;
  std::filesystem::path folder;  // where the running program holds the lock
};

// Takes the lock without waiting in the first folder that can hold one, creating the folder when missing. A link, a
// folder or anything but a regular file where the lock or the FIFO belongs is moved aside beneath its folder.
std::expected<InstanceLock, InstanceRefused> claim_instance(const std::vector<InstanceFolder>& folders);
// The same with one folder, created with its parents.
std::expected<InstanceLock, InstanceRefused> claim_instance(const std::filesystem::path& folder);

// From a start beside a running program: asks it to show its settings window through the FIFO in `folder`. False
// when nothing reads the FIFO (the running program is still starting).
bool ask_running_instance_for_settings(const std::filesystem::path& folder);

}  // namespace critterpal::app
