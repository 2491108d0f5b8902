/*
 * Builds the text and location of a login entry and reads such a text back to tell whether it is
 * switched on. Writing passes each Exec argument through two layers, shell-like quoting and then
 * string-value escaping, while the name gets only the second. Apart from the lookup of the running
 * program, the functions work on their arguments alone and touch no disk, so the caller does the
 * reading and writing.
 */
#include "shell/plugins/autostart_entry.hpp"

#include <system_error>

#include "base/ascii.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;

namespace {

// One of these characters forces quotes around an argument. The percent sign is absent because
// doubling it works without quotes: 100% becomes 100%%.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The escapes of a desktop entry string value, applied after the Exec quoting.
std::string escape_string_value(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Blanks around a desktop entry's lines, keys and values (a file written on Windows ends its lines in \r).
constexpr std::string_view kEntrySpace = " \t\r";

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  std::string quoted;
  // An empty argument needs quotes too, or it would vanish from the Exec line.
  bool needs_quotes = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (char c : arg) {
    // These four stay special inside double quotes; the other reserved characters are covered by
    // the quotes alone.
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';  // a literal percent sign, not a field code
  }
  if (needs_quotes) quoted += '"';
  // Runs last, so it also doubles the backslashes added above: $5 becomes "\$5" and then "\\$5".
  return escape_string_value(quoted);
}

std::string autostart_entry_text(std::string_view name, const fs::path& program, const std::vector<std::string>& args) {
  std::string exec = desktop_exec_argument(program.string());
  for (const auto& a : args) exec += " " + desktop_exec_argument(a);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + escape_string_value(name) + "\n";
  text += "Exec=" + exec + "\n";
  return text;
}

// Stops at the first Hidden=true in the main group. Empty text yields true, so a caller must tell
// a missing file apart first.
bool autostart_entry_enabled(std::string_view text) {
  bool in_main_group = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = base::trim(text.substr(0, end), kEntrySpace);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Each header sets this anew, so a Hidden key under another group is passed over.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    auto eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    // Spaces around the equals sign are accepted, but the match is case-sensitive: "Hidden = true"
    // disables, "Hidden=True" does not.
    if (base::trim(line.substr(0, eq), kEntrySpace) == "Hidden" && base::trim(line.substr(eq + 1), kEntrySpace) == "true") return false;
  }
  return true;
}

fs::path autostart_entry_path(const fs::path& config_base, std::string_view name) {
  return config_base / "autostart" / (std::string(name) + ".desktop");
}

std::expected<fs::path, std::string> current_program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot read /proc/self/exe: " + ec.message());
  return p;
}

}  // namespace critterpal::shell
