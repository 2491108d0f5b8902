// Process entry: folders, log, the built-in context, plugins and commands, then the shell's loop.
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "app/exit_status.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/cmd/desktop_commands.hpp"
#include "app/cmd/process_opener.hpp"
#include "app/conf/config_files.hpp"
#include "app/conf/config_paths.hpp"
#include "app/conf/folders.hpp"
#include "app/conf/instance_lock.hpp"
#include "app/context/app_context.hpp"
#include "app/context/context_thread.hpp"
#include "app/conf/host_settings.hpp"
#include "app/diag/ca_bundle.hpp"
#include "app/diag/diagnostics_session.hpp"
#include "app/diag/page_painting.hpp"
#include "app/diag/session_markers.hpp"
#include "app/target_log.hpp"
#include "app/system_metrics/system_signals.hpp"
#include "app/tray/tray_commands.hpp"
#include "app/tray/tray_menu.hpp"
#include "app/utils/window_commands.hpp"
#include "app/logging.hpp"
#include "shell/bridge/command_router.hpp"
#include "shell/pages/embedded_assets.hpp"
#include "shell/bridge/event_hub.hpp"
#include "shell/bridge/log_event_sink.hpp"
#include "shell/plugins/store_entry_write.hpp"
#include "shell/plugins/app_plugin.hpp"
#include "shell/plugins/autostart_entry.hpp"
#include "shell/plugins/autostart_plugin.hpp"
#include "shell/plugins/base_directories.hpp"
#include "base/beneath.hpp"
#include "base/process_umask.hpp"
#include "shell/plugins/credentials_plugin.hpp"
#include "shell/plugins/event_plugin.hpp"
#include "shell/plugins/fs_plugin.hpp"
#include "shell/plugins/key_value_store.hpp"
#include "shell/plugins/log_plugin.hpp"
#include "shell/plugins/path_plugin.hpp"
#include "shell/plugins/scoped_path.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "shell/plugins/updater_plugin.hpp"
#include "shell/plugins/secret_store.hpp"
#include "base/worker_pool.hpp"
#include "shell/gtk/application.hpp"
#include "shell/gtk/desktop_gtk.hpp"
#include "shell/gtk/gtk_window_host.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/overlay_window.hpp"
#include "shell/gtk/status_tray.hpp"
#include "shell/gtk/window.hpp"
#include "shell/gtk/window_plugin.hpp"

