#include "shell/gtk/page_watchdog.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "base/proc_ticks.hpp"
#include "shell/web_extension/process_report.hpp"

namespace critterpal::shell {

namespace {

// WebKit's web processes, as the kernel names them (15 characters at most).
constexpr const char* kWebProcessName = "WebKitWebProces";

// The ping runs in a world of its own, so the page's scripts neither see nor disturb it.
constexpr const char* kPingWorld = "critterpal-watchdog";

void on_ping_answered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  const GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  const GErrorPtr failed(error);
  // Only a result came from a live page: an error may be a cancel (the watchdog is gone) or a web process ended.
  if (value == nullptr) return;
  static_cast<PageWatchdog*>(data)->ping_answered();
}

// A source that is due at its ready time and then waits for the next one it is given; it never polls.
GSourceFuncs kDeadlineFuncs = {
    nullptr, nullptr,
    [](GSource* source, GSourceFunc callback, gpointer data) -> gboolean {
      g_source_set_ready_time(source, -1);
      return callback != nullptr ? callback(data) : G_SOURCE_CONTINUE;
    },
    nullptr, nullptr, nullptr};

}  // namespace

PageWatchdog::PageWatchdog(GtkWidget* window, WebKitWebView* view, std::string label, base::WorkerPool* workers,
                           PageSilence::Busy busy, std::function<void()> on_unanswered)
    : window_(window), view_(view), label_(std::move(label)), on_unanswered_(std::move(on_unanswered)), silence_(busy),
      workers_(workers), pings_(g_cancellable_new()), deadline_(g_source_new(&kDeadlineFuncs, sizeof(GSource))) {
  g_source_set_callback(deadline_.get(), on_check, this, nullptr);
  g_source_set_ready_time(deadline_.get(), -1);
  g_source_attach(deadline_.get(), nullptr);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  // Until the next process says it is the page's, no process is taken for it.
  g_signal_connect_swapped(view_, "web-process-terminated", G_CALLBACK(+[](PageWatchdog* self) {
                             self->own_process_.reset();
                           }),
                           this);
  g_signal_connect_swapped(window_, "map-event", G_CALLBACK(+[](PageWatchdog* self, GdkEvent*) -> gboolean {
                             self->watch();
                             return FALSE;
                           }),
                           this);
  g_signal_connect_swapped(window_, "unmap-event", G_CALLBACK(+[](PageWatchdog* self, GdkEvent*) -> gboolean {
                             self->unwatch();
                             return FALSE;
                           }),
                           this);
  g_signal_connect_swapped(window_, "window-state-event",
                           G_CALLBACK(+[](PageWatchdog* self, GdkEventWindowState* e) -> gboolean {
                             const bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                             if (iconified == self->iconified_) return FALSE;
                             self->iconified_ = iconified;
                             // A minimised page is throttled and not seen: silence counts again from its return.
                             if (!iconified) self->silence_.shown(PageSilence::Clock::now());
                             self->arm();
                             return FALSE;
                           }),
                           this);
  // The window may go before its wrapper does: nothing is watched or touched after that.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](PageWatchdog* self) {
                             self->unwatch();
                             g_signal_handlers_disconnect_by_data(self->view_, self);
                             self->window_ = nullptr;
                           }),
                           this);
  if (gtk_widget_get_mapped(window_)) watch();
}

PageWatchdog::~PageWatchdog() {
  unwatch();
  g_cancellable_cancel(pings_.get());
  // A window that is gone took its view with it, and both were let go then.
  if (window_ == nullptr) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean PageWatchdog::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (std::string_view(webkit_user_message_get_name(message)) != kWebProcessReport) return FALSE;
  GVariant* pid = webkit_user_message_get_parameters(message);
  if (pid == nullptr || !g_variant_is_of_type(pid, G_VARIANT_TYPE_INT64)) return TRUE;
  auto* self = static_cast<PageWatchdog*>(data);
  self->own_process_ = static_cast<long>(g_variant_get_int64(pid));
  spdlog::info("the page of window {} is served by web process {}", self->label_, *self->own_process_);
  return TRUE;
}

