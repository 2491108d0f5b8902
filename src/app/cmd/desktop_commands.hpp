// Bodies of the pointer, monitor, window, opener, path and application commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_table.hpp"
#include "shell/host/desktop_host.hpp"
#include "app/conf/folders.hpp"

namespace critterpal::app {

// Plugs the bodies into `commands`: get_mouse_position, set_click_through, set_shown_region, list_monitors,
// move_overlay_to_monitor, get_usable_area, set_tray_tooltip, is_foreground_fullscreen, get_foreground_window_info,
// open_url, open_folder, convert_path, combine_config_path, quit_app, restart_app, get_software_render
// and set_software_render. `host` and `opener` must outlive `commands`.
void register_desktop_commands(CommandDispatcher& commands, DesktopHost& host, SystemOpener& opener,
                               base::EnvLookup env = base::process_env());

// A pointer coordinate as the pages get it: clamped to 32 bits, truncated toward zero, NaN as 0.
std::int32_t pointer_coordinate(double value);

// One element of the list_monitors reply; keys in byte order, a non-finite scale as null.
nlohmann::json monitor_json(std::size_t index, const DesktopMonitor& monitor);

// The overlay's usable area as get_usable_area and the "usable-area" event give it: {x, y, width, height}, whole
// physical pixels from the overlay's top-left corner.
nlohmann::json usable_area_json(const PhysicalBox& area);
inline constexpr std::string_view kUsableAreaEvent = "usable-area";

// Only web and mail addresses go to the opener: "http://" or "https://" with a host, or "mailto:" with
// a recipient, scheme in any letter case, without control characters or blanks.
bool opener_accepts_address(std::string_view address);

// An address as the log shows it: without its query and fragment, which may carry one-time codes.
std::string address_for_log(std::string_view address);

// What open_url does: hands a web or mail address to the opener off the main thread and logs the
// outcome; any other text is not opened and is logged as refused. `reply` gets null once the opener
// succeeded, or why nothing opened (from the opener's thread). Also used for links the pages follow.
void open_address(SystemOpener& opener, const std::string& address,
                  shell::ReplyFn reply = [](shell::CommandReply) {});

// open_folder takes only an absolute path of an existing folder (links followed).
bool opener_accepts_folder(std::string_view path);

}  // namespace critterpal::app
