/*
 * Clears the session marker before the restart, because a restart that succeeds never comes back
 * to do it; a return therefore means failure, and the text may carry two reasons.
 */
#include "app/cmd/restart_program.hpp"

#include "app/diag/millis.hpp"
#include "app/diag/session_markers.hpp"
#include "base/atomic_file.hpp"

namespace critterpal::app {

std::string restart_program(DesktopHost& host, const std::filesystem::path& config_dir) {
  clear_session_marker(config_dir);
  std::string why = host.restart();
  // Still running: this run is in progress again.
  if (auto marked = base::write_file_atomically(config_dir / kSessionMarker, now_millis_string()); !marked)
    why += "; the session marker could not be restored: " + marked.error();
  return why;
}

}  // namespace critterpal::app
