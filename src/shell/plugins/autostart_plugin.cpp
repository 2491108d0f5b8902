/*
 * Turns three page commands into operations on one login entry file. The command is recognised on
 * the caller's thread, then the file work and the reply happen in a pool task. Settings and
 * program path sit in one immutable shared block, which each task holds, so a queued task needs
 * nothing from the plugin object itself.
 */
#include "shell/plugins/autostart_plugin.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "shell/plugins/autostart_entry.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

CommandReply is_enabled(const fs::path& file) {
  auto text = base::read_file_if_present(file);
  if (!text) return std::unexpected(text.error());
  // A missing file gives an empty optional and so false; the text is parsed only when there is
  // one.
  return json(*text && autostart_entry_enabled(**text));
}

// Rewrites the whole entry, so a Hidden=true line in an earlier one is gone afterwards.
CommandReply enable(const AutostartSettings& s, const std::expected<fs::path, std::string>& program) {
  if (!program) return std::unexpected(program.error());
  std::error_code ec;
  // An existing folder is no error here; the folder has to be there before the file is written.
  fs::create_directories(s.entry_file.parent_path(), ec);
  if (ec) return std::unexpected("failed to create " + s.entry_file.parent_path().string() + ": " + ec.message());
  auto written = base::write_file_atomically(s.entry_file, autostart_entry_text(s.name, *program, s.args));
  if (!written) return std::unexpected(written.error());
  return json(nullptr);
}

CommandReply disable(const fs::path& file) {
  std::error_code ec;
  // Removing a file that does not exist leaves ec clear, so disabling twice succeeds.
  fs::remove(file, ec);
  if (ec) return std::unexpected("failed to remove " + file.string() + ": " + ec.message());
  return json(nullptr);
}

}  // namespace

AutostartPlugin::AutostartPlugin(AutostartSettings settings, base::WorkerPool& pool)
    : AutostartPlugin(std::move(settings), current_program_path(), pool) {}

// The program may be an error: it is stored as it is and only enable reports it, while the other
// two commands still work.
AutostartPlugin::AutostartPlugin(AutostartSettings settings, std::expected<fs::path, std::string> program,
                                 base::WorkerPool& pool)
    : config_(std::make_shared<const Config>(Config{std::move(settings), std::move(program)})), pool_(pool) {}

bool AutostartPlugin::handle(std::string_view command, const json&, const CommandCaller&, ReplyFn reply) {
  enum class Op { IsEnabled, Enable, Disable } op;
  if (command == "is_enabled") op = Op::IsEnabled;
  else if (command == "enable") op = Op::Enable;
  else if (command == "disable") op = Op::Disable;
  else return false;
  pool_.submit([config = config_, op, reply = std::move(reply)] {
    const auto& s = config->settings;
    switch (op) {
      case Op::IsEnabled: return reply(is_enabled(s.entry_file));
      case Op::Enable: return reply(enable(s, config->program));
      case Op::Disable: return reply(disable(s.entry_file));
    }
  });
  return true;
}

}  // namespace critterpal::shell
