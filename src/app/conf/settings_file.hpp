// settings.json as every reader of the program takes it: one size rule and one depth rule, the pages' too.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace critterpal::app {

// What a reader does with byte-order marks before the document: settings readers drop any number of them;
// a file read as written (the crash record, the language fix-up) is broken by one.
enum class LeadingMarks { Dropped, Kept };

// Why a document could not be had: the file could not be read (or is not UTF-8), or its text is broken.
struct DocumentFailure {
  bool unreadable = false;
  std::string message;
};

// The file's bytes when it is a regular file of ours of at most the settings size; nothing when it is missing.
std::expected<std::optional<std::string>, std::string> read_settings_file(const std::filesystem::path& path);

// The document under the marks rule; nested deeper than the settings depth it is broken.
// The error is the parser's own text.
std::expected<nlohmann::json, std::string> parse_settings_text(std::string_view text,
                                                               LeadingMarks marks = LeadingMarks::Dropped);

// One JSON file of the configuration folder read whole: the settings size, UTF-8, then parse_settings_text.
// Nothing when the file is missing.
std::expected<std::optional<nlohmann::json>, DocumentFailure> read_settings_document(
    const std::filesystem::path& path, LeadingMarks marks = LeadingMarks::Dropped);

// On a change while settings.json cannot be used (over the size, deeper than the depth, not JSON, not UTF-8, an
// "app" that is not an object, a link or no regular file): moves it aside beneath its folder as
// "settings.json.bad-<ms>" so the change can be written over the defaults and nothing of the old file is lost.
// The new name, or nothing when the file is missing or usable; an error when it could not be read or moved.
std::expected<std::optional<std::string>, std::string> set_aside_unusable_settings(const std::filesystem::path& file);

}  // namespace critterpal::app
