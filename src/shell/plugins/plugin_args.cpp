/*
 * Fetches named arguments from a command's JSON and checks their types, returning either a value
 * or an error text that names the argument. The optional readers share option_arg for the lookup,
 * while string_arg reads the top level only.
 */
#include "shell/plugins/plugin_args.hpp"

#include "base/json_input.hpp"

namespace critterpal::shell {
using nlohmann::json;

namespace {

std::string wrong_type(const char* name, const char* type) {
  return std::string("invalid argument '") + name + "': expected " + type;
}

}  // namespace

const json* option_arg(const json& args, const char* name) {
  // For {"options":{"path":"a"},"path":"b"} the result is "a". When options is no object or lacks
  // the name, the top level is used.
  if (const json* options = base::json_member(args, "options"); options && options->is_object())
    if (const json* v = base::json_member(*options, name)) return v;
  return base::json_member(args, name);
}

std::expected<std::string, std::string> string_arg(const json& args, const char* name) {
  const json* v = base::json_member(args, name);
  if (v == nullptr) return std::unexpected(std::string("missing argument '") + name + "'");
  if (!v->is_string()) return std::unexpected(wrong_type(name, "a string"));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string_option(const json& args, const char* name) {
  const json* v = option_arg(args, name);
  // An explicit null counts as absent, so the result is a success holding no string; only a wrong
  // type is an error.
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(wrong_type(name, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<bool, std::string> bool_option(const json& args, const char* name, bool fallback) {
  const json* v = option_arg(args, name);
  if (v == nullptr || v->is_null()) return fallback;
  if (!v->is_boolean()) return std::unexpected(wrong_type(name, "a boolean"));
  return v->get<bool>();
}

}  // namespace critterpal::shell
