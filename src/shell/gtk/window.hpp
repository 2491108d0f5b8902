// A top-level window with one web view, built from a window definition.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/config/window_config.hpp"
#include "shell/gtk/page_reloads.hpp"
#include "shell/gtk/page_watchdog.hpp"

namespace critterpal::shell {

struct WebViewEnvironment {
  WebKitWebContext* context;
  bool automation;
  std::string page_origin;
  // Called for every navigation away from the page origin; it decides what the system opener takes.
  std::function<void(const std::string& url)> open_external;
  // Called once the web view exists, before it loads anything.
  std::function<void(WebKitWebView* view, const std::string& label)> prepare_view;
  // The page started loading a new document: what the old one registered is gone.
  std::function<void(const std::string& label)> on_new_document;
  bool software_render = false;  // no GPU: the hardware acceleration policy is off
  bool autoplay = false;         // media may start with sound without a user gesture
  base::WorkerPool* workers = nullptr;  // where the page watchdog looks at whether a silent page's process runs
};

// A pointer button held down on a window's web view, as the press reported it.
struct PointerPress {
  guint button;
  int x_root;
  int y_root;
  guint32 time;
};

class Window {
 public:
  Window(const WindowConfig& config, const WebViewEnvironment& env, std::function<void(Window&)> on_destroyed);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* web_view() const { return view_; }
  void close();
  // An empty input shape lets every pointer event through to the windows beneath. While a button is held on the
  // window, letting events through waits for its release: emptying the shape mid-press loses the press on the
  // page (the window loses the focus under the pointer, and the page sees a move without a button).
  void set_ignore_cursor_events(bool ignore);
  // The window takes pointer events inside `box` (logical pixels) only. The box outlives what the host does to the
  // shape by itself: it is set again when the window is mapped and when a page that stopped answering speaks.
  void take_cursor_events_in(const GdkRectangle& box);
  // Lets every event through for now, as the host does by itself while the page cannot answer (mapping, a stall);
  // the page's box, if it asked for one, comes back with `restore_cursor_events` or the page's next traffic.
  void pass_cursor_events_for_now();
  void restore_cursor_events();
  // The window shows itself only inside these boxes (logical pixels); outside them nothing of it is drawn and the
  // pointer reaches what lies beneath. Until the shown document names its boxes the whole window shows, except a
  // transparent one on a screen without a compositor, which would cover the desktop in black: it shows nothing then.
  void show_only(std::vector<GdkRectangle> boxes);
  // Sizes in GTK's logical pixels; a window that is not resizable keeps exactly this size.
  void resize(int width, int height);
  void set_resizable(bool resizable);
  bool resizable() const { return resizable_; }
  // Moves the window's top-left corner to this root position (logical pixels) and keeps it there: a window
  // manager that places it elsewhere (below a panel, say) is asked again, a few times within a while at most.
  void pin_position(int x, int y);
  // The press of the button still held on the web view, if any: a window move starts from it.
  const std::optional<PointerPress>& held_press() const { return held_press_; }
  // Anything the page sent: the watchdog counts its silence from the last one.
  void note_page_traffic();
  // Runs `then` once the page now loading has sent something (at once when it has).
  void when_page_speaks(std::function<void()> then);
  // Runs when the shown page has not answered for a few seconds (before its web process is ended).
  void set_on_page_unanswered(std::function<void()> on_unanswered) { watchdog_->set_on_unanswered(std::move(on_unanswered)); }

  // The page address a window definition names: an application page on the page origin, or a URL.
  static std::string page_address(const WindowUrl& url, const std::string& page_origin);

 private:
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebViewEnvironment env_;
  std::function<void(Window&)> on_destroyed_;
  bool destroyed_ = false;
  bool resizable_ = true;
  std::optional<PointerPress> held_press_;
  // What the page asked the window's input shape to be: everything passes, all is taken, or only a box is taken.
  enum class InputShape { Pass, Take, Box };
  InputShape input_shape_ = InputShape::Pass;
  GdkRectangle input_box_{};
  bool apply_after_release_ = false;  // a shape that lets events through waits for the held button's release
  bool passing_for_now_ = false;      // let through by the host itself, the page's shape kept for later
  void set_input_shape(InputShape shape);
  void apply_input_shape(InputShape shape);
  void button_released();
  bool transparent_ = false;
  std::optional<std::vector<GdkRectangle>> shown_boxes_;  // what the page last said it shows
  gulong composited_handler_ = 0;
  void apply_shape();
  void composited_changed();
  std::unique_ptr<PageWatchdog> watchdog_;
  bool page_spoke_ = false;  // since its document was committed
  std::vector<std::function<void()>> on_page_speaks_;
  int width_ = 1, height_ = 1;
  int min_width_ = 0, min_height_ = 0, max_width_ = G_MAXSHORT, max_height_ = G_MAXSHORT;

  void apply_size_hints();
  void keep_pinned_position();

  std::optional<std::pair<int, int>> pinned_;
  static constexpr std::size_t kMaxPinCorrections = 5;
  static constexpr std::chrono::seconds kPinCorrectionWindow{10};
  static constexpr std::chrono::milliseconds kPinSettle{300};
  guint pin_recheck_ = 0;
  std::vector<std::chrono::steady_clock::time_point> pin_corrections_;
  bool pin_given_up_ = false;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  void load_again();
  std::string address_;  // the page first loaded, loaded again when its web process ends
  PageReloads reloads_;
  guint reload_later_ = 0;
};

}  // namespace critterpal::shell
