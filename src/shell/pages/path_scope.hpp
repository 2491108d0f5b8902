// Decides whether a file path lies inside the folders the pages may reach.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace critterpal::shell {

enum class ScopeRefusal { Forbidden };

// Literal folder roots. A path is admitted when its canonical form (links followed, dots
// resolved; a missing tail kept as written) lies below a canonical root, compared byte for byte,
// and no name below the root begins with a dot.
class PathScope {
 public:
  PathScope() = default;
  PathScope(std::vector<std::filesystem::path> allow, std::vector<std::filesystem::path> deny = {});

  // The canonical path when admitted.
  std::expected<std::filesystem::path, ScopeRefusal> admit(const std::filesystem::path& path) const;
  // The canonical root an admitted canonical path lies below, and the part below it.
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> split_at_root(
      const std::filesystem::path& admitted) const;

  const std::vector<std::filesystem::path>& roots() const { return allow_; }

 private:
  std::expected<std::filesystem::path, ScopeRefusal> admit_link(const std::filesystem::path& path, int depth) const;
  std::vector<std::filesystem::path> allow_;
  std::vector<std::filesystem::path> deny_;
};

}  // namespace critterpal::shell
