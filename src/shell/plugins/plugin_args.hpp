// Reading a command's named arguments, with an error text for a missing or wrong-typed one.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace critterpal::shell {

// The member `name`, looked up first in args["options"] and then in args itself.
const nlohmann::json* option_arg(const nlohmann::json& args, const char* name);

std::expected<std::string, std::string> string_arg(const nlohmann::json& args, const char* name);
std::expected<std::optional<std::string>, std::string> optional_string_option(const nlohmann::json& args,
                                                                              const char* name);
std::expected<bool, std::string> bool_option(const nlohmann::json& args, const char* name, bool fallback);

}  // namespace critterpal::shell
