// Watches a window's page while the window is shown: a page that has sent nothing for a while is asked whether it
// is alive, and one that stays silent has its web process ended, which loads it again (the media stack can hang
// the web process for good). The page's own web process says which it is (the web process extension), so a busy
// page is told from a stuck one by that process alone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/proc_ticks.hpp"
#include "base/worker_pool.hpp"
#include "shell/gtk/glib_ptr.hpp"
#include "shell/gtk/page_silence.hpp"

namespace critterpal::shell {

class PageWatchdog {
 public:
  // `on_unanswered` runs once per silent stretch, a few seconds in, while the page still has a chance. `workers`
  // look at whether the web processes still run while the page is silent; without them a silent page counts as
  // stuck after ten seconds. `busy` says whether a page whose process keeps running is ended after a minute.
  PageWatchdog(GtkWidget* window, WebKitWebView* view, std::string label, base::WorkerPool* workers = nullptr,
               PageSilence::Busy busy = PageSilence::Busy::EndAfterAMinute, std::function<void()> on_unanswered = {});
  ~PageWatchdog();
  PageWatchdog(const PageWatchdog&) = delete;
  PageWatchdog& operator=(const PageWatchdog&) = delete;

  // Anything the page sent; main thread.
  void heard();
  // The answer to a ping; main thread.
  void ping_answered();
  void set_on_unanswered(std::function<void()> on_unanswered) { on_unanswered_ = std::move(on_unanswered); }
  // Runs on everything heard from the page.
  void set_on_heard(std::function<void()> on_heard) { on_heard_ = std::move(on_heard); }

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
  std::string label_;
  std::function<void()> on_unanswered_;
  std::function<void()> on_heard_;
  // Processor time of each web process's main thread, read on a worker at each look while the page is silent.
  struct WorkSamples {
    std::mutex mutex;
    ProcessLook previous;
    ProcessLook latest;
    int taken = 0;  // since the page was last heard
  };

  PageSilence silence_;
  base::WorkerPool* workers_;
  std::shared_ptr<WorkSamples> work_ = std::make_shared<WorkSamples>();
  // The process that serves the page, as its web process said; none before that and after it ended.
  std::optional<long> own_process_;
  GObjectPtr<GCancellable> pings_;
  // One timer, due at the next moment the silence can call for a step; moved on by everything the page sends.
  GSourcePtr deadline_;
  bool watching_ = false;
  bool iconified_ = false;

  void on_answer(bool back);
  void watch();
  void unwatch();
  void arm();
  void ping();
  void sample_work();
  bool page_working();
  bool shown() const;
  static gboolean on_check(gpointer data);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data);
};

}  // namespace critterpal::shell
