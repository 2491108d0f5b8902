/*
 * Builds a GTK window around one WebKit web view and looks after its page, position, input area
 * and visible area while it lives. The constructor applies the configuration, connects handlers
 * that get the Window as a bare pointer, and then starts the page load. The wanted input shape,
 * shown boxes and pinned position are stored, and later events such as a button release, page
 * traffic, realizing or a move by the window manager apply them again. Destruction can begin in
 * GTK or in the C++ object, and `destroyed_` records that the widget is gone.
 */
#include "shell/gtk/window.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/window_shape.hpp"

#include <spdlog/spdlog.h>

#include <utility>

namespace critterpal::shell {

namespace {

// Only our own pages are loaded in our web views; about:blank is the empty start of a new view.
bool is_own_page(const std::string& uri, const std::string& origin) {
  // The character after the origin must end it. A plain prefix test would let an origin ending in
  // ":80" also match an address on port 8080.
  return uri == "about:blank" || uri == origin || uri.starts_with(origin + "/") || uri.starts_with(origin + "?") ||
         uri.starts_with(origin + "#");
}

// Returns a new reference that the caller has to release.
WebKitSettings* settings_for(const WindowConfig& c, bool software_render) {
  // WebKit's compositing damage tracking is left off: on this WebKitGTK it leaves panels that open later unpainted.
  WebKitSettings* s = webkit_settings_new();
  if (software_render) webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_javascript(s, !c.javascript_disabled);
  webkit_settings_set_enable_developer_extras(s, c.devtools.value_or(false));
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  if (c.user_agent) webkit_settings_set_user_agent(s, c.user_agent->c_str());
  return s;
}

void apply_position(GtkWindow* w, const WindowConfig& c) {
  if (c.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // A single coordinate is ignored; with both given, the move comes after the centering request.
  if (c.x && c.y) gtk_window_move(w, static_cast<int>(*c.x), static_cast<int>(*c.y));
}

}  // namespace

std::string Window::page_address(const WindowUrl& url, const std::string& page_origin) {
  if (const auto* page = std::get_if<AppPageUrl>(&url)) {
    // An empty path becomes "/" and "a.html" becomes "/a.html", so a slash stands between origin
    // and path in either case.
    std::string path = page->path.empty() ? "/" : page->path;
    if (path[0] != '/') path.insert(path.begin(), '/');
    return page_origin + path;
  }
  if (const auto* ext = std::get_if<ExternalUrl>(&url)) return ext->url.to_string();
  // The remaining alternative is taken for granted: a WindowUrl holding anything else would make
  // std::get throw.
  return std::get<CustomSchemeUrl>(url).url.to_string();
}

Window::Window(const WindowConfig& c, const WebViewEnvironment& env, std::function<void(Window&)> on_destroyed)
    : label_(c.label), env_(env), on_destroyed_(std::move(on_destroyed)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, c.title.c_str());
  gtk_window_set_role(w, label_.c_str());
  transparent_ = c.transparent;
  if (c.transparent) {
    // The visual has to be chosen before the window is realized. A screen without an RGBA visual
    // keeps the default one, and app-paintable stops GTK from painting its own background.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  gtk_window_set_decorated(w, c.decorations);
  gtk_window_set_deletable(w, c.closable);
  gtk_window_set_keep_above(w, c.always_on_top);
  // The two hints contradict each other, so staying on top wins when both are configured.
  gtk_window_set_keep_below(w, c.always_on_bottom && !c.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, c.skip_taskbar);
  gtk_window_set_accept_focus(w, c.focusable);
  gtk_window_set_focus_on_map(w, c.focus && c.focusable);
  if (c.visible_on_all_workspaces) gtk_window_stick(w);
  apply_position(w, c);
  // A limit that is not configured becomes 0 or G_MAXSHORT (32767), so minimum and maximum hints
  // can be sent together. These fields and `resizable_` must be set before `resize`, which builds
  // the hints from them.
  min_width_ = static_cast<int>(c.min_width.value_or(0));
  min_height_ = static_cast<int>(c.min_height.value_or(0));
  max_width_ = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
  max_height_ = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
  resizable_ = c.resizable;
  resize(static_cast<int>(c.width), static_cast<int>(c.height));

  const GObjectPtr<WebKitSettings> settings(settings_for(c, env_.software_render));
  const GObjectPtr<WebKitWebsitePolicies> policies(webkit_website_policies_new_with_policies(
      "autoplay", env_.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr));
  // The context, the policies and the automation flag can only be given while the view is
  // constructed, hence one g_object_new call instead of setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", env_.context, "settings", settings.get(),
                                       "website-policies", policies.get(), "is-controlled-by-automation",
                                       env_.automation ? TRUE : FALSE, nullptr));
  GdkRGBA background{1, 1, 1, 1};
  if (c.transparent) background = GdkRGBA{0, 0, 0, 0};
  // A configured color wins even over transparency. Channels go from 0..255 to 0..1, so 51 becomes
  // 0.2.
  if (c.background_color) {
    const auto& b = *c.background_color;
    background = GdkRGBA{b.red / 255.0, b.green / 255.0, b.blue / 255.0, b.alpha / 255.0};
  }
  webkit_web_view_set_background_color(view_, &background);
  // The container takes over the view's floating reference: `view_` is only borrowed and dies with
  // the window's widget tree.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  watchdog_ = std::make_unique<PageWatchdog>(window_, view_, label_, env_.workers,
                                             c.ends_busy_page ? PageSilence::Busy::EndAfterAMinute : PageSilence::Busy::Wait);
  // A page heard again (a command, or the answer to a ping) gets back the box it asked for.
  watchdog_->set_on_heard([this] {
    if (passing_for_now_) restore_cursor_events();
  });

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     if (event == WEBKIT_LOAD_STARTED && self->env_.on_new_document) self->env_.on_new_document(self->label_);
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       // Between start and commit the old document is still the one shown, so the
                       // flag falls only when the new one takes over.
                       self->page_spoke_ = false;
                       // What the old document showed means nothing for the new one, which may never name its boxes.
                       if (self->shown_boxes_) {
                         self->shown_boxes_.reset();
                         self->apply_shape();
                       }
                     }
                   }),
                   this);
  // Runs before the web view's own handler and lets the event through to the page.
  g_signal_connect(view_, "button-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     auto* self = static_cast<Window*>(data);
                     // GTK reports a double click as extra events of another type, which are
                     // skipped here. A second button pressed meanwhile replaces the record, and
                     // then only that button's release ends the press.
                     if (e->type == GDK_BUTTON_PRESS)
                       self->held_press_ = PointerPress{e->button, static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
                     return FALSE;
                   })),
                   this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     auto* self = static_cast<Window*>(data);
                     if (self->held_press_ && self->held_press_->button == e->button) self->button_released();
                     return FALSE;
                   }),
                   this);
  // A press whose release this window will not see: another client took the pointer, or the window went away.
  g_signal_connect(view_, "grab-broken-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Window*>(data)->button_released();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<Window*>(data)->button_released();
                     return FALSE;
                   }),
                   this);
  if (env_.prepare_view) env_.prepare_view(view_, label_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](Window* self) { self->close(); }), this);
  // Where the window manager put the window shows on mapping and on every move it makes.
  g_signal_connect_swapped(window_, "map-event", G_CALLBACK(+[](Window* self) -> gboolean {
                             self->keep_pinned_position();
                             return FALSE;
                           }),
                           this);
  g_signal_connect_swapped(window_, "configure-event", G_CALLBACK(+[](Window* self) -> gboolean {
                             self->keep_pinned_position();
                             return FALSE;
                           }),
                           this);
  // Runs whether the user, `close` or the destructor destroys the widget. The screen outlives the
  // window and the timers would still fire, so each is detached by hand and its id zeroed, which
  // keeps the destructor from removing it twice. The owner's callback comes last, when none of
  // them points here any more.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](Window* self) {
                             self->destroyed_ = true;
                             if (self->composited_handler_ != 0)
                               g_signal_handler_disconnect(gtk_widget_get_screen(self->window_),
                                                           std::exchange(self->composited_handler_, 0));
                             if (self->pin_recheck_ != 0) g_source_remove(std::exchange(self->pin_recheck_, 0));
                             if (self->reload_later_ != 0) g_source_remove(std::exchange(self->reload_later_, 0));
                             if (self->on_destroyed_) self->on_destroyed_(*self);
                           }),
                           this);

  // The address is kept because `load_again` returns to it, not to wherever the page has navigated
  // since.
  address_ = page_address(c.url, env_.page_origin);
  webkit_web_view_load_uri(view_, address_.c_str());
  if (c.maximized) gtk_window_maximize(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  if (transparent_) {
    // The signal tells of changes only, so the present state is handled by a direct call. If the
    // window is not realized yet, `apply_shape` does nothing then, and the realize handler sets
    // the shape.
    composited_handler_ = g_signal_connect_swapped(gtk_widget_get_screen(window_), "composited-changed",
                                                   G_CALLBACK(+[](Window* self) { self->composited_changed(); }), this);
    composited_changed();
    g_signal_connect_swapped(window_, "realize", G_CALLBACK(+[](Window* self) { self->apply_shape(); }), this);
  }
  if (c.visible) gtk_widget_show_all(window_);
}

