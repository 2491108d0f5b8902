#include "app/context/semantic_version.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace critterpal::app {
namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// Reads one numeric component and removes it from the front of `rest`.
std::expected<std::uint64_t, std::string> take_number(std::string_view& rest, std::string_view name) {
  const auto length = static_cast<std::size_t>(std::ranges::find_if_not(rest, is_digit) - rest.begin());
  if (length == 0) {
    if (rest.empty()) return std::unexpected("unexpected end of input while parsing " + std::string(name) + " version number");
    return std::unexpected("unexpected character '" + std::string(1, rest.front()) + "' while parsing " +
                           std::string(name) + " version number");
  }
  if (length > 1 && rest.front() == '0') {
    return std::unexpected("invalid leading zero in " + std::string(name) + " version number");
  }
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + length, value);
  if (ec != std::errc{}) return std::unexpected("value of " + std::string(name) + " version number exceeds 64 bits");
  rest.remove_prefix(length);
  return value;
}

std::expected<void, std::string> expect_dot(std::string_view& rest, std::string_view after) {
  if (rest.empty()) return std::unexpected("unexpected end of input after " + std::string(after) + " version number");
  if (rest.front() != '.') {
    return std::unexpected("unexpected character '" + std::string(1, rest.front()) + "' after " + std::string(after) +
                           " version number, expected '.'");
  }
  rest.remove_prefix(1);
  return {};
}

// Checks dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
std::expected<void, std::string> check_identifiers(std::string_view text, std::string_view part, bool numeric_rule) {
  if (text.empty()) return std::unexpected("empty " + std::string(part));
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const auto identifier = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (identifier.empty()) return std::unexpected("empty identifier in " + std::string(part));
    if (!std::ranges::all_of(identifier, is_identifier_char)) {
      return std::unexpected("invalid character in " + std::string(part) + " identifier '" + std::string(identifier) + "'");
    }
    if (numeric_rule && identifier.size() > 1 && identifier.front() == '0' && std::ranges::all_of(identifier, is_digit)) {
      return std::unexpected("invalid leading zero in " + std::string(part) + " identifier '" + std::string(identifier) + "'");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  if (text.empty()) return std::unexpected("empty string, expected a semantic version");
  std::string_view rest = text;
  SemanticVersion version;

  auto major = take_number(rest, "major");
  if (!major) return std::unexpected(major.error());
  if (auto ok = expect_dot(rest, "major"); !ok) return std::unexpected(ok.error());
  auto minor = take_number(rest, "minor");
  if (!minor) return std::unexpected(minor.error());
  if (auto ok = expect_dot(rest, "minor"); !ok) return std::unexpected(ok.error());
  auto patch = take_number(rest, "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  const auto plus = rest.find('+');
  std::string_view pre = rest.substr(0, plus);
  if (!pre.empty()) {
    if (pre.front() != '-') {
      return std::unexpected("unexpected character '" + std::string(1, pre.front()) + "' after patch version number");
    }
    pre.remove_prefix(1);
    if (auto ok = check_identifiers(pre, "pre-release", true); !ok) return std::unexpected(ok.error());
    version.pre_release = std::string(pre);
  }
  if (plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    if (auto ok = check_identifiers(build, "build metadata", false); !ok) return std::unexpected(ok.error());
    version.build = std::string(build);
  }
  return version;
}

}  // namespace critterpal::app

namespace critterpal::app {
namespace {

// Pre-release identifiers: numeric ones by value and before alphanumeric ones, others in byte order.
int compare_identifier(std::string_view a, std::string_view b) {
  const bool a_num = std::ranges::all_of(a, is_digit), b_num = std::ranges::all_of(b, is_digit);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (a_num != b_num) return a_num ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  std::string_view ra = a.pre_release, rb = b.pre_release;
  while (true) {
    const auto ca = ra.find('.'), cb = rb.find('.');
    if (int c = compare_identifier(ra.substr(0, ca), rb.substr(0, cb)); c != 0) return c;
    if (ca == std::string_view::npos || cb == std::string_view::npos)
      return ca == cb ? 0 : ca == std::string_view::npos ? -1 : 1;
    ra.remove_prefix(ca + 1);
    rb.remove_prefix(cb + 1);
  }
}

}  // namespace critterpal::app
