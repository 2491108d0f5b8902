// settings.json as every reader of the program takes it: one size rule and one depth rule, the pages' too.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace critterpal::app {

// The file's bytes when it is a regular file of ours of at most the settings size; nothing when it is missing.
std::expected<std::optional<std::string>, std::string> read_settings_file(const std::filesystem::path& path);

// The document after any leading byte-order marks; nested deeper than the settings depth it is broken.
// The error is the parser's own text.
std::expected<nlohmann::json, std::string> parse_settings_text(std::string_view text);

}  // namespace critterpal::app
