#include "shell/gtk/application.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <gdk/gdkx.h>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include "shell/pages/local_files.hpp"
#include "shell/pages/page_server.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/first_paint_probe.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/overlay_page_guards.hpp"
#include "shell/gtk/scheme_reply.hpp"
#include "shell/gtk/web_extension_loader.hpp"
#include "shell/gtk/window.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace critterpal::shell {

struct Application::State : std::enable_shared_from_this<Application::State> {
  ShellOptions options;
  std::vector<WindowConfig> configured;
  PageServer pages;
  LocalFileServer files;
  base::WorkerPool& workers;
  std::unique_ptr<Bridge> bridge;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  int exit_code = 0;
  bool quitting = false;
  bool running = false;

  State(ShellOptions o, const SecurityPolicy& policy, const AssetSource& assets, std::vector<WindowConfig> w)
      : options(std::move(o)),
        configured(std::move(w)),
        pages(assets, policy),
        files(options.local_file_scope, kPageOrigin),
        workers(*options.workers) {}
};

namespace {

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return std::nullopt;
  const char* v = soup_message_headers_get_one(headers, name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Decoding and file reads run on the workers; the answer goes back to the main thread, where WebKit wants it.
void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<Application::State*>(data);
  g_object_ref(request);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  state->workers.submit([state = state->shared_from_this(), request, uri = std::move(uri)] {
    HttpResponse response = state->pages.serve_page_request(uri);
    post_to_main([request, response = std::move(response)]() mutable {
      finish_scheme_request(request, std::move(response));
    });
  });
}

void on_file_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<Application::State*>(data);
  g_object_ref(request);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  auto range = request_header(request, "Range");
  state->workers.submit([state = state->shared_from_this(), request, uri = std::move(uri), range = std::move(range)] {
    HttpResponse response = state->files.serve(uri, range);
    post_to_main([request, response = std::move(response)]() mutable {
      finish_scheme_request(request, std::move(response));
    });
  });
}

#ifdef CRITTERPAL_AUTOMATION
// Test builds: how long the host holds a page's request for /__hold (the page hang of SIGUSR2, below).
constexpr guint kHoldPageMs = 30000;
#endif

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  g_object_ref(request);
#ifdef CRITTERPAL_AUTOMATION
  if (std::string_view(webkit_uri_scheme_request_get_path(request)) == "/__hold") {
    g_timeout_add(kHoldPageMs, +[](gpointer held) -> gboolean {
      HttpResponse done;
      done.status = 204;
      done.headers = {{"Access-Control-Allow-Origin", kPageOrigin}};
      finish_scheme_request(static_cast<WebKitURISchemeRequest*>(held), std::move(done));
      return G_SOURCE_REMOVE;
    }, request);
    return;
  }
#endif
  HttpResponse response;
  response.status = 404;
  response.headers = {{"Access-Control-Allow-Origin", kPageOrigin}, {"Content-Type", "text/plain"}};
  const std::string text = "no such command";
  response.body.assign(text.begin(), text.end());
  finish_scheme_request(request, std::move(response));
}

WebKitWebContext* make_web_context(Application::State* state) {
  const auto data = state->options.data_dir / "webview";
  const auto cache = state->options.data_dir / "webview-cache";
  const GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  load_web_extension(context);

#ifdef CRITTERPAL_DEV_CERT_FILE
  // Development builds trust exactly the local development service's certificate, for its address only.
  GError* error = nullptr;
  if (const GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(CRITTERPAL_DEV_CERT_FILE, &error)); cert) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert.get(), "127.0.0.1");
  } else {
    const GErrorPtr failed(error);
    spdlog::warn("development certificate not loaded: {}", failed->message);
  }
#endif
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, state, nullptr);
  webkit_web_context_register_uri_scheme(context, kLocalFileScheme, on_file_request, state, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, state, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kLocalFileScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return context;
}

#ifdef CRITTERPAL_AUTOMATION
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* state = static_cast<Application::State*>(data);
  auto it = state->windows.find("main");
  if (it == state->windows.end()) it = state->windows.begin();
  return it == state->windows.end() ? nullptr : it->second->web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<Application::State*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->options.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), state);
}
#endif

gboolean on_quit_signal(gpointer data) {
  static_cast<Application*>(data)->quit(0);
  return G_SOURCE_CONTINUE;
}

#ifdef CRITTERPAL_AUTOMATION
// Test builds: SIGUSR2 blocks a page's main thread for 30 s, as a hung media pipeline does, so that tests see what
// the host does about a page that stops answering: the settings window's page while that window is open, else the
// overlay's. Like a hung pipeline it waits without running (a synchronous request the host holds), so the host
// takes it for stuck, not busy. (SIGUSR1 is not ours: the JavaScript engine suspends threads with it.)
constexpr const char* kHangPageScript =
    "(() => { const x = new XMLHttpRequest(); x.open('GET', 'cpipc://localhost/__hold', false); try { x.send(); } catch (e) {} })()";

