// The page security policy and the local-file scope, as built into the program.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace critterpal::shell {

// Directives the page server must send exactly as written.
struct AmendmentExemptions {
  bool all = false;
  std::vector<std::string> directives;
};

// Folders the local-file scheme may serve. Each allowed entry is a literal folder prefix; the
// file's canonical path must lie below it (case-sensitive), and no name below it may begin with a dot.
struct LocalFileScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct SecurityPolicy {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  AmendmentExemptions exemptions;
  LocalFileScope local_file_scope;
  bool isolated_ipc = false;       // commands reach the host directly
  bool freeze_prototype = false;
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

// The names the shell registers with the web view. The policy text names exactly these.
inline constexpr const char* kPageScheme = "critterpal";
inline constexpr const char* kPageOrigin = "critterpal://localhost";
inline constexpr const char* kLocalFileScheme = "cpfile";
inline constexpr const char* kIpcScheme = "cpipc";

}  // namespace critterpal::shell