void PageWatchdog::heard() { on_answer(silence_.heard(PageSilence::Clock::now())); }

void PageWatchdog::ping_answered() { on_answer(silence_.ping_answered(PageSilence::Clock::now())); }

void PageWatchdog::on_answer(bool back) {
  if (back) spdlog::info("the page of window {} answers again", label_);
  {
    const std::lock_guard lock(work_->mutex);
    work_->taken = 0;
  }
  if (watching_) arm();
  if (on_heard_) on_heard_();
}

bool PageWatchdog::shown() const { return window_ != nullptr && gtk_widget_get_mapped(window_) && !iconified_; }

void PageWatchdog::watch() {
  if (window_ == nullptr) return;
  silence_.shown(PageSilence::Clock::now());
  watching_ = true;
  arm();
}

void PageWatchdog::unwatch() {
  watching_ = false;
  arm();
}

void PageWatchdog::arm() {
  if (!watching_ || !shown()) {
    g_source_set_ready_time(deadline_.get(), -1);
    return;
  }
  // The monotonic clock of the loop and the steady clock are one clock here; rounded up, so it never fires early.
  const auto wait = std::chrono::ceil<std::chrono::microseconds>(silence_.next_check() - PageSilence::Clock::now());
  g_source_set_ready_time(deadline_.get(), g_get_monotonic_time() + std::max<gint64>(0, wait.count()));
}

void PageWatchdog::sample_work() {
  if (workers_ == nullptr) return;
  workers_->submit([work = work_] {
    auto ticks = base::children_main_threads("/proc", getpid(), kWebProcessName);
    const std::lock_guard lock(work->mutex);
    work->previous = std::move(work->latest);
    work->latest = std::move(ticks);
    ++work->taken;
  });
}

bool PageWatchdog::page_working() {
  const std::lock_guard lock(work_->mutex);
  return work_->taken >= 2 && page_process_runs(work_->previous, work_->latest, own_process_);
}

void PageWatchdog::ping() {
  webkit_web_view_evaluate_javascript(view_, "0", -1, kPingWorld, nullptr, pings_.get(), on_ping_answered, this);
}

gboolean PageWatchdog::on_check(gpointer data) {
  auto* self = static_cast<PageWatchdog*>(data);
  if (!self->shown()) return G_SOURCE_CONTINUE;  // armed again when it is shown
  const auto now = PageSilence::Clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(self->silence_.silent_for(now)).count();
  const bool was_busy = self->silence_.busy();
  const PageSilence::Step step = self->silence_.check(now, self->page_working());
  if (!was_busy && self->silence_.busy())
    spdlog::warn("the page of window {} sent nothing for {} s, but its web process runs: waiting longer", self->label_, seconds);
  switch (step) {
    case PageSilence::Step::Nothing: break;
    case PageSilence::Step::Ping:
      self->ping();
      // Whether its process runs matters only for a page that may be stuck; an idle page's answers cost no look.
      if (self->silence_.unanswered(now)) self->sample_work();
      break;
    case PageSilence::Step::Unanswered:
      if (self->on_unanswered_) self->on_unanswered_();
      break;
    case PageSilence::Step::End:
      spdlog::error("the page of window {} sent nothing for {} s; ending its web process", self->label_, seconds);
      webkit_web_view_terminate_web_process(self->view_);
      break;
    case PageSilence::Step::GiveUp:
      spdlog::error("the page of window {} sent nothing for {} s; its web process was ended {} times lately, leaving it",
                    self->label_, seconds, PageSilence::kMaxEnds);
      break;
  }
  self->arm();
  return G_SOURCE_CONTINUE;
}

}  // namespace critterpal::shell
