// The XDG autostart entry that starts the program at login.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace critterpal::shell {

// One Exec argument as desktop entries require: quoted when it holds a reserved character, with `"`, `` ` ``,
// `$` and `\` escaped inside the quotes, `%` doubled, and the string-value escapes applied last.
std::string desktop_exec_argument(std::string_view arg);

// The whole entry: Type=Application, Name=<name>, Exec=<program> <args...>.
std::string autostart_entry_text(std::string_view name, const std::filesystem::path& program,
                                 const std::vector<std::string>& args);

// An entry counts as enabled unless its [Desktop Entry] group holds Hidden=true.
bool autostart_entry_enabled(std::string_view text);

// $XDG_CONFIG_HOME/autostart/<name>.desktop, given the configuration base folder.
std::filesystem::path autostart_entry_path(const std::filesystem::path& config_base, std::string_view name);

// The running program's absolute path, from /proc/self/exe.
std::expected<std::filesystem::path, std::string> current_program_path();

}  // namespace critterpal::shell
