// The process-wide panic hook: every fatal error leaves a crash record and a live report, then ends with 101.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/diag/desktop_report.hpp"
#include "app/exit_status.hpp"

namespace critterpal::app {

inline constexpr int kPanicExitCode = kFatalExitCode;
inline constexpr const char* kUnknownPanicFile = "<unknown>";

// Where a panic was raised and what it carried; no payload when it was not a text.
struct PanicInfo {
  std::string file = kUnknownPanicFile;
  unsigned line = 0;
  unsigned column = 0;
  std::optional<std::string> payload;
};

// An error that remembers where it was thrown, so its panic text names that place.
class PanicError : public std::runtime_error {
 public:
  explicit PanicError(const std::string& message, std::source_location where = std::source_location::current())
      : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

PanicInfo panic_info_at(std::optional<std::string> payload, std::source_location where = std::source_location::current());
// A PanicError keeps its place; another std::exception gives its what() at an unknown place; anything else
// gives no payload.
PanicInfo panic_info_from(std::exception_ptr error);

// "panicked at FILE:LINE:COL", then ":\n" and the payload when there is one.
std::string panic_text(const PanicInfo& info);

// {"kind":"panic","message":...,"ts":"<digits>"}, compact, keys in byte order.
std::string crash_record_json(std::string_view message, std::string_view ts);

// Creates `config_dir` and writes the record with a fresh time; failures are ignored.
void write_crash_record(const std::filesystem::path& config_dir, std::string_view message);

// Installs the hook in front of the current terminate handler, the fatal-signal handlers (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL, and SIGTRAP of fatal GLib errors: crash record only, then exit 101) and the context
// thread's fatal-error hook. A later call moves where records and reports go and puts the hook back in front
// of any terminate handler set since.
void install_panic_hook(const ReportSources& sources);
bool panic_hook_installed();

// The hook's body without the previous hook: the record, then a "panic" report that it waits for. Nested on
// one thread it does nothing; on a report thread it writes the record only. Never fails towards its caller.
void record_crash(const PanicInfo& info);

// The program's own fatal error: record_crash, the message on standard error, then exit status 101.
[[noreturn]] void fatal_error(std::string_view message, std::source_location where = std::source_location::current());

// The context thread's fatal errors (no place known): record_crash only; the caller ends the process.
void record_fatal_error(std::string_view message);

// Marks the calling thread as one that sends reports: a panic there is recorded but not reported again.
void mark_report_thread();

// Runs `body`; an exception that escapes it is recorded as a panic of that thread, which then goes on.
template <typename Body>
void run_guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    record_crash(panic_info_from(std::current_exception()));
  }
}

}  // namespace critterpal::app
