// One page request through the key check, the gate and dispatch, as the bridge hands it over.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "shell/bridge/command_router.hpp"
#include "shell/bridge/event_hub.hpp"
#include "shell/bridge/log_event_sink.hpp"
#include "shell/plugins/event_plugin.hpp"
#include "base/worker_pool.hpp"
#include "test_support.hpp"

using namespace critterpal::shell;
using nlohmann::json;

namespace {

// Answers "echo" with its arguments; knows nothing else.
class EchoPlugin final : public Plugin {
 public:
  // The router finds a plugin by this name, so it must equal the part between "plugin:" and "|" in
  // requests such as plugin:app|version.
  std::string_view name() const override { return "app"; }
  // Returning false leaves the reply uncalled and hands the failure back to the router, which then
  // answers "Command name not found" for plugin:app|name.
  bool handle(std::string_view command, const json& args, const CommandCaller&, ReplyFn reply) override {
    if (command != "version") return false;
    reply(json{{"args", args}});
    return true;
  }
};

// Keeps two results apart: whether the router took the request, and what it sent back. A refusal
// is still answered and carries an error reply, while a request dropped for its key has neither.
struct Outcome {
  bool answered = false;
  std::optional<CommandReply> reply;
};

class CommandRouterTest : public ::testing::Test {
 protected:
  // Builds the authority first, because the router is constructed from it. The assertion has to
  // come before the move, since an authority that failed to build holds an error and no value.
  void SetUp() override {
    auto authority = build_command_authority();
    ASSERT_TRUE(authority.has_value()) << authority.error();
    authority_.emplace(std::move(*authority));
    router_.emplace(*authority_, "secret-key");
    router_->add_plugin(std::make_shared<EchoPlugin>());
    // Serves command names that have no plugin prefix. For no_such_command it returns false
    // without replying, and the router itself then produces the "not found" error.
    router_->set_command_handler([](std::string_view name, const json&, const CommandCaller&, ReplyFn reply) {
      if (name != "quit_app") return false;
      reply(json("quitting"));
      return true;
    });
  }

  // Serialises with dump() and no indentation, which writes the key member without spaces. That is
  // the spelling the router's screen accepts.
  Outcome send(const json& request, const std::string& window = "main",
               const std::string& url = "critterpal://localhost/") {
    return send_text(request.dump(), window, url);
  }
  Outcome send_text(const std::string& text, const std::string& window = "main",
                    const std::string& url = "critterpal://localhost/") {
    Outcome out;
    // The callback writes into the local out, so these tests depend on the reply arriving before
    // handle returns. Both handlers of this fixture reply at once, within the call.
    out.answered = router_->handle(text, CommandCaller{window, window, url}, [&](CommandReply r) { out.reply = r; });
    return out;
  }
  static json request(const std::string& cmd, json args = json::object()) {
    return json{{"cmd", cmd}, {"args", args}, {"key", "secret-key"}};
  }

