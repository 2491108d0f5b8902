/*
 * Reads, writes and deletes secrets in the desktop's credential store through libsecret, one entry
 * per account under a common schema. The calls block, so each runs under its own CallLimit, whose
 * watcher thread cancels it once the limit passes. Errors from GLib go through failure(), which
 * makes the text and frees the error.
 */
#include "shell/plugins/secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace critterpal::shell {

namespace {

// The schema is built once, on first use, and stays valid for the whole process. Zeroing it first
// leaves the attribute after "account" without a name, which ends the list.
const SecretSchema* token_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kTokenSchemaName;
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The error text for a failed call; GLib's message names the cause (no bus, no service, locked, refused).
std::string failure(const char* what, GError* error, std::chrono::seconds limit) {
  // Takes ownership of the error, so callers must not use or free it afterwards.
  std::string text = std::string("cannot ") + what + " the system's credential store: ";
  // Only the watcher cancels these calls, so a cancelled one is reported as a timeout.
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    text += "no answer within " + std::to_string(limit.count()) + " s";
  else
    text += error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Cancels the call it guards when it outlives the limit, so a prompt nobody answers cannot hold the thread.
class CallLimit {
 public:
  // The thread starts in the body, once the mutex, condition and flag it uses have been
  // constructed.
  explicit CallLimit(std::chrono::seconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // wait_for returns false only when the limit has passed and finished_ is still false.
      if (!done_.wait_for(lock, limit, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~CallLimit() {
    {
      // Setting the flag under the lock keeps the watcher from missing the wake-up between its
      // check and its wait.
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    // The watcher may still be cancelling, so it must end before the cancellable is released.
    watcher_.join();
    g_object_unref(cancellable_);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;
  GCancellable* cancellable() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread watcher_;
};

}  // namespace

SecretStore::SecretStore(std::string label, std::chrono::seconds call_limit)
    : label_(std::move(label)), call_limit_(call_limit) {}

std::expected<std::optional<std::string>, std::string> SecretStore::read(std::string_view account) {
  // A string_view need not end in NUL, which the C call requires, so the account is copied.
  const std::string key(account);
  CallLimit limit(call_limit_);
  GError* error = nullptr;
  gchar* secret =
      secret_password_lookup_sync(token_schema(), limit.cancellable(), &error, "account", key.c_str(), nullptr);
  // No secret and no error means the account has no entry, which is a success with an empty
  // optional.
  if (error) return std::unexpected(failure("read the secret from", error, call_limit_));
  if (!secret) return std::optional<std::string>{};
  std::optional<std::string> value(secret);
  secret_password_free(secret);  // wipes the copy libsecret made
  return value;
}

std::expected<void, std::string> SecretStore::write(std::string_view account, std::string_view secret) {
  const std::string key(account);
  const std::string text(secret);
  CallLimit limit(call_limit_);
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label_.c_str(), text.c_str(),
                                 limit.cancellable(), &error, "account", key.c_str(), nullptr);
  // A store call that fails without an error object still counts as a failure, with "unknown
  // error" as its text.
  if (!stored || error) return std::unexpected(failure("save the secret in", error, call_limit_));
  return {};
}

std::expected<void, std::string> SecretStore::erase(std::string_view account) {
  const std::string key(account);
  CallLimit limit(call_limit_);
  GError* error = nullptr;
  // The return value only tells whether something was removed, so deleting an absent secret
  // succeeds.
  secret_password_clear_sync(token_schema(), limit.cancellable(), &error, "account", key.c_str(), nullptr);
  if (error) return std::unexpected(failure("delete the secret from", error, call_limit_));
  return {};
}

}  // namespace critterpal::shell
