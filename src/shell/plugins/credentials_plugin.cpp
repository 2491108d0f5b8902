/*
 * Lets pages read, write and erase named secrets in a credential store. Arguments are checked on
 * the caller's thread, and a bad one is answered there without touching the store. Valid calls go
 * to a single worker, which runs the store operation and replies, so a rejection can arrive before
 * the replies of calls queued earlier.
 */
#include "shell/plugins/credentials_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace critterpal::shell {
using nlohmann::json;

namespace {

constexpr std::size_t kMaxAccountBytes = 256;

// The entry's name: a non-empty string of bounded length.
std::expected<std::string, std::string> account_arg(const json& args) {
  auto account = string_arg(args, "account");
  if (!account) return account;
  // The limit counts bytes, not characters, and is inclusive: 256 bytes pass, while 100 characters
  // of three bytes each make 300 and are refused.
  if (account->empty() || account->size() > kMaxAccountBytes)
    return std::unexpected("invalid argument 'account': expected 1 to " + std::to_string(kMaxAccountBytes) +
                           " bytes");
  return account;
}

}  // namespace

CredentialsPlugin::CredentialsPlugin(std::shared_ptr<CredentialStore> store) : store_(std::move(store)) {}

bool CredentialsPlugin::handle(std::string_view command, const json& args, const CommandCaller&, ReplyFn reply) {
  enum class Op { Get, Set, Delete } op;
  if (command == "get") op = Op::Get;
  else if (command == "set") op = Op::Set;
  else if (command == "delete") op = Op::Delete;
  else return false;

  auto account = account_arg(args);
  if (!account) {
    reply(std::unexpected(account.error()));
    return true;
  }
  // Stays empty for get and delete, which ignore a "secret" argument.
  std::string secret;
  if (op == Op::Set) {
    auto given = string_arg(args, "secret");  // the error names the argument, never its value
    if (!given) {
      reply(std::unexpected(given.error()));
      return true;
    }
    // An empty secret is an error and does not act as a delete.
    if (given->empty()) {
      reply(std::unexpected(std::string("invalid argument 'secret': it is empty")));
      return true;
    }
    secret = std::move(*given);
  }
  // The task owns copies of its inputs and a share of the store. The reply is moved only here,
  // after the error paths that still need it.
  serial_.submit([store = store_, op, account = std::move(*account), secret = std::move(secret),
                  reply = std::move(reply)] {
    switch (op) {
      case Op::Get: {
        auto value = store->read(account);
        // Three outcomes: a store failure is an error, an absent entry replies null, and a present
        // one replies its text.
        if (!value) return reply(std::unexpected(value.error()));
        return reply(*value ? json(**value) : json(nullptr));
      }
      case Op::Set: {
        auto written = store->write(account, secret);
        return reply(written ? CommandReply(nullptr) : std::unexpected(written.error()));
      }
      case Op::Delete: {
        auto erased = store->erase(account);
        return reply(erased ? CommandReply(nullptr) : std::unexpected(erased.error()));
      }
    }
  });
  return true;
}

}  // namespace critterpal::shell
