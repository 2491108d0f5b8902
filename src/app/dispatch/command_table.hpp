// The program's own commands: their names, arguments and the dispatcher that runs them.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/plugin.hpp"

namespace critterpal::app {

// OptionalBox: null, absent, or {x, y, width, height} of finite numbers, the sizes not negative.
// BoxList: an array of such boxes (not null), at most kMaxBoxes of them.
enum class ArgType { String, Boolean, UnsignedInteger, OptionalString, OptionalBox, BoxList };
inline constexpr std::size_t kMaxBoxes = 64;

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

enum class RunsOn { Inline, Task };

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  RunsOn runs;
};

// The program's own commands the pages may call, in table order (configuration/commands.json).
extern const std::vector<CommandSpec> COMMANDS;
const CommandSpec* find_command(std::string_view name);

// The arguments a command names, read in table order; keys it does not name are ignored.
using CommandArgs = std::map<std::string, nlohmann::json, std::less<>>;
std::expected<CommandArgs, std::string> read_command_args(const CommandSpec& spec, const nlohmann::json& args);

using CommandBody = std::function<void(const CommandArgs& args, const shell::CommandCaller& caller, shell::ReplyFn reply)>;
// Starts a task on the asynchronous runtime.
using TaskRunner = std::function<void(std::function<void()>)>;

class CommandDispatcher {
 public:
  explicit CommandDispatcher(TaskRunner tasks) : tasks_(std::move(tasks)) {}
  // A body for one of the table's names; others are refused.
  bool set_body(std::string_view name, CommandBody body);
  // False for a name outside the table or without a body yet (the shell then says not found).
  bool dispatch_command(std::string_view name, const nlohmann::json& args, const shell::CommandCaller& caller,
                shell::ReplyFn reply) const;

 private:
  TaskRunner tasks_;
  std::map<std::string, CommandBody, std::less<>> bodies_;
};

}  // namespace critterpal::app
