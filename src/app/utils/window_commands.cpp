/*
 * Opens the settings window and brings back the main window, both for direct callers and as named
 * commands. Window definitions are worked out at the moment of the call and handed to the
 * WindowHost, which reports through a callback. The main window's outcome travels on to the
 * caller, while the settings window's outcome ends in the log.
 */
#include "app/utils/window_commands.hpp"

#include "app/conf/host_settings.hpp"
#include "app/target_log.hpp"
#include "app/utils/window_options.hpp"

namespace critterpal::app {

void create_settings_window(WindowHost& host) {
  host.open_or_focus(setting_window_options(load_settings()), [](std::expected<bool, std::string> result) {
    if (!result) {
      log_with_target(spdlog::level::err, kUtilsLogTarget,
                      "Failed to create setting window (ignored, user can retry): " + result.error());
    } else if (*result) {
      log_with_target(spdlog::level::info, kUtilsLogTarget, "open setting window");
    }
  });
}

void reopen_main_window(WindowHost& host, const std::vector<shell::WindowConfig>& configured,
                        std::function<void(std::expected<void, std::string>)> done) {
  auto options = main_window_options(configured);
  // Without a configured "main" the host is not asked at all, and `done` gets the error before
  // this function returns.
  if (!options) return done(std::unexpected(options.error()));
  host.reopen_main_window(std::move(*options), [done = std::move(done)](std::expected<bool, std::string> result) {
    if (!result) return done(std::unexpected(result.error()));
    log_with_target(spdlog::level::info, kUtilsLogTarget,
                    *result ? "Reopened main window" : "Main window already exists, brought to focus");
    // The empty braces are a successful result without a value.
    done({});
  });
}

void register_window_commands(CommandDispatcher& commands, WindowHost& host,
                              const std::vector<shell::WindowConfig>& configured) {
  commands.set_body("reopen_main_window", [&host, &configured](const CommandArgs&, const shell::CommandCaller&,
                                                               shell::ReplyFn reply) {
    reopen_main_window(host, configured, [reply](std::expected<void, std::string> result) {
      if (!result) return reply(std::unexpected(result.error()));
      reply(nullptr);
    });
  });
  commands.set_body("open_settings_window", [&host](const CommandArgs&, const shell::CommandCaller&, shell::ReplyFn reply) {
    create_settings_window(host);
    // Replies at once with success: a window that fails to open shows up only in the log.
    reply(nullptr);
  });
}

}  // namespace critterpal::app