  // Optional because both are filled in SetUp. Members are destroyed in reverse order, so the
  // router goes before the authority it was built from; keep this order.
  std::optional<CommandAuthority> authority_;
  std::optional<CommandRouter> router_;
};

// Admission depends on command, window and URL together. From window "other", quit_app passes but
// plugin:app|version is refused at the same URL, and from "main" quit_app is refused once the URL
// is a cpfile or https one.
TEST_F(CommandRouterTest, RoutesAdmittedRequestsAndRefusesTheRest) {
  struct Case {
    std::string cmd, window, url;
    // A value means success is expected; error is compared only when this is empty.
    std::optional<json> value;
    std::string error;
  };
  const Case cases[] = {
      {"plugin:app|version", "main", "critterpal://localhost/", json{{"args", json::object()}}, ""},
      {"plugin:app|version", "setting", "critterpal://localhost/setting?tab=2", json{{"args", json::object()}}, ""},
      {"quit_app", "main", "critterpal://localhost/", json("quitting"), ""},
      {"quit_app", "other", "critterpal://localhost/", json("quitting"), ""},
      {"plugin:app|version", "other", "critterpal://localhost/", std::nullopt,
       "Command plugin:app|version not allowed by ACL"},
      {"quit_app", "main", "cpfile://localhost/%2Ftmp%2Fx.html", std::nullopt, "Command quit_app not allowed by ACL"},
      {"quit_app", "main", "https://example.org/", std::nullopt, "Command quit_app not allowed by ACL"},
      {"plugin:fs|seek", "main", "critterpal://localhost/", std::nullopt, "Command plugin:fs|seek not allowed by ACL"},
      {"no_such_command", "main", "critterpal://localhost/", std::nullopt, "Command no_such_command not found"},
      // Allowed by the table, but the plugin has no such command.
      {"plugin:app|name", "main", "critterpal://localhost/", std::nullopt, "Command name not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " from " + c.window + " at " + c.url);
    auto out = send(request(c.cmd), c.window, c.url);
    // A refusal by the table must still be answered, so this holds for the error cases too.
    // Otherwise the page would wait for a reply that never comes.
    ASSERT_TRUE(out.answered);
    ASSERT_TRUE(out.reply.has_value());
    if (c.value) {
      ASSERT_TRUE(out.reply->has_value()) << out.reply->error();
      EXPECT_EQ(**out.reply, *c.value);
    } else {
      ASSERT_FALSE(out.reply->has_value());
      EXPECT_EQ(out.reply->error(), c.error);
    }
  }
}

// A key that is missing, wrong, too long or not a string gives no reply at all. The longer key
// begins with the right one, but its text lacks the closing quote directly after secret-key, so a
// prefix is not enough.
TEST_F(CommandRouterTest, DropsRequestsWithoutTheKeyAndAnswersMalformedOnes) {
  for (const json& bad : {json{{"cmd", "quit_app"}}, json{{"cmd", "quit_app"}, {"key", "wrong"}},
                          json{{"cmd", "quit_app"}, {"key", "secret-key-and-more"}}, json{{"cmd", "quit_app"}, {"key", 5}}}) {
    auto out = send(bad);
    EXPECT_FALSE(out.answered) << bad.dump();
    EXPECT_FALSE(out.reply.has_value());
  }
  // Text without the key is dropped before anyone asks whether it is JSON, so no "invalid request"
  // comes back.
  EXPECT_FALSE(send_text("not json").answered);

  // Once the key is right, mistakes are reported to the caller instead of being dropped in
  // silence.
  auto nameless = send(json{{"key", "secret-key"}});
  ASSERT_TRUE(nameless.reply.has_value());
  EXPECT_EQ(nameless.reply->error(), "invalid request: no command name");

  // The filler alone is kMaxRequestBytes long, so the text around it pushes the request over the
  // limit.
  std::string huge = R"({"key":"secret-key","cmd":"quit_app","args":{"x":")" + std::string(kMaxRequestBytes, 'a') + "\"}}";
  auto big = send_text(huge);
  ASSERT_TRUE(big.reply.has_value());
  EXPECT_EQ(big.reply->error(), "request too large");
}

TEST(EventHubTest, DeliversToListenersOfTheEventAndForgetsGoneWindows) {
  EventHub hub;
  std::vector<std::tuple<std::string, long long, json>> delivered;
  hub.set_deliver([&](const std::string& label, long long cb, const json& e) { delivered.emplace_back(label, cb, e); });
  EventPlugin plugin(hub);
  // Sends each command through the plugin as a page of the given window would, so the window name
  // decides who owns the listener.
  auto call = [&](std::string_view cmd, const json& args, const std::string& window) {
    return critterpal::test::call(plugin, cmd, args, critterpal::test::page_caller(window, ""));
  };
  // The reply to listen is the listener's id. It comes back in each delivered event and is what
  // unlisten takes later.
  auto main_id = call("listen", {{"event", "tray-command"}, {"handler", 3}}, "main");
  ASSERT_TRUE(main_id.has_value());
  ASSERT_TRUE(call("listen", {{"event", "settingWindowToPetOverlay"}, {"handler", 4}}, "main").has_value());
  ASSERT_TRUE(call("listen", {{"event", "tray-command"}, {"handler", 9}}, "setting").has_value());
  // An event name with a space and a handler given as a string are both refused. Neither may leave
  // a listener behind, or the count at the end would be more than one.
  EXPECT_FALSE(call("listen", {{"event", "bad name"}, {"handler", 1}}, "main").has_value());
  EXPECT_FALSE(call("listen", {{"event", "x"}, {"handler", "1"}}, "main").has_value());

  // An emit reaches every window listening to that event, the sending one included: handler 3 in
  // main and handler 9 in setting make two deliveries. The other listener in main stays silent.
  ASSERT_TRUE(call("emit", {{"event", "tray-command"}, {"payload", "hide15"}}, "setting").has_value());
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(std::get<2>(delivered[0]), (json{{"event", "tray-command"}, {"id", *main_id}, {"payload", "hide15"}}));

  delivered.clear();
  // Only the target window gets the event, although setting listens to it as well. No payload is
  // passed, so reading it from the delivered event gives null.
  ASSERT_TRUE(call("emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "tray-command"}},
                   "setting").has_value());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(std::get<0>(delivered[0]), "main");
  EXPECT_EQ(std::get<2>(delivered[0])["payload"], nullptr);

  delivered.clear();
  // Main's tray-command listener goes by id and setting's goes with its window, so the emit finds
  // nobody. The one listener left is main's settingWindowToPetOverlay.
  ASSERT_TRUE(call("unlisten", {{"event", "tray-command"}, {"eventId", *main_id}}, "main").has_value());
  hub.forget_window("setting");
  hub.emit("tray-command", "show");
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(hub.listener_count(), 1u);
}

// Three records are logged at levels that a default spdlog logger lets through, so what holds back
// the first and the last is the lack of a listener, not their level.
TEST(LogEventSinkTest, SendsLogRecordsOnlyWhileAPageListens) {
  EventHub hub;
  std::vector<json> delivered;
  hub.set_deliver([&](const std::string&, long long, const json& e) { delivered.push_back(e); });
  spdlog::logger logger("critterpal::test", std::make_shared<LogEventSink>(hub));
  // Logged before anyone listens, this record must not be kept for later; a replay would make the
  // delivered count two.
  logger.info("before");
  EXPECT_FALSE(hub.has_listeners("log://log"));
  const long long id = hub.listen("log://log", "main", 7);
  EXPECT_TRUE(hub.has_listeners("log://log"));
  EXPECT_FALSE(hub.has_listeners("tray-command"));
  logger.warn("heard");
  hub.unlisten("log://log", id);
  logger.error("after");
  ASSERT_EQ(delivered.size(), 1u);
  // The level in the payload is the sink's own numbering: spdlog counts warn as 3, and the page
  // receives 4. The target is the logger's name.
  EXPECT_EQ(delivered[0]["payload"], (json{{"level", 4}, {"message", "heard"}, {"target", "critterpal::test"}}));
}

}  // namespace

