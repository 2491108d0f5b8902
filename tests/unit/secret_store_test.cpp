// The sign-in token in the Secret Service, and the credentials plugin the pages reach it through.
#include <gtest/gtest.h>

#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/bridge/command_authority.hpp"
#include "shell/plugins/credentials_plugin.hpp"
#include "shell/plugins/secret_store.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace critterpal::shell;
using critterpal::test::call;
using critterpal::test::error_of;
using critterpal::test::page_caller;
using nlohmann::json;

namespace {

// An account of its own per test run, so a real sign-in on this machine is never touched.
std::string test_account(const char* what) {
  // The process id keeps parallel runs apart; the random number covers an id that is used again
  // after a run that could not remove its entries.
  return std::string("critterpal-test-") + what + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(randombytes_uniform(1000000));
}

// The test command runs these inside their own session bus with an unlocked keyring and sets
// CRITTERPAL_REQUIRE_SECRET_SERVICE=1, so there an unreachable service fails instead of skipping.
#define SKIP_WITHOUT_SECRET_SERVICE(store, account)                                                      \
  do {                                                                                                   \
    auto probe = (store).read(account);                                                                  \
    if (!probe) {                                                                                        \
      const char* required = std::getenv("CRITTERPAL_REQUIRE_SECRET_SERVICE");                           \
      if (required && std::string(required) == "1")                                                      \
        FAIL() << "the Secret Service is required: " << probe.error();                                   \
      GTEST_SKIP() << "no Secret Service on the session bus (" << probe.error()                         \
                   << "); run inside dbus-run-session with gnome-keyring-daemon --unlock";               \
    }                                                                                                    \
  } while (false)

// A read's outcome as one text: the secret, "<none>", or "<error: ...>".
std::string shown(const std::expected<std::optional<std::string>, std::string>& read) {
  if (!read) return "<error: " + read.error() + ">";
  return read->value_or("<none>");
}

// An admitted request turns into a fixed text, so a test that expects a refusal fails with a
// readable difference instead of reading an error that is not there.
std::string error_of_gate(const std::expected<AdmittedRequest, std::string>& decision) {
  return decision ? std::string("<admitted>") : decision.error();
}

// Removes the test's entries however the test ends.
class ErasedAtEnd {
 public:
  // Holds the store by reference, so it must be declared after the store and thereby be destroyed
  // before it.
  ErasedAtEnd(CredentialStore& store, std::vector<std::string> accounts)
      : store_(store), accounts_(std::move(accounts)) {}
  // Runs also when an ASSERT leaves the test early. Results are dropped because the test may
  // already have deleted an entry, and a destructor has no way to report a failure.
  ~ErasedAtEnd() {
    for (const auto& account : accounts_) (void)store_.erase(account);
  }

 private:
  CredentialStore& store_;
  std::vector<std::string> accounts_;
};

// Walks one account through its whole life while a second one shows that entries do not affect
// each other.
TEST(SecretStore, SavesReadsReplacesAndDeletesPerAccount) {
  SecretStore store;
  const std::string one = test_account("one"), two = test_account("two");
  // Has to stand in the test body itself, since skipping and failing both work by returning from
  // the current function. It comes before the cleanup object, so without a service no erase is
  // tried.
  SKIP_WITHOUT_SECRET_SERVICE(store, one);
  ErasedAtEnd cleanup(store, {one, two});

  EXPECT_EQ(shown(store.read(one)), "<none>");
  ASSERT_TRUE(store.write(one, "first-token").has_value());
  EXPECT_EQ(shown(store.read(one)), "first-token");
  // Writing to the same account replaces the value rather than adding a second entry. The space
  // and the two-byte character must come back unchanged.
  ASSERT_TRUE(store.write(one, "second token \xc3\xa9").has_value());
  EXPECT_EQ(shown(store.read(one)), "second token \xc3\xa9");
  // The second account is written before the first is erased, so the later read can show that the
  // erase touched only one of them.
  ASSERT_TRUE(store.write(two, "token-two").has_value());
  ASSERT_TRUE(store.erase(one).has_value());
  EXPECT_EQ(shown(store.read(one)), "<none>");
  EXPECT_EQ(shown(store.read(two)), "token-two") << "accounts are separate entries";
  EXPECT_TRUE(store.erase(one).has_value()) << "deleting a missing entry succeeds";
}

// The same round trip as a page would make it. Replies are compared as JSON text: a successful set
// or delete and a get without an entry all give null, while a found secret comes back as a quoted
// string.
TEST(CredentialsPlugin, SignInAndSignOutThroughTheRealService) {
  auto store = std::make_shared<SecretStore>();
  const std::string account = test_account("plugin");
  SKIP_WITHOUT_SECRET_SERVICE(*store, account);
  ErasedAtEnd cleanup(*store, {account});
  CredentialsPlugin plugin(store);

  EXPECT_EQ(call(plugin, "get", {{"account", account}})->dump(), "null");
  EXPECT_EQ(call(plugin, "set", {{"account", account}, {"secret", "bearer-123"}})->dump(), "null");
  EXPECT_EQ(call(plugin, "get", {{"account", account}})->dump(), R"("bearer-123")");
  // Read past the plugin, straight from the store, to show that the secret really got there under
  // the unaltered account name.
  EXPECT_EQ(shown(store->read(account)), "bearer-123");
  EXPECT_EQ(call(plugin, "delete", {{"account", account}})->dump(), "null");
  EXPECT_EQ(call(plugin, "get", {{"account", account}})->dump(), "null");
}

// An in-memory stand-in that can be told to fail like an unreachable service.
class MemoryStore final : public CredentialStore {
 public:
  // While this is set, all three operations return it as their error and leave the entries
  // untouched.
  std::optional<std::string> failure;
  // The transparent comparison lets read look up a string_view without first building a string.
  std::map<std::string, std::string, std::less<>> entries;

