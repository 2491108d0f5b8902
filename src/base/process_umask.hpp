// The file-mode mask of the process, read without changing it: umask() can only be read by setting it,
// and a mask set to 0 for a moment gives every folder another thread makes at that moment mode 0777.
#pragma once

#include <sys/types.h>

namespace critterpal::base {

// Reads the mask once; called by main before any thread starts, and nothing calls umask() after it.
void remember_process_umask();

// The mask remember_process_umask read; before that (tests, tools) the kernel's record of it in
// /proc/self/status, and where that cannot be read the strictest mask, 077.
mode_t process_umask();

}  // namespace critterpal::base
