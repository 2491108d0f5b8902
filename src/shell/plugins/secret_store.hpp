// The sign-in token kept in the system's credential store (the Secret Service over D-Bus).
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace critterpal::shell {

// Every call blocks on the credential store: call it from a worker thread, never the main loop.
// One entry per account; errors say which operation failed and why, and never hold the secret.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, or nullopt when there is none.
  virtual std::expected<std::optional<std::string>, std::string> read(std::string_view account) = 0;
  // Stores `secret`, replacing the one stored before.
  virtual std::expected<void, std::string> write(std::string_view account, std::string_view secret) = 0;
  // Removes the secret; removing a missing one succeeds.
  virtual std::expected<void, std::string> erase(std::string_view account) = 0;
};

// The items of this program are filed under this schema, with the attribute "account".
inline constexpr const char* kTokenSchemaName = "com.critterpal.desktop.Token";

// A store on the Secret Service of the session bus; a store that cannot reach it fails, there is no other place.
// A call still waiting after `call_limit` (an unlock prompt nobody answers) is cancelled and fails.
class SecretStore final : public CredentialStore {
 public:
  explicit SecretStore(std::string label = "CritterPal sign-in",
                       std::chrono::seconds call_limit = std::chrono::seconds(120));

  std::expected<std::optional<std::string>, std::string> read(std::string_view account) override;
  std::expected<void, std::string> write(std::string_view account, std::string_view secret) override;
  std::expected<void, std::string> erase(std::string_view account) override;

 private:
  std::string label_;
  std::chrono::seconds call_limit_;
};

}  // namespace critterpal::shell