Window::~Window() {
  if (pin_recheck_ != 0) g_source_remove(std::exchange(pin_recheck_, 0));
  if (reload_later_ != 0) g_source_remove(std::exchange(reload_later_, 0));
  if (composited_handler_ != 0 && !destroyed_)
    g_signal_handler_disconnect(gtk_widget_get_screen(window_), std::exchange(composited_handler_, 0));
  // If GTK destroyed the widget first, `window_` no longer points at a live object and must not be
  // touched. Otherwise the callback is cleared so that the owner is not called back in the middle
  // of deleting this object; the destroy handler still runs, with all members alive.
  if (!destroyed_ && window_ != nullptr) {
    on_destroyed_ = nullptr;
    gtk_widget_destroy(window_);
  }
}

void Window::note_page_traffic() {
  watchdog_->heard();
  // The flag is set before the callbacks run, so one that calls `when_page_speaks` again has its
  // function run at once. Swapping the list out first makes each waiting callback run once and
  // keeps the loop on a list nobody else changes.
  page_spoke_ = true;
  for (auto& then : std::exchange(on_page_speaks_, {})) then();
}

void Window::when_page_speaks(std::function<void()> then) {
  if (page_spoke_) return then();
  // Waiting callbacks are not dropped when another load begins; they run for whichever document
  // speaks first.
  on_page_speaks_.push_back(std::move(then));
}

