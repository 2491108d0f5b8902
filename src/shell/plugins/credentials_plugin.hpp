// The pages' way to the sign-in token in the system's credential store ("plugin:credentials|...").
#pragma once

#include <memory>

#include "shell/bridge/plugin.hpp"
#include "shell/plugins/secret_store.hpp"
#include "base/worker_pool.hpp"

namespace critterpal::shell {

// get {account} -> secret text or null; set {account, secret} -> null; delete {account} -> null.
// Calls run one after the other on a thread of the plugin's own, so a page's set is done before its next get.
class CredentialsPlugin final : public Plugin {
 public:
  explicit CredentialsPlugin(std::shared_ptr<CredentialStore> store);

  std::string_view name() const override { return "credentials"; }
  bool handle(std::string_view command, const nlohmann::json& args, const CommandCaller& caller,
              ReplyFn reply) override;

 private:
  std::shared_ptr<CredentialStore> store_;
  base::WorkerPool serial_{1};  // last member: joined before the store goes
};

}  // namespace critterpal::shell
