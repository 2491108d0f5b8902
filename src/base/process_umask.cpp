/*
 * Serves the mask from an atomic filled once at startup, or parses the kernel's status file on
 * each call while nothing is remembered.
 */
#include "base/process_umask.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>

namespace critterpal::base {
namespace {

// No real mask is negative, so this cannot be mistaken for one, not even for mask 0.
constexpr int kNotRemembered = -1;
std::atomic<int> g_umask{kNotRemembered};

mode_t umask_from_proc() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return 077;
  unsigned value = 077;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "Umask: %o", &value) == 1) break;
  std::fclose(status);
  return static_cast<mode_t>(value & 0777);
}

}  // namespace

void remember_process_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  g_umask.store(static_cast<int>(mask));
}

mode_t process_umask() {
  const int remembered = g_umask.load();
  return remembered == kNotRemembered ? umask_from_proc() : static_cast<mode_t>(remembered);
}

}  // namespace critterpal::base
