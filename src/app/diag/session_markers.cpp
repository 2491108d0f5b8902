#include "app/diag/session_markers.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/conf/settings_file.hpp"
#include "app/diag/millis.hpp"
#include "base/atomic_file.hpp"
#include "base/json_input.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Filled before the handler is installed; the handler only reads it.
char g_session_marker_path[PATH_MAX];

void end_session_on_signal(int) {
  ::unlink(g_session_marker_path);
  ::_exit(0);
}

void write_marker(const fs::path& file) { (void)base::write_file_atomically(file, now_millis_string()); }

std::optional<json> read_crash_record(const fs::path& file) {
  // The record is read as written: a leading byte-order mark makes it unreadable.
  auto read = read_settings_document(file, LeadingMarks::Kept);
  return read ? *read : std::nullopt;
}

}  // namespace

bool marker_present(const fs::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0;
}

SoftwareRenderDecision decide_software_render(bool render_marker_present, bool session_marker_present) {
  if (render_marker_present) return {.software_render = true, .write_marker = false};
  if (session_marker_present) return {.software_render = true, .write_marker = true};
  return {};
}

std::expected<bool, std::string> apply_software_render(const fs::path& config_dir) {
  auto decision = decide_software_render(marker_present(config_dir / kSoftwareRenderMarker),
                                         marker_present(config_dir / kSessionMarker));
  if (decision.write_marker) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    write_marker(config_dir / kSoftwareRenderMarker);
  }
  if (!decision.software_render) return false;
  // Set before GTK starts, so that the web processes WebKit spawns inherit them.
  for (const auto& [name, value] : kSoftwareRenderEnvironment)
    if (::setenv(name, value, 1) != 0)
      return std::unexpected(std::string("failed to set ") + name + "=" + value + ": " + std::strerror(errno));
  return true;
}

void clear_session_marker(const fs::path& config_dir) {
  std::error_code ec;
  fs::remove(config_dir / kSessionMarker, ec);
}

void end_cleanly_on_session_signals(const fs::path& config_dir) {
  const std::string path = (config_dir / kSessionMarker).string();
  if (path.size() >= sizeof g_session_marker_path) return;
  std::memcpy(g_session_marker_path, path.c_str(), path.size() + 1);
  struct sigaction action{};
  action.sa_handler = end_session_on_signal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(number, &action, nullptr);
}

PreviousRun begin_session(const fs::path& config_dir) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  PreviousRun previous;
  previous.session_marker_present = marker_present(config_dir / kSessionMarker);
  previous.crash_record = read_crash_record(config_dir / kCrashRecordFile);
  fs::remove(config_dir / kCrashRecordFile, ec);
  write_marker(config_dir / kSessionMarker);
  return previous;
}

StartupReport startup_report(const PreviousRun& previous, bool software_render) {
  StartupReport report;
  if (previous.crash_record) {
    const json& record = *previous.crash_record;
    auto member = [&](const char* name) { return base::json_member(record, name); };
    const json* kind = member("kind");
    const json* message = member("message");
    const json* ts = member("ts");
    report.kind = kind && kind->is_string() ? kind->get<std::string>() : "panic";
    if (message && message->is_string()) report.message = message->get<std::string>();
    report.unclean_exit = true;
    report.include_log_tail = true;
    report.metadata = {{"prevCrashTs", ts ? *ts : json(nullptr)}, {"softwareRender", software_render}};
  } else if (previous.session_marker_present) {
    report.kind = "unclean_exit";
    report.unclean_exit = true;
    report.include_log_tail = true;
    report.metadata = {{"softwareRender", software_render}};
  } else {
    report.kind = "beacon";
    report.metadata = {{"softwareRender", software_render}};
  }
  return report;
}

}  // namespace critterpal::app
