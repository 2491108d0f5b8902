#include "app/diag/device_id.hpp"

#include <optional>
#include <system_error>

#include "app/diag/millis.hpp"
#include "base/atomic_file.hpp"
#include "base/utf8_lossy.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\n\r\f\v";
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The file's trimmed text when it is readable UTF-8 and not blank.
std::optional<std::string> identifier_in(const fs::path& file) {
  auto bytes = base::read_file_if_present(file);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  auto text = trimmed(**bytes);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::string device_id(const fs::path& config_dir, const fs::path& machine_id_file) {
  if (auto id = identifier_in(machine_id_file)) return *id;
  fs::path stored = config_dir / kDeviceIdFile;
  if (auto id = identifier_in(stored)) return *id;
  std::string generated = "gen-" + now_millis_string();
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  (void)base::write_file_atomically(stored, generated);
  return generated;
}

}  // namespace critterpal::app
