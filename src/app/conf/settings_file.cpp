#include "app/conf/settings_file.hpp"

#include "base/atomic_file.hpp"
#include "base/json_input.hpp"
#include "shared/default_settings_text.hpp"

namespace critterpal::app {

// The pages write settings.json through a store: a file the store would refuse must be broken for every reader.
static_assert(generated::kSettingsFileMaxBytes == base::kMaxStoredFileBytes);
static_assert(generated::kSettingsMaxDepth == base::kMaxJsonDepth);

std::expected<std::optional<std::string>, std::string> read_settings_file(const std::filesystem::path& path) {
  return base::read_file_if_present(path, generated::kSettingsFileMaxBytes);
}

std::expected<nlohmann::json, std::string> parse_settings_text(std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  // The JSON library reports the parser's message only as an exception; it ends here as a value.
  try {
    if (base::json_nesting_depth(text) > generated::kSettingsMaxDepth)
      throw nlohmann::json::parse_error::create(
          101, 0, "nested deeper than " + std::to_string(generated::kSettingsMaxDepth) + " levels", nullptr);
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(e.what());
  }
}

}  // namespace critterpal::app