gboolean hang_page(gpointer data) {
  auto* app = static_cast<Application*>(data);
  Window* w = app->window("setting");
  if (w == nullptr) w = app->window(kOverlayWindowLabel);
  // Once its current document has spoken: a script sent while a new one loads would be lost with the old.
  if (w != nullptr)
    w->when_page_speaks([view = w->web_view(), label = w->label()] {
      spdlog::info("hanging the page of window {} for a test", label);
      webkit_web_view_evaluate_javascript(view, kHangPageScript, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  return G_SOURCE_CONTINUE;
}
#endif

// Xlib gives no way back into the loop once the display is gone: run the exit work and end cleanly.
std::function<void()> g_exit_work;
int on_display_lost(Display*) {
  if (g_exit_work) g_exit_work();
  std::_Exit(0);
}

}  // namespace

std::expected<std::unique_ptr<Application>, std::string> Application::create(ShellOptions options,
                                                                             const SecurityPolicy& policy,
                                                                             const AssetSource& assets,
                                                                             std::vector<WindowConfig> windows) {
  gdk_set_allowed_backends("x11");
  g_set_prgname("critterpal");
  g_set_application_name(options.product_name.c_str());
  if (options.workers == nullptr) return std::unexpected("no worker pool for page requests");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the X display");
  mark_main_thread();
  gdk_set_program_class(options.product_name.c_str());  // after init, which sets its own

  auto state = std::make_shared<State>(std::move(options), policy, assets, std::move(windows));
  state->context = make_web_context(state.get());
  if (state->options.router) state->bridge = std::make_unique<Bridge>(*state->options.router, kPageOrigin, state->workers);
#ifdef CRITTERPAL_AUTOMATION
  if (state->options.automation) {
    webkit_web_context_set_automation_allowed(state->context, TRUE);
    g_signal_connect(state->context, "automation-started", G_CALLBACK(on_automation_started), state.get());
  }
#else
  state->options.automation = false;
#endif
  auto app = std::unique_ptr<Application>(new Application(std::move(state)));
  if (EventHub* hub = app->state_->options.events) {
    Application* raw = app.get();
    hub->set_deliver([raw](const std::string& label, long long callback, const nlohmann::json& event) {
      post_to_main([raw, label, callback, event] {
        if (Window* w = raw->window(label)) Bridge::deliver(w->web_view(), callback, event);
      });
    });
  }
  return app;
}

Application::Application(std::shared_ptr<State> state) : state_(std::move(state)) {}

Application::~Application() {
  state_->windows.clear();
  if (state_->context != nullptr) g_object_unref(state_->context);
}

std::expected<Window*, std::string> Application::create_window(const WindowConfig& config) {
  if (state_->windows.contains(config.label)) return std::unexpected("a window labelled " + config.label + " exists");
  WebViewEnvironment env{state_->context, state_->options.automation, kPageOrigin, state_->options.open_external, {}, {},
                         state_->options.software_render};
  // The overlay's sprite plays its sounds by itself, without a click first.
  env.autoplay = config.label == kOverlayWindowLabel;
  env.workers = &state_->workers;
  if (state_->bridge)
    env.prepare_view = [this, bridge = state_->bridge.get()](WebKitWebView* view, const std::string& label) {
      bridge->attach(view, label, [this, label] {
        if (Window* w = window(label)) w->note_page_traffic();
      });
    };
  if (EventHub* hub = state_->options.events) env.on_new_document = [hub](const std::string& label) { hub->forget_window(label); };
  auto window = std::make_unique<Window>(config, env, [this](Window& w) {
    if (state_->options.events) state_->options.events->forget_window(w.label());
    auto node = state_->windows.extract(w.label());
    // The window is being destroyed by GTK; release our wrapper after the signal returns.
    if (!node.empty()) post_to_main([holder = std::make_shared<std::unique_ptr<Window>>(std::move(node.mapped()))] {});
    if (state_->windows.empty() && state_->running) quit(state_->exit_code);
  });
  Window* raw = window.get();
  if (config.label == kOverlayWindowLabel) guard_overlay_page(*raw);
  state_->windows.emplace(config.label, std::move(window));
  return raw;
}

Window* Application::window(std::string_view label) const {
  auto it = state_->windows.find(label);
  return it == state_->windows.end() ? nullptr : it->second.get();
}

std::vector<std::string> Application::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : state_->windows) labels.push_back(label);
  return labels;
}

std::expected<int, std::string> Application::run(std::function<std::expected<void, std::string>(Application&)> on_ready,
                                                 std::function<void()> on_exit) {
  g_unix_signal_add(SIGTERM, on_quit_signal, this);
  g_unix_signal_add(SIGINT, on_quit_signal, this);
  g_unix_signal_add(SIGHUP, on_quit_signal, this);
#ifdef CRITTERPAL_AUTOMATION
  g_unix_signal_add(SIGUSR2, hang_page, this);
#endif
  g_exit_work = on_exit;
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
  state_->running = true;
  for (const auto& config : state_->configured) {
    if (!config.create) continue;
    if (auto made = create_window(config); !made) {
      state_->running = false;
      g_exit_work = nullptr;
      return std::unexpected(made.error());
    }
  }
#ifdef CRITTERPAL_AUTOMATION
  if (Window* main = window("main"); main && g_getenv("CRITTERPAL_BENCH_FIRST_PAINT"))
    probe_first_paint(main->web_view(), [this] { quit(0); });
#endif
  if (on_ready) {
    if (auto ready = on_ready(*this); !ready) {
      state_->running = false;
      g_exit_work = nullptr;
      return std::unexpected(ready.error());
    }
  }
  if (!state_->quitting) gtk_main();
  state_->running = false;
  if (on_exit) on_exit();
  g_exit_work = nullptr;
  return state_->exit_code;
}

void Application::quit(int exit_code) {
  if (state_->quitting) return;
  state_->quitting = true;
  state_->exit_code = exit_code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

}  // namespace critterpal::shell
