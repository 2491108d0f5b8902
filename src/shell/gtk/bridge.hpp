// The page side of the command bridge: the message channel of each web view and event delivery.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/bridge/command_router.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

class Bridge {
 public:
  // Requests are dispatched on the main thread in order per view; larger ones are parsed on `workers` first.
  Bridge(const CommandRouter& router, std::string page_origin, base::WorkerPool& workers);

  // Gives the view the invoke key (on our own pages only) and the message channel; `on_traffic` runs on the main
  // thread for every message the page sends.
  void attach(WebKitWebView* view, const std::string& window_label, std::function<void()> on_traffic = {});
  // Calls a page callback registered through the page bridge; main thread only.
  static void deliver(WebKitWebView* view, long long callback_id, const nlohmann::json& event);

 private:
  const CommandRouter& router_;
  std::string origin_;
  base::WorkerPool& workers_;
};

}  // namespace critterpal::shell