namespace {

TEST(WorkerPoolTest, ShutdownRunsWhatIsQueuedAndDropsLaterWork) {
  critterpal::base::WorkerPool pool(2);
  std::atomic<int> ran{0};
  // The counter is atomic because two workers raise it at once. With 50 tasks for two threads,
  // work is likely to be waiting when shutdown is called, and shutdown must finish it.
  for (int i = 0; i < 50; ++i) pool.submit([&] { ran++; });
  pool.shutdown();
  EXPECT_EQ(ran.load(), 50);
  // Adding 100 instead of 1 makes a late task obvious in the final count. The second shutdown also
  // shows that calling it again is allowed.
  pool.submit([&] { ran += 100; });
  pool.shutdown();
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace

namespace {

TEST_F(CommandRouterTest, ScreensForTheKeyFirstAndAnswersEveryKeyedTextOnce) {
  const std::string key = R"("key":"secret-key")";
  // Without the key member as the pages write it, nothing is parsed or answered, however large.
  EXPECT_EQ(router_->screen(std::string(kMaxRequestBytes * 4, ' ')), RequestScreen::Dropped);
  // One space after the colon is enough to be dropped, because the screen compares text and does
  // not parse.
  EXPECT_EQ(router_->screen(R"({"cmd":"quit_app","key": "secret-key"})"), RequestScreen::Dropped);
  // The key is looked for before the size is judged: an oversized text without it is Dropped,
  // while one with it is TooLarge and can be told so.
  EXPECT_EQ(router_->screen("{" + key + ",\"x\":\"" + std::string(kMaxRequestBytes, 'a') + "\"}"),
            RequestScreen::TooLarge);
  struct Case {
    std::string text;
    std::optional<json> value;
  };
  // All of these pass the screen, so each must get an answer. A lone surrogate in the arguments is
  // tolerated, but a number beyond double range, a leading byte order mark, bytes after the
  // closing brace and 20000 nested arrays are refused. The tail literal is given its length of 5,
  // since it starts with a zero byte that would otherwise end it.
  const Case cases[] = {
      {R"({"cmd":"quit_app","args":{"t":"\ud800"},)" + key + "}", json("quitting")},
      {R"({"cmd":"quit_app","args":{"n":1e400},)" + key + "}", std::nullopt},
      {"\xEF\xBB\xBF{\"cmd\":\"quit_app\"," + key + "}", std::nullopt},
      {"{\"cmd\":\"quit_app\"," + key + "}" + std::string("\0tail", 5), std::nullopt},
      {R"({"cmd":"quit_app","args":)" + std::string(20000, '[') + std::string(20000, ']') + "," + key + "}", std::nullopt},
      // The key text inside another member is not the key.
      {R"({"cmd":"quit_app","note":{)" + key + R"(},"key":"other"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because one case holds 40000 brackets.
    SCOPED_TRACE(c.text.substr(0, 60));
    int replies = 0;
    std::optional<CommandReply> reply;
    // Counting the calls catches a second reply, which storing the last one alone would hide.
    ASSERT_TRUE(router_->handle(c.text, CommandCaller{"main", "main", "critterpal://localhost/"}, [&](CommandReply r) {
      ++replies;
      reply = r;
    }));
    ASSERT_EQ(replies, 1);
    if (c.value) {
      ASSERT_TRUE(reply->has_value()) << reply->error();
      EXPECT_EQ(**reply, *c.value);
    } else {
      ASSERT_FALSE(reply->has_value());
      EXPECT_EQ(reply->error(), "invalid request");
    }
  }
}

}  // namespace
