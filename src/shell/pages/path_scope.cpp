/*
 * Checks file paths against allowed and denied folders by comparing canonical forms. admit hands
 * over to admit_link, which resolves the path, follows a dangling link by calling itself, then
 * applies the deny list before the allow list. Roots are resolved again on each call, so links
 * changed on disk take effect; with no allowed root nothing is admitted.
 */
#include "shell/pages/path_scope.hpp"

#include <optional>
#include <system_error>

namespace critterpal::shell {
namespace fs = std::filesystem;

namespace {

fs::path canonical_or_lexical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

// The part of `path` below `root`, or nothing when `path` is not inside it.
std::optional<fs::path> below(const fs::path& root, const fs::path& path) {
  // Compares whole components, so "/data/pets2" is not below "/data/pets".
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // trailing separator of the root
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

bool has_hidden_name(const fs::path& rest) {
  for (const auto& part : rest) {
    const auto& s = part.native();
    if (!s.empty() && s[0] == '.') return true;
  }
  return false;
}

}  // namespace

PathScope::PathScope(std::vector<fs::path> allow, std::vector<fs::path> deny)
    : allow_(std::move(allow)), deny_(std::move(deny)) {}

std::expected<fs::path, ScopeRefusal> PathScope::admit(const fs::path& path) const { return admit_link(path, 0); }

std::expected<fs::path, ScopeRefusal> PathScope::admit_link(const fs::path& path, int depth) const {
  // The depth limit ends chains of dangling links that would otherwise recurse without bound.
  if (!path.is_absolute() || depth > 8) return std::unexpected(ScopeRefusal::Forbidden);
  fs::path target = canonical_or_lexical(path);
  // A link whose target is missing stays unresolved above; judge it by where it points.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path dest = fs::read_symlink(target, ec);
    if (ec) return std::unexpected(ScopeRefusal::Forbidden);
    // A relative link counts from its own folder: "/data/a" pointing to "../b" means "/b".
    if (dest.is_relative()) dest = target.parent_path() / dest;
    auto admitted_dest = admit_link(dest.lexically_normal(), depth + 1);
    if (!admitted_dest) return admitted_dest;
  }
  for (const auto& d : deny_) {
    if (below(canonical_or_lexical(d), target)) return std::unexpected(ScopeRefusal::Forbidden);
  }
  for (const auto& root : allow_) {
    auto rest = below(canonical_or_lexical(root), target);
    // Only names below the root are tested, so a root may itself lie in a dot folder.
    if (rest && !has_hidden_name(*rest)) return target;
  }
  return std::unexpected(ScopeRefusal::Forbidden);
}

std::optional<std::pair<fs::path, fs::path>> PathScope::split_at_root(const fs::path& admitted) const {
  // With nested roots the first listed match wins. Deny entries and dot names are not checked
  // here, so pass a path that admit returned.
  for (const auto& root : allow_) {
    fs::path canonical_root = canonical_or_lexical(root);
    if (auto rest = below(canonical_root, admitted)) return std::make_pair(canonical_root, *rest);
  }
  return std::nullopt;
}

}  // namespace critterpal::shell
