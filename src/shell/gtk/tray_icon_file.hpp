// The tray icon's picture as a PNG file in a private folder, where tray hosts read it by name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace critterpal::shell {

inline constexpr const char* kTrayIconName = "critterpal-tray";

// Writes `rgba` (square, `size` pixels a side, straight alpha) as "<folder>/critterpal-tray.png", whole and then
// renamed, in a folder of the user's runtime directory only this user can reach; returns the folder.
std::expected<std::filesystem::path, std::string> write_tray_icon(std::span<const std::uint8_t> rgba, int size);

}  // namespace critterpal::shell
