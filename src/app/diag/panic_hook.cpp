#include "app/diag/panic_hook.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context/context_thread.hpp"
#include "app/diag/millis.hpp"
#include "app/diag/session_markers.hpp"
#include "base/atomic_file.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kAltStackBytes = 64 * 1024;

struct FatalSignal {
  int number;
  const char* name;
};
// SIGTRAP is how a fatal GLib error (g_error) ends the process.
constexpr FatalSignal kFatalSignals[] = {{SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
                                         {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}};
constexpr int kSignalSlots = 65;

// Everything the hook needs, made at install time and never freed: a signal handler may read it at any moment.
struct HookState {
  ReportSources sources;
  std::terminate_handler previous_terminate = nullptr;
  std::string config_dir;
  std::string record_path;
  std::string temporary_path;
  std::string signal_record_head[kSignalSlots];  // the record up to the digits of "ts"
};

std::atomic<HookState*> state{nullptr};
// Set once the hook has run for an ending of the process: the abort that follows must not overwrite the record.
volatile sig_atomic_t ending_after_hook = 0;
thread_local bool in_record_crash = false;
thread_local bool on_report_thread = false;

// Async-signal-safe: writes all of `length` bytes or gives up.
bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Async-signal-safe: the decimal digits of the wall clock in milliseconds; "0" before 1970.
std::size_t millis_digits(char (&buffer)[24]) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long ms = 0;
  if (now.tv_sec >= 0) ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
  char reversed[24];
  std::size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + ms % 10);
    ms /= 10;
  } while (ms > 0 && n < sizeof reversed);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
  return n;
}

// Only open, write, close, rename, mkdir, clock_gettime and _exit: nothing here may allocate or lock.
void on_fatal_signal(int number) {
  HookState* s = state.load();
  if (!ending_after_hook && s && number > 0 && number < kSignalSlots && !s->signal_record_head[number].empty()) {
    ::mkdir(s->config_dir.c_str(), 0777);
    int fd = ::open(s->temporary_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
      char digits[24];
      const std::size_t n = millis_digits(digits);
      const std::string& head = s->signal_record_head[number];
      bool ok = write_all(fd, head.data(), head.size()) && write_all(fd, digits, n) && write_all(fd, "\"}", 2);
      ::close(fd);
      if (ok) ::rename(s->temporary_path.c_str(), s->record_path.c_str());
    }
  }
  ::_exit(kPanicExitCode);
}

void install_signal_handlers() {
  // One stack for the life of the process, however often the hook is installed.
  static char* const stack = new char[kAltStackBytes];
  stack_t alt{};
  alt.ss_sp = stack;
  alt.ss_size = kAltStackBytes;
  ::sigaltstack(&alt, nullptr);
  struct sigaction action{};
  action.sa_handler = &on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (const auto& signal : kFatalSignals) ::sigaction(signal.number, &action, nullptr);
}

thread_local bool in_terminate = false;

[[noreturn]] void on_terminate() {
  // A panic inside the hook or the previous hook ends the process instead of running the hook again.
  if (in_terminate) ::_exit(kPanicExitCode);
  in_terminate = true;
  record_crash(panic_info_from(std::current_exception()));
  ending_after_hook = 1;
  HookState* s = state.load();
  if (s && s->previous_terminate) s->previous_terminate();
  ::_exit(kPanicExitCode);
}

}  // namespace

PanicInfo panic_info_at(std::optional<std::string> payload, std::source_location where) {
  return {.file = where.file_name(), .line = where.line(), .column = where.column(), .payload = std::move(payload)};
}

PanicInfo panic_info_from(std::exception_ptr error) {
  if (!error) return PanicInfo{.payload = std::string("terminate called without an active exception")};
  try {
    std::rethrow_exception(error);
  } catch (const PanicError& e) {
    return panic_info_at(std::string(e.what()), e.where());
  } catch (const std::exception& e) {
    return PanicInfo{.payload = std::string(e.what())};
  } catch (...) {
    return PanicInfo{};
  }
}

std::string panic_text(const PanicInfo& info) {
  std::string text = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
  if (info.payload) text += ":\n" + *info.payload;
  return text;
}

std::string crash_record_json(std::string_view message, std::string_view ts) {
  json record = {{"kind", "panic"}, {"message", std::string(message)}, {"ts", std::string(ts)}};
  return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

void write_crash_record(const fs::path& config_dir, std::string_view message) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  (void)base::write_file_atomically(config_dir / kCrashRecordFile, crash_record_json(message, now_millis_string()));
}

void install_panic_hook(const ReportSources& sources) {
  HookState* earlier = state.load();
  auto* s = new HookState{};
  s->sources = sources;
  s->config_dir = sources.config_dir.string();
  s->record_path = (sources.config_dir / kCrashRecordFile).string();
  s->temporary_path = s->record_path + ".signal";
  for (const auto& signal : kFatalSignals) {
    std::string payload = std::string("fatal signal ") + std::to_string(signal.number) + " (" + signal.name + ")";
    std::string record = crash_record_json(panic_text(PanicInfo{.payload = payload}), "");
    s->signal_record_head[signal.number] = record.substr(0, record.size() - 2);  // drops the closing "}
  }
  if (earlier) {
    // The signal handlers stay; the folder moves, and a terminate handler set since then becomes the previous
    // one. The old state is never freed: a handler may still read it.
    const std::terminate_handler current = std::get_terminate();
    s->previous_terminate = current == &on_terminate ? earlier->previous_terminate : current;
    state.store(s);
    std::set_terminate(&on_terminate);
    return;
  }
  s->previous_terminate = std::get_terminate();
  state.store(s);
  std::set_terminate(&on_terminate);
  install_signal_handlers();
  set_fatal_error_hook(&record_fatal_error);
}

bool panic_hook_installed() { return state.load() != nullptr; }

void mark_report_thread() { on_report_thread = true; }

void record_crash(const PanicInfo& info) {
  HookState* s = state.load();
  if (!s || in_record_crash) return;
  in_record_crash = true;
  try {
    std::string text = panic_text(info);
    write_crash_record(s->sources.config_dir, text);
    if (!on_report_thread) {
      std::thread report([sources = s->sources, text] {
        mark_report_thread();
        run_guarded([&] { (void)send_desktop_report(sources, panic_report(text)); });
      });
      report.join();
    }
  } catch (...) {
    // The record stands or the next start finds none; the hook itself never fails.
  }
  in_record_crash = false;
}

void fatal_error(std::string_view message, std::source_location where) {
  PanicInfo info = panic_info_at(std::string(message), where);
  record_crash(info);
  ending_after_hook = 1;
  std::fprintf(stderr, "%s\n", panic_text(info).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(kPanicExitCode);
}

void record_fatal_error(std::string_view message) { record_crash(PanicInfo{.payload = std::string(message)}); }

}  // namespace critterpal::app