namespace {

using namespace critterpal;

// WebDriver sessions pass "--automation"; only test builds honour it.
bool automation_requested(int argc, char** argv) {
#ifdef CRITTERPAL_AUTOMATION
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") return true;
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

// The autostart entry starts the program with "--minimized"; a start from the menu has no such argument.
bool started_at_login(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--minimized") return true;
  return false;
}

// Another run holds the lock: this start writes nothing, only asks that run for its settings window when the
// user started the program from the menu, says so in one line and ends.
int leave_to_running_instance(const std::filesystem::path& lock_folder, bool at_login) {
  const std::string product(app::builtin_values().package_name);
  if (at_login)
    spdlog::info("{} is already running", product);
  else if (app::ask_running_instance_for_settings(lock_folder))
    spdlog::info("{} is already running: asked it to show its settings window", product);
  else
    spdlog::info("{} is already running and still starting: its settings window was not asked for", product);
  return 0;
}

// Removes this run's session marker at every orderly return from main, so that a start that ends before or
// outside the event loop (no display, a failed setup step) is not taken for a crash by the next one.
struct SessionEnd {
  std::filesystem::path config_dir;
  ~SessionEnd() { app::clear_session_marker(config_dir); }
};

struct Plugins {
  std::shared_ptr<shell::StoreRegistry> stores;
  std::shared_ptr<shell::WindowPlugin> window;
  std::shared_ptr<shell::UpdaterPlugin> updater;
};

// The updater with the built-in endpoint and key, replacing the program file this run was started from.
std::shared_ptr<shell::UpdaterPlugin> make_updater(const app::AppContext& context, const std::string& program,
                                                   base::WorkerPool& runtime, shell::EventHub& events) {
  const auto section = context.configuration.plugins.find("updater");
  auto config = shell::parse_updater_config(section == context.configuration.plugins.end() ? nlohmann::json::object()
                                                                                           : section->second);
  const app::SemanticVersion running = context.package_info.version;
  shell::UpdaterSettings settings{
      .config = config.value_or(shell::UpdaterConfig{}),
      .current_version = running.to_string(),
      .is_newer = [running](std::string_view text) -> std::expected<bool, std::string> {
        auto version = app::parse_semantic_version(text);
        if (!version) return std::unexpected(version.error());
        return app::compare_precedence(*version, running) > 0;
      },
      .executable = program,
      .trusted_roots = std::string(app::trusted_root_certificates()),
  };
  return std::make_shared<shell::UpdaterPlugin>(std::move(settings), runtime, events);
}

// The plugins the pages call, in the order of the program's start-up: start at login, key-value
// store, file access, log, then the shell's own (event, path, app, window).
Plugins register_plugins(shell::CommandRouter& router, base::WorkerPool& runtime, shell::EventHub& events,
                         const app::AppContext& context, const app::Folders& folders,
                         const shell::BaseDirectories& dirs, const std::string& program) {
  const std::string& product = context.package_info.name;
  const auto& fs_scope = context.command_authority.plugin_scope("fs");
  auto paths = shell::make_scoped_path_resolver(dirs, shell::scope_path_patterns(fs_scope.allow_list),
                                                shell::scope_path_patterns(fs_scope.deny_list));
  // A page's store file that cannot be loaded is set aside, so sign-in and the bond record work again;
  // settings.json never is: a broken one means defaults until the user mends it.
  const shell::BrokenFilePolicy broken_stores{.set_aside = true, .kept = {folders.config_dir / "settings.json"}};
  Plugins plugins{std::make_shared<shell::StoreRegistry>(broken_stores), std::make_shared<shell::WindowPlugin>(),
                  make_updater(context, program, runtime, events)};
  router.add_plugin(std::make_shared<shell::AutostartPlugin>(
      shell::AutostartSettings{shell::autostart_entry_path(folders.config_base, product), product, {"--minimized"}},
      runtime));
  router.add_plugin(std::make_shared<shell::StorePlugin>(plugins.stores, paths, runtime));
  router.add_plugin(std::make_shared<shell::FsPlugin>(paths, runtime));
  router.add_plugin(std::make_shared<shell::LogPlugin>());
  router.add_plugin(std::make_shared<shell::EventPlugin>(events));
  router.add_plugin(std::make_shared<shell::PathPlugin>(dirs));
  router.add_plugin(std::make_shared<shell::AppPlugin>(
      shell::AppIdentity{product, context.configuration.version.value_or(""), context.configuration.identifier}));
  router.add_plugin(std::make_shared<shell::CredentialsPlugin>(std::make_shared<shell::SecretStore>()));
  router.add_plugin(plugins.window);
  router.add_plugin(plugins.updater);
  return plugins;
}

using BuildTray = std::function<std::expected<void, std::string>(const std::vector<shell::TrayEntry>& menu)>;

// Runs once when the loop is ready, after "main" exists: configuration files, the host's
// settings, the tray in the settings' language, then "main" as the overlay. A window step that fails is
// logged and the start goes on; a tray that cannot be built ends the run.
std::expected<void, std::string> setup_app(shell::Application& app, app::DesktopHost& desktop,
                                           shell::StoreRegistry& stores, const BuildTray& build_tray) {
  const app::WriteStoreEntry write_entry = [&stores](const base::BeneathPath& file, std::string_view key, nlohmann::json value) {
    return shell::write_store_entry(stores, file, key, std::move(value));
  };
  app::ensure_config_file(write_entry, "settings.json");
  app::ensure_config_file(write_entry, "pets.json");
  const auto tray_menu = app::tray_menu_entries(app::tray_language(app::load_settings().language));
  if (auto built = build_tray(tray_menu); !built) return built;
  if (shell::Window* main = app.window("main"))
    if (auto prepared = shell::prepare_overlay_window(*main, desktop); !prepared)
      spdlog::warn("preparing the overlay: {}", prepared.error());
  spdlog::info("app started");
  return {};
}

// The loop has ended cleanly (a quit, the last window closed, or the session ending).
void handle_run_event_exit(const std::filesystem::path& config_dir) { app::clear_session_marker(config_dir); }

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit fails with EFBIG and is handled as a failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  // Read once, before any thread starts; nothing sets the mask again.
  base::remember_process_umask();
  const shell::ProgramLaunch launch = shell::capture_program_launch(argc, argv);
  auto folders = app::resolve_folders();
  if (!folders) {
    std::fprintf(stderr, "cannot find a home folder: %s\n", folders.error().c_str());
    return 1;
  }

  // One run per user, settled before this one writes anything.
  const auto config_dir = app::config_dir();
  auto instance = app::claim_instance(app::instance_folders(config_dir));
  if (!instance && instance.error().another_runs)
    return leave_to_running_instance(instance.error().folder, started_at_login(argc, argv));
  if (!instance) std::fprintf(stderr, "starting without the one-instance lock: %s\n", instance.error().error.c_str());

  // How the previous run ended decides software rendering, before anything that renders.
  auto software_render = app::apply_software_render(config_dir);
  if (!software_render) {
    std::fprintf(stderr, "%s\n", software_render.error().c_str());
    return app::kFatalExitCode;
  }
  const auto painting = app::apply_page_painting(*software_render);
  if (!painting) {
    std::fprintf(stderr, "%s\n", painting.error().c_str());
    return app::kFatalExitCode;
  }
  // Every logger and sink, the pages' one included, exists before the first thread starts. The hub is
  // declared before the runtime so that no worker outlives it.
  shell::EventHub events;
  auto page_log = std::make_shared<shell::LogEventSink>(events);
  struct DetachOnReturn {
    std::shared_ptr<shell::LogEventSink> sink;
    ~DetachOnReturn() { sink->detach(); }
  } detach_page_log{page_log};
  app::setup_logging(folders->config_dir, std::string(app::builtin_values().package_name), {page_log});
  if (instance)
    for (const auto& note : instance->notes()) spdlog::warn("one-instance lock: {}", note);
  else
    spdlog::warn("starting without the one-instance lock: {}", instance.error().error);
  spdlog::info("{}", app::describe_page_painting(*painting));
  // The crash hook, the session marker and the start-up report (sent, waited for up to its time-out).
  const auto diagnostics = app::start_diagnostics(config_dir, *software_render);
  const SessionEnd session_end{config_dir};

  auto built = app::run_context_thread(std::make_unique<shell::AssetTable>(shell::embedded_asset_table()));
  if (!built) return app::kFatalExitCode;
  app::AppContext context = std::move(*built);
  const auto& config = context.configuration;
  const std::string product = context.package_info.name;
  const std::string version = config.version.value_or("");

  // The asynchronous runtime: plugin file work, page requests and the program's task commands.
  base::WorkerPool runtime(4);
  // Temporary files of writes cut short by an earlier crash or a full disk.
  runtime.submit([config = folders->config_dir, data = folders->app_data_dir] {
    const std::size_t removed = base::remove_stale_temporary_files(config) + base::remove_stale_temporary_files(data);
    if (removed > 0) spdlog::info("removed {} stale temporary files", removed);
  });
  const auto dirs = shell::make_base_directories(folders->home, folders->config_base, folders->config_dir,
                                                 folders->app_data_dir, app::process_env());
  shell::CommandRouter router(context.command_authority, shell::make_invoke_key());
  const Plugins plugins = register_plugins(router, runtime, events, context, *folders, dirs, launch.program);

  app::CommandDispatcher commands([&runtime](std::function<void()> task) { runtime.submit(std::move(task)); });
  app::register_system_commands(commands);
  app::register_diag_commands(commands, *diagnostics);
  router.set_command_handler([&commands](std::string_view name, const nlohmann::json& args,
                                         const shell::CommandCaller& caller, shell::ReplyFn reply) {
    return commands.dispatch_command(name, args, caller, std::move(reply));
  });

  // Links and folders open with the environment the program was started with: a browser started from here
  // must not inherit the web views' software rendering.
  app::ProcessOpener opener("xdg-open", launch.environment, shell::reap_child_in_background);
  const auto& policy = config.app.security;
  shell::ShellOptions options{
      .product_name = config.product_name.value_or(product),
      .version = version,
      .data_dir = folders->app_data_dir,
      .local_file_scope = shell::PathScope(shell::scope_roots_from_patterns(policy.local_file_scope.allow, dirs),
                                           shell::scope_roots_from_patterns(policy.local_file_scope.deny, dirs)),
      .automation = automation_requested(argc, argv),
      .software_render = *software_render,
      .router = &router,
      .events = &events,
      .open_external = [&opener](const std::string& url) { app::open_address(opener, url); },
      .workers = &runtime,
  };
  auto application = shell::Application::create(std::move(options), policy, *context.assets, config.app.windows);
  if (!application) {
    spdlog::error("running the application failed: {}", application.error());
    return app::kFatalExitCode;
  }
  plugins.window->attach(application->get());
  shell::DesktopGtk desktop(**application, launch);
  app::register_desktop_commands(commands, desktop, opener);
  // The overlay's page keeps its panels inside the part of the screen the window manager leaves it.
  desktop.watch_usable_area([&events](const shell::PhysicalBox& area) {
    events.emit(app::kUsableAreaEvent, app::usable_area_json(area), std::string_view("main"));
  });
  const auto& icon = context.default_window_icon;
  shell::GtkWindowHost window_host(**application, desktop, icon ? icon->pixels : std::span<const std::uint8_t>{},
                                   icon ? static_cast<int>(icon->width) : 0);
  app::register_window_commands(commands, window_host, config.app.windows);
  // A later start from the menu asks for the settings window through the lock's FIFO.
  if (instance && instance->requests_fd() >= 0)
    shell::watch_readable_on_main(instance->requests_fd(), [&instance, &window_host] {
      if (instance->take_settings_requests()) app::create_settings_window(window_host);
    });

  // The tray's choices run on the main thread; "tray-command" reaches only the pages of "main".
  app::TrayCommandTarget tray_target{
      .desktop = desktop,
      .windows = window_host,
      .configured_windows = config.app.windows,
      .emit_tray_command = [&events](std::string_view command) {
        events.emit(app::kTrayCommandEvent, std::string(command), std::string_view("main"));
      },
      .config_dir = config_dir,
  };
  std::unique_ptr<shell::StatusTray> tray;
  const BuildTray build_tray = [&](const std::vector<shell::TrayEntry>& menu) -> std::expected<void, std::string> {
    const auto pixels = icon ? std::span<const std::uint8_t>(icon->pixels) : std::span<const std::uint8_t>{};
    auto built = shell::StatusTray::create(std::string(app::kTrayIconId), menu, pixels,
                                           icon ? static_cast<int>(icon->width) : 0,
                                           [&tray_target](const std::string& id) { app::handle_tray_command(tray_target, id); });
    if (!built) return std::unexpected(built.error());
    tray = std::move(*built);
    desktop.attach_tray(tray.get());
    // The icon registers by itself once a tray host appears; until then only the tray is missing.
    if (auto host = shell::tray_host_present(); !host)
      app::log_with_target(spdlog::level::warn, app::kTrayLogTarget,
                           "No tray host on this desktop, the tray icon is not shown: " + host.error());
    return {};
  };

  const auto exit_code = (*application)->run(
      [&](shell::Application& app) { return setup_app(app, desktop, *plugins.stores, build_tray); },
      [config_dir] { handle_run_event_exit(config_dir); });
  desktop.attach_tray(nullptr);
  // Task commands still running use the desktop and window hosts below: let them end first. A download
  // in flight is cut short, leaving the installed program as it was.
  plugins.updater->cancel();
  runtime.shutdown();
  if (!exit_code) {
    std::fprintf(stderr, "setup failed: %s\n", exit_code.error().c_str());
    spdlog::error("setup failed: {}", exit_code.error());
    return app::kFatalExitCode;
  }
  return *exit_code;
}