void Window::close() {
  // Only the widget goes here. The destroy handler sets `destroyed_`, so a second call does
  // nothing, and the Window object itself stays with its owner.
  if (!destroyed_) gtk_widget_destroy(window_);
}

void Window::set_ignore_cursor_events(bool ignore) { set_input_shape(ignore ? InputShape::Pass : InputShape::Take); }

void Window::take_cursor_events_in(const GdkRectangle& box) {
  input_box_ = box;
  set_input_shape(InputShape::Box);
}

// Stores a lasting request, which also ends any temporary pass. Take is applied even during a
// press because it removes no area from under the pointer. It cancels a waiting shape too: Pass
// and then Take while a button is held leaves nothing to do at the release.
void Window::set_input_shape(InputShape shape) {
  input_shape_ = shape;
  passing_for_now_ = false;
  apply_after_release_ = shape != InputShape::Take && held_press_.has_value();
  if (!apply_after_release_) apply_input_shape(shape);
}

void Window::pass_cursor_events_for_now() {
  // Only a box is kept for later. From Take or Pass the stored shape itself becomes Pass, and
  // `restore_cursor_events` then leaves it as it is.
  if (input_shape_ != InputShape::Box) return set_ignore_cursor_events(true);
  passing_for_now_ = true;
  apply_after_release_ = held_press_.has_value();
  if (!apply_after_release_) apply_input_shape(InputShape::Pass);
}

void Window::restore_cursor_events() {
  if (input_shape_ != InputShape::Box) return;
  passing_for_now_ = false;
  // The box may exclude the spot under the pointer, so it too waits for a held button. If the
  // temporary pass was still waiting, the release now applies the box and the pass never takes
  // effect.
  apply_after_release_ = held_press_.has_value();
  if (!apply_after_release_) apply_input_shape(InputShape::Box);
}

