// The application shell: main loop, the shared web context, URL schemes and windows.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/pages/asset_source.hpp"
#include "shell/bridge/command_router.hpp"
#include "shell/bridge/event_hub.hpp"
#include "shell/pages/path_scope.hpp"
#include "shell/pages/security_policy.hpp"
#include "shell/config/window_config.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

class Window;

struct ShellOptions {
  std::string product_name;
  std::string version;
  std::filesystem::path data_dir;  // the website data of every web view lives below it
  PathScope local_file_scope;
  bool automation = false;         // WebDriver may drive the windows (test builds only)
  bool software_render = false;    // web views render without GPU (the environment was set before GTK started)
  const CommandRouter* router = nullptr;  // page commands; none means pages cannot call the host
  EventHub* events = nullptr;             // events to the pages
  // Takes the addresses of links our pages follow out of the application (filtering is its job).
  std::function<void(const std::string& url)> open_external;
  base::WorkerPool* workers = nullptr;          // the runtime for page requests (required); it must outlive the shell
};

class Application {
 public:
  // Initialises GTK on the X11 backend; fails when no display can be opened.
  static std::expected<std::unique_ptr<Application>, std::string> create(ShellOptions options,
                                                                         const SecurityPolicy& policy,
                                                                         const AssetSource& assets,
                                                                         std::vector<WindowConfig> windows);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Creates the configured windows, runs `on_ready` (the setup step), runs the loop until quit, then `on_exit`;
  // returns the exit code, or the error of a window or of the setup step (the loop then never runs). A session
  // end (SIGTERM, SIGHUP, SIGINT) or the X display going away counts as a clean quit.
  std::expected<int, std::string> run(std::function<std::expected<void, std::string>(Application&)> on_ready,
                                      std::function<void()> on_exit);
  void quit(int exit_code = 0);

  std::expected<Window*, std::string> create_window(const WindowConfig& config);
  Window* window(std::string_view label) const;
  std::vector<std::string> window_labels() const;


  struct State;

 private:
  explicit Application(std::shared_ptr<State> state);
  // Shared with page requests still running on the workers, so they may finish after the loop.
  std::shared_ptr<State> state_;
};

}  // namespace critterpal::shell
