/*
 * Answers the pages' desktop commands by turning checked JSON arguments into calls on the host
 * window, the system opener and the settings folder. Registration only stores the bodies in the
 * dispatcher; a body runs later, when its command arrives, and hands a JSON value or an error text
 * to its reply function. Addresses and folders must pass an accept check before the opener sees
 * them, and their reply comes from the opener's callback after the body has returned. The window
 * and path commands reply before they return. Fractional or extreme coordinates are brought into
 * 32-bit range before they go into JSON.
 */
#include "app/cmd/desktop_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/cmd/restart_program.hpp"
#include "app/conf/config_paths.hpp"
#include "app/conf/settings_file.hpp"
#include "app/diag/millis.hpp"
#include "app/diag/session_markers.hpp"
#include "app/target_log.hpp"
#include "base/atomic_file.hpp"
#include "base/ascii.hpp"

namespace critterpal::app {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void log_info(std::string_view text) { log_with_target(spdlog::level::info, kCmdLogTarget, text); }
void log_error(std::string_view text) { log_with_target(spdlog::level::err, kCmdLogTarget, text); }

std::string open_failure_line(std::string_view shown, std::string_view why) {
  return "An error occurred when opening '" + std::string(shown) + "': " + std::string(why);
}

using base::starts_with_ignoring_case;

// Success without a value: the expected holds JSON null, which is not its error side.
const shell::CommandReply kNull = json(nullptr);

// A text the opener is not given: logged, and the page is told why.
void refuse_open(std::string_view shown, const std::string& why, const shell::ReplyFn& reply) {
  // The log line names the text, while the page gets the reason alone.
  log_error(open_failure_line(shown, why));
  reply(std::unexpected(why));
}

// Opens `text` off the main thread and replies once the opener has finished, so a page can say when nothing opened.
void open_and_reply(SystemOpener& opener, const std::string& text, std::string shown, const char* success_prefix,
                    shell::ReplyFn reply) {
  // The callback can run after the caller has returned, so shown and reply are moved into it.
  // success_prefix is kept as a bare pointer and must therefore be a string literal or live as
  // long.
  opener.open(text, [shown = std::move(shown), success_prefix, reply = std::move(reply)](std::expected<void, std::string> result) {
    if (result) {
      log_info(success_prefix + shown);
      reply(kNull);
    } else {
      refuse_open(shown, result.error(), reply);
    }
  });
}

// A box the command table has checked.
PhysicalBox physical_box(const json& b) {
  // at() throws on a missing key and get() on a value that is no number, so this relies on the
  // earlier check.
  return PhysicalBox{b.at("x").get<double>(), b.at("y").get<double>(), b.at("width").get<double>(), b.at("height").get<double>()};
}

}  // namespace