// Also reached by a broken grab or an unmap, so there may be no press on record; the waiting flag
// alone decides whether a shape is applied.
void Window::button_released() {
  held_press_.reset();
  if (!apply_after_release_) return;
  apply_after_release_ = false;
  // The shape is worked out at the release and not remembered from the request, so the latest wish
  // wins: a box with a temporary pass gives Pass, and a box restored meanwhile gives Box.
  apply_input_shape(passing_for_now_ ? InputShape::Pass : input_shape_);
}

void Window::apply_input_shape(InputShape shape) {
  switch (shape) {
    // A null region and an empty one are opposites: null removes the shape, so the whole window
    // takes input, while the empty region below takes none.
    case InputShape::Take: gtk_widget_input_shape_combine_region(window_, nullptr); break;
    case InputShape::Pass: {
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, empty);
      cairo_region_destroy(empty);
      break;
    }
    case InputShape::Box: {
      const cairo_rectangle_int_t box{input_box_.x, input_box_.y, input_box_.width, input_box_.height};
      cairo_region_t* region = cairo_region_create_rectangle(&box);
      gtk_widget_input_shape_combine_region(window_, region);
      cairo_region_destroy(region);
      break;
    }
  }
}

void Window::show_only(std::vector<GdkRectangle> boxes) {
  shown_boxes_ = std::move(boxes);
  apply_shape();
}

void Window::apply_shape() {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (gw == nullptr) return;  // set when the window is realized
  // An empty list and no list differ: the empty one leaves nothing to show, while an unset
  // `shown_boxes_` stands for the whole window.
  if (!shown_boxes_ && transparent_ && !gdk_screen_is_composited(gtk_widget_get_screen(window_)))
    return set_window_shape(gw, std::vector<GdkRectangle>{});
  set_window_shape(gw, shown_boxes_);
}

void Window::composited_changed() {
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_)) != FALSE;
  spdlog::info("window {}: the screen is {}composited{}", label_, composited ? "" : "not ",
               composited ? "" : "; only what the page shows is drawn, opaque");
  apply_shape();
}