  std::expected<std::optional<std::string>, std::string> read(std::string_view account) override {
    if (failure) return std::unexpected(*failure);
    auto it = entries.find(account);
    return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::expected<void, std::string> write(std::string_view account, std::string_view secret) override {
    if (failure) return std::unexpected(*failure);
    entries[std::string(account)] = std::string(secret);
    return {};
  }
  std::expected<void, std::string> erase(std::string_view account) override {
    if (failure) return std::unexpected(*failure);
    // Erasing an account that is not there changes nothing and still succeeds, as the test above
    // expects of the real store.
    entries.erase(std::string(account));
    return {};
  }
};

// The cases run in order against one store, so later ones depend on earlier ones: the get after
// both sets finds "secret-bearer", the second delete meets a missing entry and still gives null,
// and the last get shows that "other" survived the deletion.
TEST(CredentialsPlugin, ArgumentsRepliesAndFailuresWithoutTheSecret) {
  // Capturing starts before the plugin exists, so the check at the end covers every line logged
  // during the test.
  critterpal::test::CapturedLog log;
  auto store = std::make_shared<MemoryStore>();
  CredentialsPlugin plugin(store);
  const json token_account = {{"account", "access-token"}};

  // An account may have 1 to 256 bytes, so the empty name and the one with 257 mark both edges. An
  // unknown extra argument is ignored. The set without an account carries the secret on purpose,
  // to see that a refused request does not leak it into the log.
  const struct {
    const char* command;
    json args;
    const char* reply;  // the value written as JSON, or the error text
  } cases[] = {
      {"get", token_account, "null"},
      {"get", json::object(), "missing argument 'account'"},
      {"get", {{"account", ""}}, "invalid argument 'account': expected 1 to 256 bytes"},
      {"delete", {{"account", std::string(257, 'a')}}, "invalid argument 'account': expected 1 to 256 bytes"},
      {"set", token_account, "missing argument 'secret'"},
      {"set", {{"account", "access-token"}, {"secret", 42}}, "invalid argument 'secret': expected a string"},
      {"set", {{"account", "access-token"}, {"secret", ""}}, "invalid argument 'secret': it is empty"},
      {"set", {{"secret", "secret-bearer"}}, "missing argument 'account'"},
      {"set", {{"account", "access-token"}, {"secret", "secret-bearer"}, {"extra", true}}, "null"},
      {"set", {{"account", "other"}, {"secret", "other-secret"}}, "null"},
      {"get", token_account, R"("secret-bearer")"},
      {"delete", token_account, "null"},
      {"delete", token_account, "null"},
      {"get", token_account, "null"},
      {"get", {{"account", "other"}}, R"("other-secret")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const CommandReply reply = call(plugin, c.command, c.args);
    // Success gives the value as JSON and failure the bare error text, so one comparison covers
    // both and the quotes tell a returned secret from a message.
    EXPECT_EQ(reply ? reply->dump() : std::string(reply.error()), c.reply);
  }

  // From here on the store fails. The get must pass the store's message on unchanged, and the set
  // sends the secret along once more for the log check.
  store->failure = "cannot read the secret from the system's credential store: no service";
  EXPECT_EQ(error_of(call(plugin, "get", token_account)), *store->failure);
  EXPECT_FALSE(call(plugin, "set", {{"account", "access-token"}, {"secret", "secret-bearer"}}).has_value());
  EXPECT_FALSE(call(plugin, "delete", token_account).has_value());

  // An unknown command is left unhandled: handle returns false instead of replying with an error.
  EXPECT_FALSE(plugin.handle("list", json::object(), page_caller("main"), [](CommandReply) {}));
  // Comes last so that it covers the accepted, the refused and the failed attempts to save this
  // secret.
  EXPECT_EQ(log.str().find("secret-bearer"), std::string::npos);
}

// Asks only the gate, with no plugin involved: who may call is decided before a command reaches
// its handler. Admission depends on the window's label as well as on the address of the page in
// it.
TEST(CredentialsPlugin, OpenOnlyToTheApplicationsOwnPagesInBothWindows) {
  auto authority = build_command_authority();
  ASSERT_TRUE(authority.has_value()) << authority.error();
  for (const char* command : {"get", "set", "delete"}) {
    const std::string name = std::string("plugin:credentials|") + command;
    SCOPED_TRACE(name);
    for (const char* window : {"main", "setting"}) {
      auto admitted = gate_command(*authority, name, page_caller(window));
      ASSERT_TRUE(admitted.has_value()) << admitted.error();
      // The name is split at the colon and the bar: "plugin:credentials|get" becomes plugin
      // "credentials" with command "get".
      EXPECT_EQ(admitted->route, CommandRoute(PluginCommandRoute{"credentials", command}));
    }
    // All three refusals share this text: a foreign site in a permitted window, a page from a
    // local server there, and a window with an unknown label. The reply does not tell which
    // condition failed.
    const std::string refused = "Command " + name + " not allowed by ACL";
    EXPECT_EQ(error_of_gate(gate_command(*authority, name, page_caller("main", "https://example.com/"))), refused);
    EXPECT_EQ(error_of_gate(gate_command(*authority, name, page_caller("main", "http://localhost:1420/"))), refused);
    EXPECT_EQ(error_of_gate(gate_command(*authority, name, page_caller("created-by-page"))), refused);
  }
  // Even the application's own page gets no way to list accounts.
  EXPECT_FALSE(gate_command(*authority, "plugin:credentials|list", page_caller("main")).has_value());
}

// Points the session bus at nothing, then checks every operation fails clearly and writes no file.
int run_without_a_service(const fs::path& home) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/critterpal-test-bus", 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::unsetenv("DISPLAY");
  // Created only after the variables are set, so that whatever it connects to or writes follows
  // the dead bus address and the temporary home.
  SecretStore store;
  const std::string account = test_account("absent");
  // Failures are counted, not asserted, because this runs in a child process whose exit code is
  // its result: 0 means that every check held.
  int failures = 0;
  const auto expect_error = [&failures](const char* what, const std::string& text, const char* prefix) {
    std::fprintf(stderr, "%s: %s\n", what, text.c_str());
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix. The message must not contain the secret that was to be saved either.
    if (text.rfind(prefix, 0) != 0 || text.find("never-stored") != std::string::npos) ++failures;
  };
  // Save, read and delete must stay in this order, because the test matches their printed lines
  // one after another.
  auto written = store.write(account, "never-stored");
  if (written) ++failures;
  else expect_error("save", written.error(), "cannot save the secret in the system's credential store: ");
  auto read = store.read(account);
  if (read) ++failures;
  else expect_error("read", read.error(), "cannot read the secret from the system's credential store: ");
  auto erased = store.erase(account);
  if (erased) ++failures;
  else expect_error("delete", erased.error(), "cannot delete the secret from the system's credential store: ");
  // The home folder has to be empty: a secret saved to a file as a fallback, or even a new folder,
  // counts as a failure.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    std::fprintf(stderr, "left behind: %s\n", entry.path().c_str());
    ++failures;
  }
  return failures;
}

TEST(SecretStoreDeathTest, WithoutAServiceEveryCallFailsAndNothingIsWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, with no bus connection made yet
  critterpal::test::TempFolder home("no-secret-service");
  // Leaving through _Exit skips exit handlers and static destructors, so the code is just the
  // number of failures. The pattern is matched against what the child printed to stderr, which is
  // why the helper prints each error.
  EXPECT_EXIT(std::_Exit(run_without_a_service(home.path())), ::testing::ExitedWithCode(0),
              "save: cannot save the secret in the system's credential store: .*\n"
              "read: cannot read the secret from the system's credential store: .*\n"
              "delete: cannot delete the secret from the system's credential store: ");
  EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
