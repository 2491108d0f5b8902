// The machine-state commands: get_system_signals, get_memory_usage and get_battery_status.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_table.hpp"
#include "app/system_metrics/memory_figures.hpp"

namespace critterpal::app {

// Where the figures come from; tests point `proc_root` at a fixture folder and replace the pause.
struct SystemSources {
  std::filesystem::path proc_root = "/proc";
  // Runs between the two processor readings; empty means sleep CPU_SAMPLE_GAP_MS on this thread.
  std::function<void()> pause_between_readings;
};

struct SystemSignals {
  double mem_percent = 0;
  float cpu_percent = 0;
  bool music_app_running = false;
  bool meeting_app_running = false;
  std::optional<std::string> foreground_process;  // no foreground process is known on this desktop
};

// One fresh snapshot: processes and memory, then two processor readings around the pause.
SystemSignals collect_system_signals(const SystemSources& sources);

// Keys in byte order; a non-finite number is written as null.
nlohmann::json system_signals_json(const SystemSignals& signals);
// The percentage narrowed to 32-bit float, written with the fewest digits that read back as that float.
nlohmann::json memory_usage_json(const MemoryFigures& figures);
// This desktop reports no battery: {"charging": false, "percent": null}.
nlohmann::json battery_status_json();

// Registers the three bodies; get_system_signals runs as a task of the dispatcher's runtime.
void register_system_commands(CommandDispatcher& commands, SystemSources sources = {});

}  // namespace critterpal::app
