// Turns a page's path argument into a path the file commands may touch, or a refusal text.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/pages/path_scope.hpp"
#include "shell/plugins/base_directories.hpp"
#include "base/beneath.hpp"

namespace critterpal::shell {

inline constexpr std::string_view kTraversalRefusal =
    "cannot traverse directory, rewrite the path without the use of `../`";
inline constexpr std::string_view kUrlRefusal = "URL is not a valid path";

// The scope roots of path patterns such as "$APPCONFIG/**" and "$CONFIG/CritterPal":
// "$APPCONFIG" is the application data folder, "$CONFIG" the configuration base folder.
std::vector<std::filesystem::path> scope_roots_from_patterns(const std::vector<std::string>& patterns,
                                                             const BaseDirectories& dirs);

class ScopedPathResolver {
 public:
  ScopedPathResolver(BaseDirectories dirs, PathScope scope);

  // A path or file: URL; with a base, a relative path is taken below that folder. The result is canonical.
  // Refusals: kUrlRefusal, kTraversalRefusal, "forbidden path: {}" (the path after joining the base).
  std::expected<std::filesystem::path, std::string> resolve(std::string_view argument,
                                                            std::optional<BaseDirectory> base) const;

  // resolve(), split at the scope folder it lies in, for file work that stays beneath that folder.
  std::expected<base::BeneathPath, std::string> resolve_beneath(std::string_view argument,
                                                          std::optional<BaseDirectory> base) const;

  // The same for a file that is opened beneath its folder and never through a link: the folder is resolved
  // and checked, the last name is taken as written (a link there is the caller's to refuse, never followed).
  std::expected<base::BeneathPath, std::string> resolve_name_beneath(std::string_view argument,
                                                                     std::optional<BaseDirectory> base) const;

  const BaseDirectories& directories() const { return dirs_; }

 private:
  // The argument as a path, joined to its base; refusals of URLs, traversal and NUL.
  std::expected<std::filesystem::path, std::string> joined(std::string_view argument,
                                                           std::optional<BaseDirectory> base) const;
  BaseDirectories dirs_;
  PathScope scope_;
};

// The resolver for the file access scope's allow and deny path patterns.
std::shared_ptr<const ScopedPathResolver> make_scoped_path_resolver(const BaseDirectories& dirs,
                                                                    const std::vector<std::string>& allow,
                                                                    const std::vector<std::string>& deny = {});

}  // namespace critterpal::shell
