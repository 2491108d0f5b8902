#include "shell/gtk/bridge.hpp"

#include <atomic>
#include <memory>

#include "base/ordered_lane.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/glib_ptr.hpp"

namespace critterpal::shell {

namespace {

constexpr const char* kHandlerName = "cpipc";
// The message channel lives in a script world of its own, where only the script below runs, in the top frame
// of our pages: a frame inside a page (srcdoc, about:blank, a sandboxed copy of the page) has no way to it,
// whatever it knows. The pages reach it through events on their own document.
constexpr const char* kBridgeWorld = "critterpal-bridge";
// Requests up to this size are parsed on the main thread when their page has nothing else on the way: a poll costs
// no hop to a worker and back. Larger ones (file pieces, settings) are parsed on a worker.
constexpr std::size_t kParseHereBytes = 4096;

// Defined before any page script runs; the pages' bridge module is its only user. `post` sends one request
// and resolves with the host's reply text (undefined for a request the host drops).
std::string page_script(const std::string& key) {
  return R"JS((() => {
  const callbacks = new Map();
  const pending = new Map();
  let next = 1;
  let nextRequest = 1;
  document.addEventListener('critterpal-ipc-reply', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    const id = cut < 0 ? detail : detail.slice(0, cut);
    const resolve = pending.get(id);
    if (!resolve) return;
    pending.delete(id);
    resolve(cut < 0 ? undefined : detail.slice(cut + 1));
  });
  const bridge = Object.freeze({
    key: ")JS" + key + R"JS(",
    post(text) {
      return new Promise((resolve) => {
        const id = String(nextRequest++);
        pending.set(id, resolve);
        document.dispatchEvent(new CustomEvent('critterpal-ipc-request', { detail: id + '\n' + String(text) }));
      });
    },
    register(cb) { const id = next++; callbacks.set(id, cb); return id; },
    unregister(id) { callbacks.delete(id); },
    deliver(id, event) {
      const cb = callbacks.get(id);
      if (cb) { try { cb(event); } catch (e) { console.error(e); } }
    },
  });
  Object.defineProperty(window, '__critterpalIpc', { value: bridge });
})();)JS";
}

// Runs in the bridge world of the top frame only: hands each request to the host and its reply back.
constexpr const char* kChannelScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.cpipc;
  // The host takes the text as UTF-8, whose conversion stops at an unpaired surrogate and would lose the rest
  // (the key too): each becomes U+FFFD, as the page itself would show it.
  const wellFormed = (text) => typeof text.toWellFormed === 'function' ? text.toWellFormed()
    : text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  document.addEventListener('critterpal-ipc-request', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const cut = detail.indexOf('\n');
    if (cut < 0) return;
    const id = detail.slice(0, cut);
    const answer = (raw) => document.dispatchEvent(new CustomEvent('critterpal-ipc-reply',
      { detail: typeof raw === 'string' ? id + '\n' + raw : id }));
    handler.postMessage(wellFormed(detail.slice(cut + 1))).then(answer, () => answer(undefined));
  });
})();)JS";

struct Attachment {
  const CommandRouter* router;
  WebKitWebView* view;
  std::string label;
  base::OrderedLane parsing;  // one page's requests keep their order
  std::function<void()> on_traffic;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  expect_main_thread("a page message");
  auto* att = static_cast<Attachment*>(data);
  if (att->on_traffic) att->on_traffic();
  if (!jsc_value_is_string(message)) return FALSE;  // not ours: answered with undefined
  // The whole text with its length: a NUL inside must not cut it short.
  const GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
  gsize size = 0;
  const char* raw = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string text(raw ? raw : "", raw ? size : 0);
  const RequestScreen screened = att->router->screen(text);
  if (screened == RequestScreen::Dropped) return TRUE;  // never answered: the page's call stays pending
  const gchar* uri = webkit_web_view_get_uri(att->view);
  CommandCaller caller{att->label, att->label, uri ? uri : ""};
  webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // Replies may come from a worker; the web view is answered on the main thread, exactly once.
  auto answered = std::make_shared<std::atomic_bool>(false);
  ReplyFn send = [reply, context, answered](CommandReply result) {
    if (answered->exchange(true)) return;
    const nlohmann::json out = reply_envelope(result);
    post_to_main([reply, context, text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
      const GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  if (screened == RequestScreen::TooLarge) {
    send(std::unexpected("request too large"));
    return TRUE;
  }
  // The gate and the command run on the main thread, where handlers expect them; the parse runs there too when
  // it is small and nothing earlier of this page is still on the way, else on a worker.
  const bool small = text.size() <= kParseHereBytes;
  att->parsing.post(small, [router = att->router, text = std::move(text), caller = std::move(caller),
                            send = std::move(send)]() -> base::OrderedLane::Finish {
    auto request = router->parse(text);
    if (!request) return [send, error = request.error()] { send(std::unexpected(error)); };
    return [router, request = std::move(*request), caller, send] { router->dispatch(request, caller, send); };
  });
  return TRUE;
}

#ifdef CRITTERPAL_AUTOMATION
// Test builds: a bare echo on the same channel, the baseline of the round-trip benchmark.
gboolean on_echo(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, message);
  return TRUE;
}
#endif

}  // namespace

Bridge::Bridge(const CommandRouter& router, std::string page_origin, base::WorkerPool& workers)
    : router_(router), origin_(std::move(page_origin)), workers_(workers) {}

void Bridge::attach(WebKitWebView* view, const std::string& window_label, std::function<void()> on_traffic) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string allow = origin_ + "/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(page_script(router_.invoke_key()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  WebKitUserScript* channel =
      webkit_user_script_new_for_world(kChannelScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, channel);
  webkit_user_script_unref(channel);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);
#ifdef CRITTERPAL_AUTOMATION
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "cpecho", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::cpecho", G_CALLBACK(on_echo), nullptr);
#endif
  auto* att = new Attachment{&router_, view, window_label, base::OrderedLane(workers_, post_to_main), std::move(on_traffic)};
  g_signal_connect_data(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                        G_CALLBACK(on_message), att,
                        [](gpointer data, GClosure*) { delete static_cast<Attachment*>(data); },
                        static_cast<GConnectFlags>(0));
}

void Bridge::deliver(WebKitWebView* view, long long callback_id, const nlohmann::json& event) {
  expect_main_thread("event delivery");
  const std::string script = "window.__critterpalIpc && window.__critterpalIpc.deliver(" +
                             std::to_string(callback_id) + ", " +
                             event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace critterpal::shell
