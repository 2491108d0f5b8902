#include "app/conf/settings_file.hpp"

#include "base/atomic_file.hpp"
#include "base/json_input.hpp"
#include "base/utf8_lossy.hpp"
#include "shared/default_settings_text.hpp"

namespace critterpal::app {

// The pages write settings.json through a store: a file the store would refuse must be broken for every reader.
static_assert(generated::kSettingsFileMaxBytes == base::kMaxStoredFileBytes);
static_assert(generated::kSettingsMaxDepth == base::kMaxJsonDepth);

std::expected<std::optional<std::string>, std::string> read_settings_file(const std::filesystem::path& path) {
  return base::read_file_if_present(path, generated::kSettingsFileMaxBytes);
}

std::expected<nlohmann::json, std::string> parse_settings_text(std::string_view text, LeadingMarks marks) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  if (marks == LeadingMarks::Dropped)
    while (text.starts_with(bom)) text.remove_prefix(bom.size());
  // The JSON library reports the parser's message only as an exception; it ends here as a value.
  try {
    // The library would skip a mark by itself; a document read as written must not start with one.
    if (text.starts_with(bom))
      throw nlohmann::json::parse_error::create(101, 1, "text begins with a byte-order mark", nullptr);
    if (base::json_nesting_depth(text) > generated::kSettingsMaxDepth)
      throw nlohmann::json::parse_error::create(
          101, 0, "nested deeper than " + std::to_string(generated::kSettingsMaxDepth) + " levels", nullptr);
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(e.what());
  }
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

}  // namespace critterpal::app
