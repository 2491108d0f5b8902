#include "app/dispatch/command_table.hpp"

#include <algorithm>
#include <cmath>

namespace critterpal::app {

const std::vector<CommandSpec> COMMANDS = {
#include "shared/command_rows.inc"
};

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : COMMANDS)
    if (spec.name == name) return &spec;
  return nullptr;
}

namespace {

std::string type_complaint(ArgType type, const nlohmann::json& value) {
  const char* expected = "";
  switch (type) {
    case ArgType::String: expected = "a string"; break;
    case ArgType::Boolean: expected = "a boolean"; break;
    case ArgType::UnsignedInteger: expected = "a non-negative whole number"; break;
    case ArgType::OptionalString: expected = "a string or null"; break;
    case ArgType::OptionalBox: expected = "null or an object of finite numbers x, y, width and height (sizes not negative)"; break;
    case ArgType::BoxList: expected = "an array of at most 64 objects of finite numbers x, y, width and height (sizes not negative)"; break;
  }
  return std::string("invalid type: ") + value.type_name() + ", expected " + expected;
}

// Beyond any screen: a box this far out is a mistake, not a place.
constexpr double kBoxLimit = 1 << 20;

bool is_box(const nlohmann::json& v) {
  if (!v.is_object()) return false;
  for (const char* key : {"x", "y", "width", "height"}) {
    const auto it = v.find(key);
    if (it == v.end() || !it->is_number()) return false;
    const double d = it->get<double>();
    if (!std::isfinite(d) || std::abs(d) > kBoxLimit) return false;
  }
  return v.at("width").get<double>() >= 0 && v.at("height").get<double>() >= 0;
}

bool has_type(ArgType type, const nlohmann::json& v) {
  switch (type) {
    case ArgType::String: return v.is_string();
    case ArgType::Boolean: return v.is_boolean();
    case ArgType::UnsignedInteger:
      if (v.is_number_unsigned()) return true;
      if (v.is_number_integer()) return v.get<long long>() >= 0;
      if (v.is_number_float()) {
        double d = v.get<double>();
        return std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 1.8446744073709552e19;
      }
      return false;
    case ArgType::OptionalString: return v.is_string() || v.is_null();
    case ArgType::OptionalBox: return v.is_null() || is_box(v);
    case ArgType::BoxList:
      return v.is_array() && v.size() <= kMaxBoxes && std::all_of(v.begin(), v.end(), [](const auto& b) { return is_box(b); });
  }
  return false;
}

}  // namespace

std::expected<CommandArgs, std::string> read_command_args(const CommandSpec& spec, const nlohmann::json& args) {
  CommandArgs out;
  if (!spec.args.empty() && !args.is_object())
    return std::unexpected("invalid args for command " + std::string(spec.name) + ": expected an object");
  for (const auto& arg : spec.args) {
    auto it = args.find(arg.key);
    if (it == args.end()) {
      if (arg.type == ArgType::OptionalString || arg.type == ArgType::OptionalBox) {
        out.emplace(arg.key, nullptr);
        continue;
      }
      return std::unexpected("command " + std::string(spec.name) + " missing required key " + std::string(arg.key));
    }
    if (!has_type(arg.type, *it))
      return std::unexpected("invalid args `" + std::string(arg.key) + "` for command `" + std::string(spec.name) +
                             "`: " + type_complaint(arg.type, *it));
    out.emplace(arg.key, arg.type == ArgType::UnsignedInteger && it->is_number_float()
                             ? nlohmann::json(static_cast<std::uint64_t>(it->get<double>()))
                             : *it);
  }
  return out;
}

bool CommandDispatcher::set_body(std::string_view name, CommandBody body) {
  if (!find_command(name)) return false;
  bodies_[std::string(name)] = std::move(body);
  return true;
}

bool CommandDispatcher::dispatch_command(std::string_view name, const nlohmann::json& args, const shell::CommandCaller& caller,
                                 shell::ReplyFn reply) const {
  const CommandSpec* spec = find_command(name);
  if (!spec) return false;
  auto body = bodies_.find(name);
  if (body == bodies_.end()) return false;
  auto read = read_command_args(*spec, args);
  if (!read) {
    reply(std::unexpected(read.error()));
    return true;
  }
  if (spec->runs == RunsOn::Task && tasks_) {
    tasks_([run = body->second, a = std::move(*read), caller, reply]() mutable { run(a, caller, reply); });
  } else {
    body->second(*read, caller, reply);
  }
  return true;
}

}  // namespace critterpal::app
