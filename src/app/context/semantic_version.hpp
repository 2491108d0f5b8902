// A semantic version (major.minor.patch, optional pre-release and build metadata).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace critterpal::app {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after "-"; empty when there is none
  std::string build;        // dot-separated identifiers after "+"; empty when there is none

  // "major.minor.patch[-pre_release][+build]".
  std::string to_string() const;
  bool operator==(const SemanticVersion&) const = default;
};

// Parses the whole text strictly: no leading zeros in numbers, no empty identifiers, no surrounding spaces.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Precedence: numbers compared as numbers (0.3.10 after 0.3.4), a pre-release before its release, build
// metadata ignored. Negative, zero or positive as `a` comes before, with or after `b`.
int compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace critterpal::app
