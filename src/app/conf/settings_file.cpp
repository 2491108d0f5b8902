#include "app/conf/settings_file.hpp"

#include "base/atomic_file.hpp"
#include "base/beneath.hpp"
#include "base/json_input.hpp"
#include "base/utf8_lossy.hpp"
#include "app/target_log.hpp"
#include "shared/default_settings_text.hpp"

namespace critterpal::app {

// The pages write settings.json through a store: a file the store would refuse must be broken for every reader.
static_assert(generated::kSettingsFileMaxBytes == base::kMaxStoredFileBytes);
static_assert(generated::kSettingsMaxDepth == base::kMaxJsonDepth);

std::expected<std::optional<std::string>, std::string> read_settings_file(const std::filesystem::path& path) {
  return base::read_file_if_present(path, generated::kSettingsFileMaxBytes);
}

std::expected<nlohmann::json, std::string> parse_settings_text(std::string_view text, LeadingMarks marks) {
  // The store's own parser: a file the pages wrote (a lone surrogate escape and all) reads alike here.
  return base::parse_strict_json(marks == LeadingMarks::Dropped ? base::without_byte_order_marks(text) : text,
                                 generated::kSettingsMaxDepth);
}

std::expected<std::optional<nlohmann::json>, DocumentFailure> read_settings_document(const std::filesystem::path& path,
                                                                                    LeadingMarks marks) {
  auto bytes = read_settings_file(path);
  if (!bytes) return std::unexpected(DocumentFailure{.unreadable = true, .message = bytes.error()});
  if (!*bytes) return std::nullopt;
  if (!base::is_valid_utf8(**bytes))
    return std::unexpected(DocumentFailure{.unreadable = true, .message = "stream did not contain valid UTF-8"});
  auto parsed = parse_settings_text(**bytes, marks);
  if (!parsed) return std::unexpected(DocumentFailure{.unreadable = false, .message = parsed.error()});
  return std::optional<nlohmann::json>(std::move(*parsed));
}

std::expected<std::optional<std::string>, std::string> set_aside_unusable_settings(const std::filesystem::path& file) {
  const base::BeneathPath where = base::beside(file);
  auto bytes = base::read_regular_beneath(where, generated::kSettingsFileMaxBytes);
  std::string why;
  if (!bytes) {
    // A file the system would not let us read (permissions, an I/O error) may be fine: it stays.
    if (!bytes.error().unusable) return std::unexpected(bytes.error().text);
    why = bytes.error().text;
  } else if (!*bytes) {
    return std::nullopt;
  } else if (!base::is_valid_utf8(**bytes)) {
    why = "it is not UTF-8";
  } else if (auto parsed = parse_settings_text(**bytes); !parsed) {
    why = parsed.error();
  } else if (!parsed->is_object()) {
    why = "it is not a JSON object";
  } else if (const auto app = parsed->find("app"); app != parsed->end() && !app->is_null() && !app->is_object()) {
    why = "its \"app\" is not an object";
  } else {
    return std::nullopt;
  }
  auto aside = base::move_aside_beneath(where);
  if (!aside) return std::unexpected(file.filename().string() + " cannot be used (" + why + ") and could not be moved aside: " + aside.error());
  log_with_target(spdlog::level::warn, kConfLogTarget,
                  file.filename().string() + " could not be used (" + why + "): kept as " + *aside +
                      ", the defaults are written with the change");
  return *aside;
}

}  // namespace critterpal::app