// GTK sizes a window it calls not resizable from its content, which a web view reports as its
// page's size, so it could never shrink. A fixed window stays resizable for GTK and gets
// minimum = maximum size hints instead, which tell the window manager the same thing.
void Window::apply_size_hints() {
  GdkGeometry hints{};
  if (resizable_) {
    hints.min_width = min_width_;
    hints.min_height = min_height_;
    hints.max_width = max_width_;
    hints.max_height = max_height_;
  } else {
    // A fixed window of 800 by 600 gets 800 and 600 as both minimum and maximum, so `width_` and
    // `height_` must hold the new size before this runs.
    hints.min_width = hints.max_width = width_;
    hints.min_height = hints.max_height = height_;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void Window::resize(int width, int height) {
  // GTK refuses a width or height below 1.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  // The hints go first because GTK holds a requested size within them: a fixed window going from
  // 800 to 1000 wide would otherwise stay at 800.
  apply_size_hints();
  // The default size serves a window that has not been shown yet, the resize call one that has.
  gtk_window_set_default_size(GTK_WINDOW(window_), width_, height_);
  gtk_window_resize(GTK_WINDOW(window_), width_, height_);
}

void Window::pin_position(int x, int y) {
  // A new pin starts with a full allowance: earlier corrections are forgotten, so the first wrong
  // position can be corrected without waiting, and the warning may be logged again.
  pinned_ = std::make_pair(x, y);
  pin_corrections_.clear();
  pin_given_up_ = false;
  gtk_window_move(GTK_WINDOW(window_), x, y);
}

void Window::keep_pinned_position() {
  // Runs on mapping, on configure events and from the recheck timer. Before mapping, the window
  // manager has not placed the window, so there is nothing to compare.
  if (!pinned_ || !gtk_widget_get_mapped(window_)) return;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  if (x == pinned_->first && y == pinned_->second) return;
  const auto now = std::chrono::steady_clock::now();
  // Moves reported before the last request was carried out: looked at again once it has been.
  if (!pin_corrections_.empty() && now - pin_corrections_.back() < kPinSettle) {
    // One timer at a time is enough. After a correction at 0 ms, an event at 100 ms starts it, and
    // the position is looked at again at about 400 ms.
    if (pin_recheck_ == 0)
      pin_recheck_ = g_timeout_add(static_cast<guint>(kPinSettle.count()), +[](gpointer data) -> gboolean {
        auto* self = static_cast<Window*>(data);
        // The source ends when this returns, so its id is cleared first; the call below can then
        // start a new timer, and nobody removes a source that is gone.
        self->pin_recheck_ = 0;
        self->keep_pinned_position();
        return G_SOURCE_REMOVE;
      }, this);
    return;
  }
  // Only the last 10 seconds count. Corrections are at least 300 ms apart, so five can be used up
  // in 1.2 s; a sixth has to wait until the oldest has aged out and another event arrives.
  std::erase_if(pin_corrections_, [&](auto t) { return now - t > kPinCorrectionWindow; });
  // A window manager that insists wins: the window stays usable where it was put.
  if (pin_corrections_.size() >= kMaxPinCorrections) {
    if (!pin_given_up_) spdlog::warn("window {} kept at {},{} by the window manager instead of {},{}", label_, x, y,
                                     pinned_->first, pinned_->second);
    // This flag only keeps the warning from repeating. Corrections resume by themselves once old
    // ones drop out of the list.
    pin_given_up_ = true;
    return;
  }
  pin_corrections_.push_back(now);
  // GTK sends no request for a position it asked for before, so the request goes to the X window itself.
  if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_move(gw, pinned_->first, pinned_->second);
}

void Window::set_resizable(bool resizable) {
  // Fixing the size uses the last one given to `resize`, not a size the user has dragged the
  // window to since.
  resizable_ = resizable;
  apply_size_hints();
}

void Window::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was ended";
  // A page that keeps dying is loaded again a few times a minute at most: the later ones wait.
  const auto now = PageReloads::Clock::now();
  // Rounded up because the timer counts whole seconds: 2.1 s becomes 3 s, so the page is not
  // loaded before `reloads_` allows it. A time already reached gives zero or less and loads at
  // once.
  const auto wait = std::chrono::ceil<std::chrono::seconds>(self->reloads_.next_load(now) - now);
  if (wait.count() <= 0) {
    spdlog::error("the web process of window {} {}; loading its page again", self->label_, why);
    self->load_again();
    return;
  }
  spdlog::error("the web process of window {} {}; loading its page again in {} s", self->label_, why, wait.count());
  // A reload still waiting is replaced, so one timer at most is pending and its id is not lost.
  if (self->reload_later_ != 0) g_source_remove(self->reload_later_);
  self->reload_later_ = g_timeout_add_seconds(static_cast<guint>(wait.count()), +[](gpointer data) -> gboolean {
    auto* window = static_cast<Window*>(data);
    // The source ends with this call, so the id is cleared before anything else could try to
    // remove it.
    window->reload_later_ = 0;
    window->load_again();
    return G_SOURCE_REMOVE;
  }, self);
}

void Window::load_again() { webkit_web_view_load_uri(view_, address_.c_str()); }

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<Window*>(data);
  // FALSE leaves other decisions, such as those about responses, to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
  const std::string uri = webkit_uri_request_get_uri(request);
  // Only a navigation in this view is let through. A request for a new window is refused even for
  // an own page and, after a user gesture, goes to `open_external` like any other address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri, self->env_.page_origin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The decision is made before the callback runs, so the view stays on its page whatever the
  // opener does with the address. TRUE tells WebKit that it has been handled.
  webkit_policy_decision_ignore(decision);
  // Page script alone (no click or key) never opens anything outside.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  if (!webkit_navigation_action_is_user_gesture(action)) {
    spdlog::warn("dropped a navigation without a user gesture from window {}", self->label_);
    return TRUE;
  }
  if (self->env_.open_external) self->env_.open_external(uri);
  return TRUE;
}

}  // namespace critterpal::shell