std::int32_t pointer_coordinate(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (value <= lo) return std::numeric_limits<std::int32_t>::min();
  if (value >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

json monitor_json(std::size_t index, const DesktopMonitor& m) {
  // JSON has no way to write infinity or NaN as a number.
  json scale = std::isfinite(m.scale_factor) ? json(m.scale_factor) : json(nullptr);
  return json{{"height", m.height}, {"index", index}, {"name", m.name}, {"scaleFactor", scale},
              {"width", m.width},   {"x", m.x},         {"y", m.y}};
}

// Rounded inwards: a panel placed inside the answer stays inside the area.
json usable_area_json(const PhysicalBox& area) {
  // The edges are rounded, not the width. With x 10.4 and width 100.3, left is 11 and right is the
  // floor of 110.7, so the width is 99. An area of x 10.2 and width 0.5 gives left 11 and right
  // 10, which the max below turns from -1 into 0. The 64-bit type keeps the difference of two
  // clamped 32-bit edges from overflowing.
  const std::int64_t left = pointer_coordinate(std::ceil(area.x)), top = pointer_coordinate(std::ceil(area.y));
  const std::int64_t right = pointer_coordinate(std::floor(area.x + area.width));
  const std::int64_t bottom = pointer_coordinate(std::floor(area.y + area.height));
  return json{{"height", std::max<std::int64_t>(0, bottom - top)}, {"width", std::max<std::int64_t>(0, right - left)},
              {"x", left}, {"y", top}};
}

bool opener_accepts_address(std::string_view address) {
  // Read as unsigned, so the bytes of UTF-8 text are above 0x7f and pass; as signed chars they
  // would be negative and count as control characters.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!starts_with_ignoring_case(address, scheme)) continue;
    std::string_view rest = address.substr(scheme.size());
    // Once a web scheme matches, this answer is final. A slash, question mark or hash directly
    // after the scheme means that the host is empty.
    return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
  }
  // "mailto:" is 7 characters long, so one more is needed. An empty address also ends here and is
  // refused.
  return starts_with_ignoring_case(address, "mailto:") && address.size() > 7;
}

std::string address_for_log(std::string_view address) {
  // When neither character occurs, find_first_of gives npos and substr keeps the whole text.
  // "page?code=7#top" becomes "page".
  return std::string(address.substr(0, address.find_first_of("?#")));
}

void open_address(SystemOpener& opener, const std::string& address, shell::ReplyFn reply) {
  // Cut before the check, so a refused address is logged without its query too. The opener itself
  // gets the full address.
  std::string shown = address_for_log(address);
  if (!opener_accepts_address(address))
    refuse_open(shown, "only http, https and mailto addresses are opened", reply);
  else
    open_and_reply(opener, address, std::move(shown), "Open url: ", std::move(reply));
}

// A relative path would depend on the program's working directory. The leading slash also keeps
// the opener from reading the path as an option.
bool opener_accepts_folder(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::error_code ec;
  // The error_code form gives false for a path that cannot be examined, where the other form would
  // throw.
  return fs::is_directory(fs::path(path), ec);
}

// The bodies copy plain pointers to host and opener. Those that need env copy it and work out the
// settings folder or path anew on each call.
void register_desktop_commands(CommandDispatcher& commands, DesktopHost& host, SystemOpener& opener, base::EnvLookup env) {
  using Args = CommandArgs;
  using Caller = shell::CommandCaller;
  using Reply = shell::ReplyFn;
  DesktopHost* h = &host;
  SystemOpener* o = &opener;

  commands.set_body("get_mouse_position", [h](const Args&, const Caller&, Reply reply) {
    auto sample = h->pointer_in_main();
    // No sample is answered with null as a success, so the page's call does not fail; the trouble
    // shows in the log and on stderr.
    if (!sample) {
      log_error("Error getting mouse position");
      std::fprintf(stderr, "Error getting mouse position\n");
      reply(kNull);
      return;
    }
    reply(json{{"clientX", pointer_coordinate(sample->at.x)}, {"clientY", pointer_coordinate(sample->at.y)},
               {"buttons", sample->buttons}});
  });

  commands.set_body("set_click_through", [h](const Args& args, const Caller&, Reply reply) {
    // Without a main window there is nothing to change, so this counts as success. The monitor
    // commands treat the same case as an error.
    if (!h->main_window_exists()) return reply(kNull);
    // Stays empty unless region is an object; the key itself must be present, since at() throws
    // otherwise.
    std::optional<PhysicalBox> only;
    if (const auto& box = args.at("region"); box.is_object())
      only = physical_box(box);
    auto done = h->set_main_click_through(args.at("ignore").get<bool>(), only);
    reply(done ? kNull : shell::CommandReply(std::unexpected(done.error())));
  });

  commands.set_body("set_shown_region", [h](const Args& args, const Caller&, Reply reply) {
    if (!h->main_window_exists()) return reply(kNull);
    // The whole list is converted before the host is called. An empty list is passed on as an
    // empty vector.
    std::vector<PhysicalBox> boxes;
    for (const auto& b : args.at("boxes")) boxes.push_back(physical_box(b));
    auto done = h->set_main_shown_region(boxes);
    reply(done ? kNull : shell::CommandReply(std::unexpected(done.error())));
  });

  commands.set_body("list_monitors", [h](const Args&, const Caller&, Reply reply) {
    if (!h->main_window_exists()) return reply(std::unexpected("main window not found"));
    auto monitors = h->monitors();
    if (!monitors) return reply(std::unexpected(monitors.error()));
    json list = json::array();
    // The index is the position in the host's list, and move_overlay_to_monitor takes the same
    // number.
    for (std::size_t i = 0; i < monitors->size(); ++i) list.push_back(monitor_json(i, (*monitors)[i]));
    reply(std::move(list));
  });

  commands.set_body("move_overlay_to_monitor", [h](const Args& args, const Caller&, Reply reply) {
    const auto index = args.at("index").get<std::uint64_t>();
    if (!h->main_window_exists()) return reply(std::unexpected("main window not found"));
    auto monitors = h->monitors();
    if (!monitors) return reply(std::unexpected(monitors.error()));
    // The monitors are asked for again, so the index is checked against the present list, which
    // may have changed since the page read it. With two monitors, 0 and 1 are accepted and 2 is
    // refused.
    if (index >= monitors->size()) return reply(std::unexpected("monitor " + std::to_string(index) + " out of range"));
    const DesktopMonitor& m = (*monitors)[index];
    // Position first, then size. If sizing fails, the move is not undone and the page gets the
    // error.
    if (auto moved = h->set_main_position(m.x, m.y); !moved) return reply(std::unexpected(moved.error()));
    if (auto sized = h->set_main_size(m.width, m.height); !sized) return reply(std::unexpected(sized.error()));
    reply(kNull);
  });

  commands.set_body("get_usable_area", [h](const Args&, const Caller&, Reply reply) {
    if (!h->main_window_exists()) return reply(std::unexpected("main window not found"));
    auto area = h->usable_area_of_main();
    reply(area ? shell::CommandReply(usable_area_json(*area)) : std::unexpected(area.error()));
  });

  commands.set_body("set_tray_tooltip", [h](const Args& args, const Caller&, Reply reply) {
    h->set_tray_tooltip(args.at("text").get<std::string>());
    reply(kNull);
  });

  commands.set_body("is_foreground_fullscreen",
                    [](const Args&, const Caller&, Reply reply) { reply(json(false)); });
  commands.set_body("get_foreground_window_info", [](const Args&, const Caller&, Reply reply) { reply(kNull); });

  commands.set_body("open_url", [o](const Args& args, const Caller&, Reply reply) {
    open_address(*o, args.at("url").get<std::string>(), std::move(reply));
  });

  commands.set_body("open_folder", [o](const Args& args, const Caller&, Reply reply) {
    const auto path = args.at("path").get<std::string>();
    if (!opener_accepts_folder(path))
      refuse_open(path, "not an existing folder", reply);
    else
      open_and_reply(*o, path, path, "Open folder: ", std::move(reply));
  });

  commands.set_body("convert_path", [](const Args& args, const Caller&, Reply reply) {
    auto text = args.at("path_str").get<std::string>();
    // Works byte by byte: in UTF-8 a backslash byte is never part of a longer character.
    // C:\pets\cat becomes C:/pets/cat, and the path need not exist.
    for (char& c : text)
      if (c == '\\') c = '/';
    reply(json(std::move(text)));
  });

  commands.set_body("combine_config_path", [env](const Args& args, const Caller&, Reply reply) {
    auto path = combine_config_path(args.at("config_name").get<std::string>(), env);
    reply(path ? shell::CommandReply(json(*path)) : std::unexpected(path.error()));
  });

  // Before a change is written over an unusable settings.json: the file is kept aside, the change then lands.
  commands.set_body("set_aside_broken_settings", [env](const Args&, const Caller&, Reply reply) {
    // There are three outcomes: an error text, null when the optional is empty, or the text it
    // holds.
    auto aside = set_aside_unusable_settings(config_dir(env) / "settings.json");
    reply(aside ? shell::CommandReply(*aside ? json(**aside) : kNull) : std::unexpected(aside.error()));
  });

  commands.set_body("quit_app", [h](const Args&, const Caller&, Reply reply) {
    log_info("Quit CritterPal from settings");
    // The reply goes out before quit, which may end the program and leave the page without an
    // answer.
    reply(kNull);
    h->quit(0);
  });

  commands.set_body("restart_app", [h, env](const Args&, const Caller&, Reply reply) {
    log_info("Restart CritterPal from settings");
    // Still running after this: the page learns why.
    const std::string why = restart_program(*h, config_dir(env));
    log_error("Restart failed: " + why);
    reply(std::unexpected(why));
  });

  commands.set_body("get_software_render", [env](const Args&, const Caller&, Reply reply) {
    reply(json(marker_present(config_dir(env) / kSoftwareRenderMarker)));
  });

  commands.set_body("set_software_render", [env](const Args& args, const Caller&, Reply reply) {
    const fs::path dir = config_dir(env);
    std::error_code ec;
    if (args.at("enabled").get<bool>()) {
      // The error code is not looked at: if the folder is still missing, the write below fails and
      // reports it.
      fs::create_directories(dir, ec);
      if (auto marked = base::write_file_atomically(dir / kSoftwareRenderMarker, now_millis_string()); !marked) {
        log_error("Could not write the software rendering marker: " + marked.error());
        return reply(std::unexpected(marked.error()));
      }
    } else {
      // Removing an absent marker is not an error, so switching off twice gives the same result.
      fs::remove(dir / kSoftwareRenderMarker, ec);
    }
    reply(kNull);
  });
}

}  // namespace critterpal::app
