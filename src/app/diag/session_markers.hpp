// The marker files that tell one run how the previous one ended: software rendering, session, crash record.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace critterpal::app {

inline constexpr const char* kSoftwareRenderMarker = "render-software";
inline constexpr const char* kSessionMarker = "diag-session.open";
inline constexpr const char* kCrashRecordFile = "diag-last-crash.json";
inline constexpr const char* kSoftwareRenderVariable = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
inline constexpr const char* kSoftwareRenderArguments = "--use-angle=swiftshader --disable-gpu-driver-bug-workarounds";
// What makes the web process render without GPU here: Mesa's software GL and no DMA-BUF renderer.
inline constexpr std::pair<const char*, const char*> kSoftwareRenderEnvironment[] = {
    {kSoftwareRenderVariable, kSoftwareRenderArguments},
    {"LIBGL_ALWAYS_SOFTWARE", "1"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

// Present = a status query succeeds (links followed; a folder counts).
bool marker_present(const std::filesystem::path& file);

struct SoftwareRenderDecision {
  bool software_render = false;
  bool write_marker = false;  // an unclean end without a standing request: make the request permanent
};
SoftwareRenderDecision decide_software_render(bool render_marker_present, bool session_marker_present);

// Decides from the markers in `config_dir`, writes "render-software" when the decision asks (failures
// ignored) and, when on, sets the variable for the whole process. The value is the software-rendering flag;
// the error names the variable, the value and the system error when the variable cannot be set (fatal).
std::expected<bool, std::string> apply_software_render(const std::filesystem::path& config_dir);

// Removes the session marker; a missing file or any failure is ignored.
void clear_session_marker(const std::filesystem::path& config_dir);

// Until the shell installs its own handlers, SIGTERM, SIGHUP and SIGINT end the process as cleanly as a
// quit does: the session marker is removed and the exit status is 0.
void end_cleanly_on_session_signals(const std::filesystem::path& config_dir);

// What start-up learns about the previous run before it marks this one as running.
struct PreviousRun {
  bool session_marker_present = false;
  std::optional<nlohmann::json> crash_record;  // any JSON value the record file held
};

// Creates `config_dir`, notes the old session marker, reads and deletes the crash record (not UTF-8 or not
// JSON = none), then writes this run's session marker. Every file failure is ignored.
PreviousRun begin_session(const std::filesystem::path& config_dir);

// The start-up report as the sender takes it.
struct StartupReport {
  std::string kind;                    // record's "kind" string, else "panic"; "unclean_exit"; "beacon"
  std::optional<std::string> message;  // record's "message" string, else none
  bool unclean_exit = false;
  bool include_log_tail = false;
  nlohmann::json metadata;  // {"prevCrashTs"?: ..., "softwareRender": flag}
};
StartupReport startup_report(const PreviousRun& previous, bool software_render);

}  // namespace critterpal::app
