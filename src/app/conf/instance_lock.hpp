// One running program per user: an exclusive lock on a file in the configuration folder, taken before the
// program writes anything, and a FIFO beside it through which a later start asks the running program to show
// its settings window.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/beneath.hpp"

namespace critterpal::app {

inline constexpr const char* kInstanceLockFile = "instance.lock";
inline constexpr const char* kInstanceRequestsFile = "instance.requests";

// Held for the life of the process; the kernel lets go of it however the process ends.
class InstanceLock {
 public:
  InstanceLock(base::FileHandle lock, base::FileHandle requests) : lock_(std::move(lock)), requests_(std::move(requests)) {}
  // The requests FIFO's read end, readable while a request waits; -1 when the FIFO could not be made.
  int requests_fd() const { return requests_.get(); }
  // Reads every request waiting; true when one of them asked for the settings window.
  bool take_settings_requests();

 private:
  base::FileHandle lock_;
  base::FileHandle requests_;
};

struct InstanceRefused {
  bool another_runs = false;  // false: the lock could not be taken at all, and `error` says why
  std::string error;
};

// Creates the configuration folder when missing and takes the lock without waiting.
std::expected<InstanceLock, InstanceRefused> claim_instance(const std::filesystem::path& config_dir);

// From a start beside a running program: asks it to show its settings window. False when nothing reads the
// FIFO (the running program is still starting).
bool ask_running_instance_for_settings(const std::filesystem::path& config_dir);

}  // namespace critterpal::app
