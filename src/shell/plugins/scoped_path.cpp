/*
 * Decides which path a page's argument stands for and whether the scope admits it. Patterns are
 * first expanded into root folders for a PathScope. Each argument then goes through joined(),
 * which handles URLs, parent components and the base folder, and on to scope_.admit(). The beneath
 * variants also split the admitted path at its scope root. Callers should use the returned path
 * and not the original argument, because only the returned one was checked.
 */
#include "shell/plugins/scoped_path.hpp"

#include <cctype>

#include "base/url_text.hpp"
#include "base/ascii.hpp"

namespace critterpal::shell {
namespace fs = std::filesystem;

namespace {

std::string strip_globs(std::string s) {
  while (s.ends_with("/**") || s.ends_with("/*")) s.erase(s.rfind('/'));
  return s;
}

// "scheme://" at the start, the scheme being a letter then letters, digits, "+", "-" or ".".
bool looks_like_url(std::string_view s) {
  auto colon = s.find("://");
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s.substr(0, colon)) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The file path of a file: URL on this machine (no host, or "localhost").
std::optional<std::string> file_url_path(std::string_view url) {
  constexpr std::string_view prefix = "file://";
  if (!base::starts_with_ignoring_case(url, prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = rest.substr(slash);
  // The query and fragment are cut before decoding, so an encoded "%3F" remains part of the file
  // name.
  path = path.substr(0, path.find_first_of("?#"));
  return base::percent_decode(path);
}

// Compares whole components, so "a/../b" is caught while a name such as "a..b" passes.
bool has_parent_component(const fs::path& p) {
  for (const auto& part : p)
    if (part == "..") return true;
  return false;
}

}  // namespace

std::vector<fs::path> scope_roots_from_patterns(const std::vector<std::string>& patterns,
                                                const BaseDirectories& dirs) {
  std::vector<fs::path> roots;
  for (const auto& pattern : patterns) {
    std::string p = strip_globs(pattern);
    fs::path root;
    // The number skipped is the token's length, 10 for "$APPCONFIG". The remainder is appended as
    // text because it starts with a slash, and joining "/plugins" as a path would discard the
    // folder before it.
    if (p.starts_with("$APPCONFIG")) root = fs::path(dirs.app_data_dir.string() + p.substr(10));
    else if (p.starts_with("$APPDATA")) root = fs::path(dirs.app_data_dir.string() + p.substr(8));
    else if (p.starts_with("$CONFIG")) root = fs::path(dirs.config_base.string() + p.substr(7));
    else root = fs::path(p);
    bool seen = false;
    for (const auto& r : roots) seen = seen || r == root;
    if (!seen) roots.push_back(std::move(root));
  }
  return roots;
}

ScopedPathResolver::ScopedPathResolver(BaseDirectories dirs, PathScope scope)
    : dirs_(std::move(dirs)), scope_(std::move(scope)) {}

// Decoding comes before the parent check, so a ".." written as "%2e%2e" in a file: URL is refused
// too. Nothing here consults the scope; the callers must do that with the result.
std::expected<fs::path, std::string> ScopedPathResolver::joined(std::string_view argument,
                                                                std::optional<BaseDirectory> base) const {
  std::string text(argument);
  if (looks_like_url(argument)) {
    auto path = file_url_path(argument);
    if (!path) return std::unexpected(std::string(kUrlRefusal));
    text = std::move(*path);
  }
  fs::path path(text);
  if (has_parent_component(path)) return std::unexpected(std::string(kTraversalRefusal));
  // An absolute argument replaces the base, as path joining does, and is then left to the scope
  // check.
  if (base) path = directory_path(dirs_, *base) / path;
  // A NUL would cut the path short at the system call, so it never names what was checked.
  if (text.find('\0') != std::string::npos) return std::unexpected("forbidden path: " + path.string());
  return path;
}

std::expected<fs::path, std::string> ScopedPathResolver::resolve(std::string_view argument,
                                                                 std::optional<BaseDirectory> base) const {
  auto path = joined(argument, base);
  if (!path) return path;
  auto admitted = scope_.admit(*path);
  // The refusal quotes the joined path, since there is no admitted one to show.
  if (!admitted) return std::unexpected("forbidden path: " + path->string());
  return *admitted;
}

std::expected<base::BeneathPath, std::string> ScopedPathResolver::resolve_beneath(std::string_view argument,
                                                                           std::optional<BaseDirectory> base) const {
  auto path = resolve(argument, base);
  if (!path) return std::unexpected(path.error());
  // The split works on the admitted path, so root and remainder both come from what the scope
  // accepted.
  auto split = scope_.split_at_root(*path);
  if (!split) return std::unexpected("forbidden path: " + path->string());
  return base::BeneathPath{std::move(split->first), std::move(split->second)};
}

std::expected<base::BeneathPath, std::string> ScopedPathResolver::resolve_name_beneath(
    std::string_view argument, std::optional<BaseDirectory> base) const {
  auto path = joined(argument, base);
  if (!path) return std::unexpected(path.error());
  const fs::path name = path->filename();
  auto refuse = [&] { return std::unexpected("forbidden path: " + path->string()); };
  // A trailing slash leaves no name to open, and names starting with a dot are refused here,
  // hidden files included.
  if (name.empty() || name == "." || name.native().starts_with('.')) return refuse();
  // Only the folder is admitted. For "docs/a.txt" the links in "docs" are resolved, and "a.txt" is
  // then added unresolved, so a link by that name is still visible to the caller.
  auto folder = scope_.admit(path->parent_path());
  if (!folder) return refuse();
  auto split = scope_.split_at_root(*folder / name);
  if (!split) return refuse();
  return base::BeneathPath{std::move(split->first), std::move(split->second)};
}

std::shared_ptr<const ScopedPathResolver> make_scoped_path_resolver(const BaseDirectories& dirs,
                                                                    const std::vector<std::string>& allow,
                                                                    const std::vector<std::string>& deny) {
  // Both lists expand against the same folders, so a token means the same in allow and deny
  // patterns. The resolver is shared as const.
  return std::make_shared<const ScopedPathResolver>(
      dirs, PathScope(scope_roots_from_patterns(allow, dirs), scope_roots_from_patterns(deny, dirs)));
}

}  // namespace critterpal::shell
