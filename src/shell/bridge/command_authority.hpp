// The rule set that decides, for every page request, whether it may run, and the scopes plugins read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/bridge/glob_pattern.hpp"
#include "shell/bridge/plugin.hpp"

namespace critterpal::shell {

enum class OriginKind { Local, Remote };

// Where a request came from: one of the application's own pages, or any other page address.
struct RequestOrigin {
  OriginKind kind = OriginKind::Local;
  std::string url;  // Remote: the page address as the web view reported it

  static RequestOrigin local() { return {}; }
  static RequestOrigin remote(std::string url) { return {OriginKind::Remote, std::move(url)}; }
  bool is_local() const { return kind == OriginKind::Local; }
  bool operator==(const RequestOrigin&) const = default;
};

// The pages an entry admits: the application's own, or other pages whose address matches a pattern.
struct OriginRule {
  OriginKind kind = OriginKind::Local;
  std::optional<GlobPattern> url_pattern;  // Remote only

  bool matches(const RequestOrigin& origin) const;
  bool operator==(const OriginRule&) const = default;
};

// One grant of a command: which windows or web views, from which pages, with which scope.
struct AllowedCommand {
  std::optional<std::uint64_t> scope_key;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  OriginRule origin;

  bool admits(std::string_view window_label, std::string_view webview_label, const RequestOrigin& request) const;
  bool operator==(const AllowedCommand&) const = default;
};

// A JSON value of one of six kinds; objects keep their keys in byte order.
using ScopeValue = nlohmann::json;

// What a plugin's commands may reach; the plugin that reads it decides what its values mean.
struct AccessScope {
  std::vector<ScopeValue> allow_list;
  std::vector<ScopeValue> deny_list;
  bool operator==(const AccessScope&) const = default;
};

// Full command name ("plugin:<plugin>|<command>") to its entries, in byte order of the names.
using CommandTable = std::map<std::string, std::vector<AllowedCommand>, std::less<>>;

struct AuthorityTables {
  CommandTable allow_table;
  CommandTable deny_table;
  std::map<std::uint64_t, AccessScope> scope_store;
  std::map<std::string, AccessScope, std::less<>> plugin_scopes;
  bool app_commands_checked = false;  // true: the program's own commands need an entry too
};

// The key under which scopes of the program's own commands would be kept; the program defines none.
inline constexpr std::string_view kAppCommandScopeKey = "__app__";

// Built once before the first window exists; its tables never change. One lock guards the checks and
// the typed scope caches, and is never held while a command runs.
class CommandAuthority {
 public:
  CommandAuthority();  // empty tables: every plugin command is refused
  explicit CommandAuthority(AuthorityTables tables);
  CommandAuthority(CommandAuthority&& other);
  CommandAuthority& operator=(CommandAuthority&& other);
  CommandAuthority(const CommandAuthority&) = delete;
  CommandAuthority& operator=(const CommandAuthority&) = delete;
  ~CommandAuthority();

  // The admitted entries (never empty, in table order), or none when the request may not run.
  std::optional<std::vector<AllowedCommand>> check_command_access(std::string_view full_name,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const RequestOrigin& origin) const;

  // The plugin-wide scope; empty lists when the plugin has none.
  AccessScope plugin_scope(std::string_view key) const;

  bool app_commands_checked() const { return tables_.app_commands_checked; }
  const CommandTable& allow_table() const { return tables_.allow_table; }
  const CommandTable& deny_table() const { return tables_.deny_table; }
  std::size_t allowed_name_count() const { return tables_.allow_table.size(); }
  std::size_t allowed_entry_count() const;

 private:
  struct Shared {
    std::mutex lock;
  };

  AccessScope plugin_scope_unlocked(std::string_view key) const;

  AuthorityTables tables_;
  std::unique_ptr<Shared> shared_;
};

// The `path` strings of scope values shaped {"path": "<pattern>"}, in order; other values are skipped.
std::vector<std::string> scope_path_patterns(const std::vector<ScopeValue>& values);

// Reads the authority from its JSON form (the layout of configuration/allowed-commands.json).
// Every pattern is compiled; the first that does not compile is the error, naming it and its command.
std::expected<CommandAuthority, std::string> parse_command_authority(std::string_view json_text);

// The authority built into the program.
std::expected<CommandAuthority, std::string> build_command_authority();

// The built-in allow table's JSON text.
std::string_view builtin_allowed_commands_json();

// Local only for a page under the page origin (critterpal://localhost); pages of the local-file
// scheme, other schemes or unreadable addresses are Remote.
RequestOrigin classify_origin(std::string_view page_url);

inline constexpr std::string_view kPluginCommandPrefix = "plugin:";

// A plugin command: the plugin's name and the command's name ("" when the name has no "|").
struct PluginCommandRoute {
  std::string plugin;
  std::string command;
  bool operator==(const PluginCommandRoute&) const = default;
};
// One of the program's own commands, by its name.
struct OwnCommandRoute {
  std::string command;
  bool operator==(const OwnCommandRoute&) const = default;
};
using CommandRoute = std::variant<PluginCommandRoute, OwnCommandRoute>;

// A name that begins exactly with "plugin:" is a plugin command; any other is the program's own.
CommandRoute split_command_name(std::string_view full_name);

// A request that passed the gate, with the entries that admitted it (empty for an own command
// that needs none) for the plugin to read their scope keys.
struct AdmittedRequest {
  CommandRoute route;
  RequestOrigin origin;
  std::vector<AllowedCommand> entries;
};

// The check the bridge runs for every request before dispatch. The refusal is
// "Command {} not allowed by ACL" with the full name as sent.
std::expected<AdmittedRequest, std::string> gate_command(const CommandAuthority& authority,
                                                         std::string_view full_name, const CommandCaller& caller);

// "Command {} not allowed by ACL".
std::string command_not_allowed_text(std::string_view full_name);
// "Command {} not found".
std::string command_not_found_text(std::string_view name);
// The not-found text for a route: the own command's name, or the plugin command's name after "|".
std::string command_not_found_text(const CommandRoute& route);

}  // namespace critterpal::shell
