// The diagnostics of one run: the panic hook, the start-up report, and the sender of page errors.
#pragma once

#include <filesystem>
#include <memory>

#include "app/dispatch/command_table.hpp"
#include "app/diag/desktop_report.hpp"
#include "app/diag/report_worker.hpp"
#include "app/diag/session_markers.hpp"

namespace critterpal::app {

class DiagnosticsSession {
 public:
  explicit DiagnosticsSession(ReportSources sources) : sources_(std::move(sources)) {}

  const ReportSources& sources() const { return sources_; }
  // Queues a "js_error" report on the one sender thread; false (and counted) when the queue is full.
  bool report_frontend_error(std::string message, std::optional<std::string> source);
  std::uint64_t dropped_reports() const { return worker_.dropped(); }

 private:
  ReportSources sources_;
  ReportWorker worker_;
};

// The start-up steps that follow apply_software_render, on the main thread before any other thread: the HTTP
// client's global set-up, the panic hook, the session files, and the start-up report, waited for (at most
// REPORT_TIMEOUT_SECS plus gathering).
std::unique_ptr<DiagnosticsSession> start_diagnostics(const std::filesystem::path& config_dir, bool software_render,
                                                      const std::filesystem::path& machine_id_file = kMachineIdFile);

// The request start-up sends for what the previous run left.
ReportRequest startup_request(const StartupReport& report);

// Gives report_frontend_error its body: replies null at once and queues the report on `session`.
void register_diag_commands(CommandDispatcher& commands, DiagnosticsSession& session);

}  // namespace critterpal::app
