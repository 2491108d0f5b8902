#include "app/diag/desktop_report.hpp"

#include <sys/sysinfo.h>

#include <cstdlib>

#include "app/conf/telemetry_switch.hpp"
#include "app/diag/device_digest.hpp"
#include "app/diag/log_scrub.hpp"
#include "app/diag/log_tail.hpp"
#include "app/diag/report_http.hpp"
#include "app_context/builtin_config_text.hpp"
#include "app_context/report_endpoint_text.hpp"
#include "base/utf8_lossy.hpp"

namespace critterpal::app {
using nlohmann::json;

std::string_view default_api_base() { return generated::kDefaultApiBase; }

std::string report_url() {
  const char* value = std::getenv(kApiBaseVariable);
  std::string base(value && base::is_valid_utf8(value) ? std::string_view(value) : default_api_base());
  return base + kReportPath;
}

std::uint64_t total_memory_mb() {
  struct sysinfo info{};
  if (::sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit / 1048576;
}

json build_desktop_report(const ReportSources& sources, const ReportRequest& request) {
  json report = json::object();
  report["appVersion"] = std::string(generated::kPackageVersion);
  report["deviceId"] = device_id_digest(device_id(sources.config_dir, sources.machine_id_file));
  report["gpu"] = "";
  report["kind"] = request.kind;
  report["logTail"] = request.include_log_tail ? json(scrub_secrets(read_log_tail(sources.config_dir))) : json(nullptr);
  report["message"] = request.message ? json(*request.message) : json(nullptr);
  report["metadata"] = request.metadata;
  report["os"] = "Linux";
  report["platform"] = "linux";
  report["ramMb"] = total_memory_mb();
  report["uncleanExit"] = request.unclean_exit;
  report["webviewVersion"] = "";
  return report;
}

bool send_desktop_report(const ReportSources& sources, const ReportRequest& request, const std::atomic<bool>* cancel) {
  if (!telemetry_allowed(sources.config_dir)) return false;
  const std::string body = build_desktop_report(sources, request).dump(-1, ' ', false, json::error_handler_t::replace);
  return delivered(post_json(report_url(), body, request.timeout_secs, cancel));
}

ReportRequest frontend_error_report(std::string message, std::optional<std::string> source) {
  return {.kind = "js_error",
          .message = std::move(message),
          .unclean_exit = false,
          .include_log_tail = false,
          .metadata = {{"source", source ? json(*source) : json(nullptr)}},
          .timeout_secs = FRONTEND_ERROR_TIMEOUT_SECS};
}

ReportRequest panic_report(std::string panic_text) {
  return {.kind = "panic",
          .message = std::move(panic_text),
          .unclean_exit = false,
          .include_log_tail = true,
          .metadata = json::object(),
          .timeout_secs = REPORT_TIMEOUT_SECS};
}

}  // namespace critterpal::app
